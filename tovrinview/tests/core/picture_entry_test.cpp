// The road from an entry's bytes to its picture: the Save as BMP decoder
// order, gzip unpacking through the private temporary file, and the stage
// texts on the way.
#include "Errors.h"
#include "GzipUnpack.h"
#include "PictureEntry.h"
#include "TempFiles.h"
#include "TgaDecoder.h"
#include "support/BmpBuilder.h"
#include "support/BundleBuilder.h"
#include "support/SmallPictures.h"
#include "support/TgaBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

using tgatest::Bytes;

namespace {

// A 2 x 2 32-bit picture stored run-length, rows reversed by the descriptor.
Bytes smallTga()
{
    tgatest::Tga t;
    t.type = 10;
    t.width = 2;
    t.height = 2;
    t.depth = 32;
    t.descriptor = 0x08;
    t.data = {0x81, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 10, 11, 12};
    return tgatest::build(t);
}

Bytes counting(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t(i * 7 + i / 251);
    return b;
}

struct Scratch {
    tvtest::TempDir dir;
    tv::TempFiles temp{dir.path().string()};
    std::string path(const char *name) { return temp.path(name); }
};

std::string messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const tv::FormatError &e) {
        return e.what();
    }
    return "(no FormatError)";
}

TEST(BmpSaveDecoder, FirstMatchInItsOwnOrder)
{
    const struct {
        const char *name;
        tv::PictureKind kind;
    } cases[] = {
        {"textures\\sky.til", tv::PictureKind::Tile},
        {"x.bmp.til", tv::PictureKind::Tile},
        {"a.tga.laf", tv::PictureKind::Tga},
        {"SKY.TGA", tv::PictureKind::Tga},
        {"f.laf.bmp", tv::PictureKind::Font},
        {"LOGO.BMP", tv::PictureKind::Bitmap},
        {"readme", tv::PictureKind::Tile},
        {"x.tab", tv::PictureKind::Tile},
        {"a.bmp.old", tv::PictureKind::Bitmap},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tv::bmpSaveDecoderFor(c.name), c.kind) << c.name;
}

// ---------------------------------------------------------------------------
// gzip unpacking

TEST(GzipUnpack, GivesBackWhatWasPackedInManyPieces)
{
    Scratch s;
    for (std::size_t n :
         {std::size_t(0), std::size_t(1), tv::kGzipPieceSize, tv::kGzipPieceSize + 1, 3 * tv::kGzipPieceSize + 17}) {
        const Bytes plain = counting(n);
        const Bytes packed = tgatest::gzip(plain);
        EXPECT_EQ(tv::unpackThroughTempFile(packed, s.path("tile.tmp"), "a.til", "open failed"), plain) << n;
        // The packed bytes stay in the temporary file.
        EXPECT_EQ(tvtest::readFile(s.path("tile.tmp")), packed);
    }
}

TEST(GzipUnpack, DataWithoutTheSignaturePassesUnchanged)
{
    Scratch s;
    for (const Bytes &plain : {Bytes{'L'}, Bytes{0x1F, 0x00, 1, 2}, counting(200000)})
        EXPECT_EQ(tv::unpackThroughTempFile(plain, s.path("tile.tmp"), "a.til", "x"), plain);
}

TEST(GzipUnpack, ConcatenatedMembersFollowEachOther)
{
    Scratch s;
    const Bytes a = counting(1000), b = counting(70000);
    Bytes packed = tgatest::gzip(a);
    const Bytes second = tgatest::gzip(b);
    packed.insert(packed.end(), second.begin(), second.end());
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(tv::unpackThroughTempFile(packed, s.path("tile.tmp"), "a.til", "x"), both);
}

TEST(GzipUnpack, DamagedDataNamesTheEntry)
{
    Scratch s;
    const Bytes packed = tgatest::gzip(counting(300000), 1);
    Bytes corrupt = packed;
    for (std::size_t i = 40; i < 200; ++i)
        corrupt[i] ^= 0x5A;
    Bytes badCheck = packed;
    badCheck[badCheck.size() - 6] ^= 1; // the CRC of the unpacked data
    Bytes cut(packed.begin(), packed.begin() + std::ptrdiff_t(packed.size() / 2));
    Bytes headerOnly(packed.begin(), packed.begin() + 10);

    const struct {
        const char *name;
        Bytes bytes;
        const char *says;
    } cases[] = {
        {"scrambled deflate data", corrupt, "is damaged"},
        {"wrong check value", badCheck, "is damaged"},
        {"cut in the middle", cut, "ends early"},
        {"header alone", headerOnly, "ends early"},
    };
    for (const auto &c : cases) {
        // Raw name bytes of the bundle's code page show as their letters.
        const std::string what = messageOf(
            [&] { tv::unpackThroughTempFile(c.bytes, s.path("tga_image.tmp"), "textures\\\xE9t\xE9.tga", "x"); });
        EXPECT_NE(what.find("\"textures\\\xC3\xA9t\xC3\xA9.tga\""), std::string::npos) << c.name << ": " << what;
        EXPECT_NE(what.find(c.says), std::string::npos) << c.name << ": " << what;
    }
}

TEST(GzipUnpack, StopsAtTheLimit)
{
    Scratch s;
    const Bytes packed = tgatest::gzip(Bytes(3 << 20, 0)); // a few KB for 3 MiB
    ASSERT_LT(packed.size(), 10000u);
    EXPECT_EQ(tv::unpackThroughTempFile(packed, s.path("tile.tmp"), "x.til", "x", 3 << 20).size(), std::size_t(3)
                                                                                                       << 20);
    const std::string what =
        messageOf([&] { tv::unpackThroughTempFile(packed, s.path("tile.tmp"), "x.til", "x", 2 << 20); });
    EXPECT_NE(what.find("\"x.til\" unpacks to more than 2 MiB"), std::string::npos) << what;
}

TEST(GzipUnpack, FileThatCannotBeOpenedGivesTheCallersMessage)
{
    Scratch s;
    try {
        tv::gunzipFile(s.dir.file("missing.tmp").string(), "a.tga", tv::kTgaOpenFailedMessage);
        FAIL() << "no error";
    } catch (const tv::UnpackOpenError &e) {
        EXPECT_STREQ(e.what(), "The temporary compressed TGA file could not be opened!");
    }
    // A temporary file that cannot be written is a file error of its own.
    EXPECT_THROW(tv::unpackThroughTempFile(Bytes{1, 2}, s.dir.file("no/such/dir.tmp").string(), "a.til", "x"),
                 tv::FileError);
}

// ---------------------------------------------------------------------------
// Whole entries

TEST(PictureEntry, PackedTgaEqualsPlainAndStaysInItsTemporaryFile)
{
    Scratch s;
    const Bytes plain = smallTga();
    const Bytes packed = tgatest::gzip(plain);

    std::vector<std::string> plainTexts, packedTexts;
    const tv::DecodedImage a = tv::decodePictureEntry(tv::PictureKind::Tga, plain, s.temp, "a.tga",
                                                      [&](std::string_view t) { plainTexts.emplace_back(t); });
    EXPECT_FALSE(s.temp.exists(tv::TempFiles::kTgaImage)); // plain entries need no file
    const tv::DecodedImage b = tv::decodePictureEntry(tv::PictureKind::Tga, packed, s.temp, "a.tga",
                                                      [&](std::string_view t) { packedTexts.emplace_back(t); });

    EXPECT_EQ(a.pixels, (Bytes{5, 6, 7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(b.width, a.width);
    EXPECT_EQ(b.height, a.height);
    EXPECT_EQ(b.pixels, a.pixels);
    EXPECT_EQ(plainTexts, std::vector<std::string>{"Flipping image..."});
    EXPECT_EQ(packedTexts, (std::vector<std::string>{"Uncompressing TGA image...", "Flipping image..."}));
    EXPECT_TRUE(s.temp.exists(tv::TempFiles::kTgaImage));
    EXPECT_EQ(tvtest::readFile(s.path(tv::TempFiles::kTgaImage)), packed);
    EXPECT_FALSE(s.temp.exists(tv::TempFiles::kTile));
    // The scratch file is the user's alone, whatever the umask lets through.
    struct stat st {};
    ASSERT_EQ(::stat(s.path(tv::TempFiles::kTgaImage).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(PictureEntry, DamagedPackedTgaIsRefusedByName)
{
    Scratch s;
    Bytes packed = tgatest::gzip(smallTga());
    packed.resize(packed.size() - 5);
    const std::string what =
        messageOf([&] { tv::decodePictureEntry(tv::PictureKind::Tga, packed, s.temp, "art\\x.tga"); });
    EXPECT_NE(what.find("\"art\\x.tga\""), std::string::npos) << what;
}

// Tile entries go through "tile.tmp" whether packed or not; what is in it is
// the entry as stored.
TEST(PictureEntry, TileEntriesAlwaysPassTheirTemporaryFile)
{
    for (const Bytes &entry : {Bytes{1, 2, 3, 4, 5}, tgatest::gzip(Bytes{1, 2, 3, 4, 5})}) {
        Scratch s;
        EXPECT_TRUE(tv::needsUnpacking(tv::PictureKind::Tile, entry));
        EXPECT_EQ(tv::unpackPictureEntry(tv::PictureKind::Tile, entry, s.temp, "a.til"), (Bytes{1, 2, 3, 4, 5}));
        EXPECT_EQ(tvtest::readFile(s.path(tv::TempFiles::kTile)), entry);
        EXPECT_FALSE(s.temp.exists(tv::TempFiles::kTgaImage));
        // Five bytes are no tile screen, whatever the decoder makes of them.
        EXPECT_ANY_THROW(tv::decodePictureEntry(tv::PictureKind::Tile, entry, s.temp, "a.til"));
    }
}

TEST(PictureEntry, OnlyTilesAndPackedTgaNeedUnpacking)
{
    const Bytes packed = tgatest::gzip(Bytes{1});
    EXPECT_TRUE(tv::needsUnpacking(tv::PictureKind::Tga, packed));
    EXPECT_FALSE(tv::needsUnpacking(tv::PictureKind::Tga, smallTga()));
    EXPECT_FALSE(tv::needsUnpacking(tv::PictureKind::Tga, Bytes{0x1F}));
    EXPECT_FALSE(tv::needsUnpacking(tv::PictureKind::Font, packed));
    EXPECT_FALSE(tv::needsUnpacking(tv::PictureKind::Bitmap, packed));
}

// Every decoder makes pictures up to the limits it is given and refuses the
// first byte or pixel beyond them, before any picture is made; the packed
// road passes the limits on too.
TEST(PictureEntry, EveryDecoderKeepsToTheLimitsItIsGiven)
{
    bmptest::Bmp bmp;
    bmp.width = 5;
    bmp.height = 3;
    bmp.indices.assign(15, 1);
    const struct {
        tv::PictureKind kind;
        Bytes entry;
        std::int32_t width, height;
    } cases[] = {
        {tv::PictureKind::Tga, tvtest::smallTga(7, 2, 24), 7, 2},
        {tv::PictureKind::Tga, tvtest::gzipped(tvtest::smallTga(2, 6, 32)), 2, 6},
        {tv::PictureKind::Bitmap, bmptest::build(bmp), 5, 3},
        {tv::PictureKind::Font, tvtest::smallLaf(), 48, 64},
        // The tile decoder's largest picture is its 768 x 512 screen buffer.
        {tv::PictureKind::Tile, tvtest::tileData(6), 768, 512},
    };
    for (const auto &c : cases) {
        Scratch s;
        const std::size_t bytes = std::size_t(c.width) * std::size_t(c.height) * 4;
        const std::int32_t side = std::max(c.width, c.height);
        SCOPED_TRACE(std::to_string(int(c.kind)) + ": " + std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_NO_THROW(tv::decodePictureEntry(c.kind, c.entry, s.temp, "a", {}, {side, bytes}));
        for (const tv::PictureLimits tight : {tv::PictureLimits{side, bytes - 1}, tv::PictureLimits{side - 1, bytes}}) {
            const std::string what =
                messageOf([&] { tv::decodePictureEntry(c.kind, c.entry, s.temp, "a", {}, tight); });
            EXPECT_NE(what.find(tv::limitsText(tight)), std::string::npos) << what;
        }
    }
}

} // namespace
