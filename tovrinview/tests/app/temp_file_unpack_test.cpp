// The window's road for packed pictures: the entry goes to its temporary
// file, which stays, and is unpacked from there; zlib's reasons name the
// file first, as zlib's own file reader words them.
#include "Errors.h"
#include "PictureEntry.h"
#include "TempFileUnpack.h"
#include "TempFiles.h"
#include "BundleBuilder.h"
#include "TgaBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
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

TEST(TempFileUnpack, GivesBackWhatWasPackedAndKeepsTheFile)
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

TEST(TempFileUnpack, ReasonsNameTheFileFirst)
{
    Scratch s;
    const Bytes packed = tgatest::gzip(counting(300000), 1);
    Bytes corrupt = packed;
    for (std::size_t i = 40; i < 200; ++i)
        corrupt[i] ^= 0x5A;
    const Bytes cut(packed.begin(), packed.begin() + std::ptrdiff_t(packed.size() / 2));
    const std::string file = s.path("tga_image.tmp");
    const std::string damaged =
        messageOf([&] { tv::unpackThroughTempFile(corrupt, file, "textures\\\xE9t\xE9.tga", "x"); });
    EXPECT_EQ(damaged.rfind("The packed data of \"textures\\\xC3\xA9t\xC3\xA9.tga\" is damaged (" + file + ": ", 0), 0u)
        << damaged;
    EXPECT_EQ(messageOf([&] { tv::unpackThroughTempFile(cut, file, "a.tga", "x"); }),
              "The packed data of \"a.tga\" ends early (" + file + ": unexpected end of file).");
    // The limit holds on this road too.
    const Bytes big = tgatest::gzip(Bytes(3 << 20, 0));
    EXPECT_NE(messageOf([&] {
                  tv::unpackThroughTempFile(big, file, "x.til", "x", 2 << 20);
              }).find("\"x.til\" unpacks to more than 2 MiB"),
              std::string::npos);
}

TEST(TempFileUnpack, FileThatCannotBeOpenedGivesTheCallersMessage)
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

TEST(TempFileUnpack, PackedTgaEqualsPlainAndStaysInItsTemporaryFile)
{
    Scratch s;
    const Bytes plain = smallTga();
    const Bytes packed = tgatest::gzip(plain);
    const tv::UnpackFn unpack = tv::unpackThroughTempFiles(s.temp);

    std::vector<std::string> plainTexts, packedTexts;
    const tv::DecodedImage a = tv::decodePictureEntry(
        tv::PictureKind::Tga, plain, "a.tga", [&](std::string_view t) { plainTexts.emplace_back(t); }, {}, unpack);
    EXPECT_FALSE(s.temp.exists(tv::TempFiles::kTgaImage)); // plain entries need no file
    const tv::DecodedImage b = tv::decodePictureEntry(
        tv::PictureKind::Tga, packed, "a.tga", [&](std::string_view t) { packedTexts.emplace_back(t); }, {}, unpack);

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

// Tile entries go through "tile.tmp" whether packed or not; what is in it is
// the entry as stored.
TEST(TempFileUnpack, TileEntriesAlwaysPassTheirTemporaryFile)
{
    for (const Bytes &entry : {Bytes{1, 2, 3, 4, 5}, tgatest::gzip(Bytes{1, 2, 3, 4, 5})}) {
        Scratch s;
        const tv::UnpackFn unpack = tv::unpackThroughTempFiles(s.temp);
        EXPECT_EQ(tv::unpackPictureEntry(tv::PictureKind::Tile, entry, "a.til", {}, {}, unpack),
                  (Bytes{1, 2, 3, 4, 5}));
        EXPECT_EQ(tvtest::readFile(s.path(tv::TempFiles::kTile)), entry);
        EXPECT_FALSE(s.temp.exists(tv::TempFiles::kTgaImage));
        // Five bytes are no tile screen, whatever the decoder makes of them.
        EXPECT_ANY_THROW(tv::decodePictureEntry(tv::PictureKind::Tile, entry, "a.til", {}, {}, unpack));
    }
}

} // namespace
