// The road from an entry's bytes to its picture: the Save as BMP decoder
// order, gzip unpacking in memory, and the stage texts on the way. (The
// window's road through its temporary file: tests/app.)
#include "Errors.h"
#include "GzipUnpack.h"
#include "PictureEntry.h"
#include "TgaDecoder.h"
#include "support/BmpBuilder.h"
#include "support/BundleBuilder.h"
#include "support/SmallPictures.h"
#include "support/TgaBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using tgatest::Bytes;
using tgatest::counting;
using tgatest::smallTga;

namespace {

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
    for (std::size_t n :
         {std::size_t(0), std::size_t(1), tv::kGzipPieceSize, tv::kGzipPieceSize + 1, 3 * tv::kGzipPieceSize + 17}) {
        const Bytes plain = counting(n);
        const Bytes packed = tgatest::gzip(plain);
        EXPECT_EQ(tv::gunzip(packed, "a.til"), plain) << n;
    }
}

TEST(GzipUnpack, DataWithoutTheSignaturePassesUnchanged)
{
    for (const Bytes &plain : {Bytes{'L'}, Bytes{0x1F}, Bytes{0x1F, 0x00, 1, 2}, counting(200000)})
        EXPECT_EQ(tv::gunzip(plain, "a.til"), plain);
}

TEST(GzipUnpack, ConcatenatedMembersFollowEachOther)
{
    const Bytes a = counting(1000), b = counting(70000);
    Bytes packed = tgatest::gzip(a);
    const Bytes second = tgatest::gzip(b);
    packed.insert(packed.end(), second.begin(), second.end());
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(tv::gunzip(packed, "a.til"), both);
}

// Bytes after the last member are ignored unless they start like a member:
// then that member must be whole.
TEST(GzipUnpack, WhatFollowsTheLastMember)
{
    const Bytes plain = counting(5000);
    const Bytes member = tgatest::gzip(plain);
    const auto after = [&](const Bytes &tail) {
        Bytes b = member;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    Bytes halfMember(member.begin(), member.begin() + std::ptrdiff_t(member.size() / 2));
    Bytes badMethod = member;
    badMethod[2] = 7; // no deflate data

    for (const Bytes &tail : {Bytes{0}, Bytes{0x1F}, Bytes{0x8B, 0x1F}, Bytes{'P', 'A', 'D', 0, 0, 0}, Bytes(4096, 0)})
        EXPECT_EQ(tv::gunzip(after(tail), "a.til"), plain) << tail.size();
    EXPECT_NE(messageOf([&] { tv::gunzip(after(halfMember), "a.til"); }).find("ends early"), std::string::npos);
    EXPECT_NE(messageOf([&] { tv::gunzip(after(badMethod), "a.til"); }).find("is damaged"), std::string::npos);
}

TEST(GzipUnpack, DamagedDataNamesTheEntry)
{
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
        {"cut in the middle", cut, "ends early (unexpected end of file)."},
        {"header alone", headerOnly, "ends early (unexpected end of file)."},
        {"no deflate data", Bytes{0x1F, 0x8B, 7, 0, 0, 0, 0, 0, 0, 3, 1, 2},
         "is damaged (unknown compression method)."},
    };
    for (const auto &c : cases) {
        // Raw name bytes of the bundle's code page show as their letters.
        const std::string what = messageOf([&] { tv::gunzip(c.bytes, "textures\\\xE9t\xE9.tga"); });
        EXPECT_NE(what.find("\"textures\\\xC3\xA9t\xC3\xA9.tga\""), std::string::npos) << c.name << ": " << what;
        EXPECT_NE(what.find(c.says), std::string::npos) << c.name << ": " << what;
        // Where the bytes came from, when given, comes first in the reason.
        const std::string from = messageOf([&] { tv::gunzip(c.bytes, "a.tga", tv::kMaxUnpackedBytes, "/t/x.tmp"); });
        EXPECT_NE(from.find("(/t/x.tmp: "), std::string::npos) << c.name << ": " << from;
    }
}

TEST(GzipUnpack, StopsAtTheLimit)
{
    const Bytes packed = tgatest::gzip(Bytes(3 << 20, 0)); // a few KB for 3 MiB
    ASSERT_LT(packed.size(), 10000u);
    EXPECT_EQ(tv::gunzip(packed, "x.til", 3 << 20).size(), std::size_t(3) << 20);
    const std::string what = messageOf([&] { tv::gunzip(packed, "x.til", 2 << 20); });
    EXPECT_NE(what.find("\"x.til\" unpacks to more than 2 MiB"), std::string::npos) << what;
    // Plain bytes count against the limit too.
    EXPECT_NE(messageOf([&] { tv::gunzip(Bytes((2 << 20) + 1, 'x'), "x.til", 2 << 20); }).find("more than 2 MiB"),
              std::string::npos);
    EXPECT_EQ(tv::gunzip(Bytes(2 << 20, 'x'), "x.til", 2 << 20).size(), std::size_t(2) << 20);
}

// A bomb of many small members, each well within the limit, is refused by
// what they add up to, with the limit the pictures' limits give.
TEST(GzipUnpack, ABombOfManyMembersIsRefused)
{
    const Bytes member = tgatest::gzip(Bytes(4 << 20, 0));
    Bytes bomb;
    for (int i = 0; i < 5; ++i)
        bomb.insert(bomb.end(), member.begin(), member.end());
    const tv::PictureLimits tiny{64, 0}; // leaves the 16 MiB of headroom
    ASSERT_EQ(tv::maxUnpackedBytes(tiny), std::size_t(16) << 20);
    const std::string what =
        messageOf([&] { tv::decodePictureEntry(tv::PictureKind::Tile, bomb, "screens\\x.til", {}, tiny); });
    EXPECT_EQ(what, "\"screens\\x.til\" unpacks to more than 16 MiB, more than any picture needs; it is taken as "
                    "damaged.");
}

// ---------------------------------------------------------------------------
// Whole entries

TEST(PictureEntry, PackedTgaEqualsPlain)
{
    const Bytes plain = smallTga();
    const Bytes packed = tgatest::gzip(plain);

    std::vector<std::string> plainTexts, packedTexts;
    const tv::DecodedImage a = tv::decodePictureEntry(tv::PictureKind::Tga, plain, "a.tga",
                                                      [&](std::string_view t) { plainTexts.emplace_back(t); });
    const tv::DecodedImage b = tv::decodePictureEntry(tv::PictureKind::Tga, packed, "a.tga",
                                                      [&](std::string_view t) { packedTexts.emplace_back(t); });

    EXPECT_EQ(a.pixels, (Bytes{5, 6, 7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(b.width, a.width);
    EXPECT_EQ(b.height, a.height);
    EXPECT_EQ(b.pixels, a.pixels);
    EXPECT_EQ(plainTexts, std::vector<std::string>{"Flipping image..."});
    EXPECT_EQ(packedTexts, (std::vector<std::string>{"Uncompressing TGA image...", "Flipping image..."}));
}

TEST(PictureEntry, DamagedPackedTgaIsRefusedByName)
{
    // Cut by copying: GCC 12's instrumented optimiser warns on shrinking with resize().
    const Bytes whole = tgatest::gzip(smallTga());
    const Bytes packed(whole.begin(), whole.end() - 5);
    const std::string what = messageOf([&] { tv::decodePictureEntry(tv::PictureKind::Tga, packed, "art\\x.tga"); });
    EXPECT_NE(what.find("\"art\\x.tga\""), std::string::npos) << what;
}

// Tile entries are unpacked whether packed or not; plain ones pass as stored.
TEST(PictureEntry, TileEntriesAreAlwaysUnpacked)
{
    for (const Bytes &entry : {Bytes{1, 2, 3, 4, 5}, tgatest::gzip(Bytes{1, 2, 3, 4, 5})}) {
        EXPECT_TRUE(tv::needsUnpacking(tv::PictureKind::Tile, entry));
        EXPECT_EQ(tv::unpackPictureEntry(tv::PictureKind::Tile, entry, "a.til"), (Bytes{1, 2, 3, 4, 5}));
        // Five bytes are no tile screen, whatever the decoder makes of them.
        EXPECT_ANY_THROW(tv::decodePictureEntry(tv::PictureKind::Tile, entry, "a.til"));
    }
}

// A caller's own unpacking step gets the packed bytes, the name and the
// limit, and its bytes are what the decoder reads.
TEST(PictureEntry, AnUnpackingStepOfTheCallersOwn)
{
    const Bytes plain = smallTga();
    const Bytes packed = tgatest::gzip(plain);
    const tv::PictureLimits limits{16, 4096};
    std::vector<std::string> calls;
    const tv::UnpackFn step = [&](tv::PictureKind kind, std::span<const std::uint8_t> bytes, std::string_view name,
                                  std::size_t limit) {
        calls.push_back(std::to_string(int(kind)) + " " + std::string(name) + " " + std::to_string(limit));
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), packed);
        return tv::gunzip(bytes, name, limit);
    };
    const tv::DecodedImage a = tv::decodePictureEntry(tv::PictureKind::Tga, packed, "p.tga", {}, limits, step);
    EXPECT_EQ(a.pixels, tv::decodePictureEntry(tv::PictureKind::Tga, plain, "p.tga").pixels);
    // Plain TGA entries need no unpacking.
    tv::decodePictureEntry(tv::PictureKind::Tga, plain, "q.tga", {}, limits, step);
    EXPECT_EQ(calls, std::vector<std::string>{std::to_string(int(tv::PictureKind::Tga)) + " p.tga " +
                                              std::to_string(tv::maxUnpackedBytes(limits))});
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
        const std::size_t bytes = std::size_t(c.width) * std::size_t(c.height) * 4;
        const std::int32_t side = std::max(c.width, c.height);
        SCOPED_TRACE(std::to_string(int(c.kind)) + ": " + std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_NO_THROW(tv::decodePictureEntry(c.kind, c.entry, "a", {}, {side, bytes}));
        for (const tv::PictureLimits tight : {tv::PictureLimits{side, bytes - 1}, tv::PictureLimits{side - 1, bytes}}) {
            const std::string what = messageOf([&] { tv::decodePictureEntry(c.kind, c.entry, "a", {}, tight); });
            EXPECT_NE(what.find(tv::limitsText(tight)), std::string::npos) << what;
        }
    }
}

// ---------------------------------------------------------------------------
// Entries of a bundle on disk, saved as BMP files

// A bundle of `b` on disk, open, its entries read.
struct Opened {
    tvtest::TempDir dir;
    tv::BundleFile file;
    std::vector<tv::BundleEntry> entries;
};

std::unique_ptr<Opened> openBundle(tvtest::BundleBuilder &b)
{
    auto o = std::make_unique<Opened>();
    o->file.open(o->dir.write("DATA000.LAB", b.bytes()));
    tv::ReadEntries(o->file, tv::ReadLABHeader(o->file), o->entries);
    return o;
}

// A run-length 32-bit picture of more than a megabyte: its file is read in
// several pieces. Damaged, its last row ends in a run packet that reaches
// past the last pixel, found after the first bands went out.
Bytes largeRunLengthTga(std::uint8_t descriptor, bool damaged = false)
{
    const std::size_t w = 700, h = 400;
    Bytes px;
    for (std::size_t y = 0; y < (damaged ? h - 1 : h); ++y)
        for (std::size_t x = 0; x < w; ++x)
            px.insert(px.end(), {std::uint8_t(x / 50), std::uint8_t(y), std::uint8_t(x * y), std::uint8_t(x % 3)});
    tgatest::Tga t;
    t.type = 10;
    t.width = std::uint16_t(w);
    t.height = std::uint16_t(h);
    t.depth = 32;
    t.descriptor = descriptor;
    t.data = tgatest::encodeRunLength(px, 4, w);
    if (damaged)
        for (int i = 0; i < 6; ++i) // 6 x 128 pixels for the last 700
            t.data.insert(t.data.end(), {0xFF, 1, 2, 3, 4});
    return tgatest::build(t);
}

// Saved into a file, every picture kind, plain or packed, is the BMP file
// made in memory, with the same texts and its size; an existing file is
// replaced and nothing else is left in the folder.
TEST(SavesPictureEntryAsBmp, TheFileMadeInMemory)
{
    tvtest::BundleBuilder b;
    const Bytes large = largeRunLengthTga(0x20);
    b.add("large.tga", large);
    b.add("large-bottom-up.tga", largeRunLengthTga(0x00));
    b.add("packed.tga", tgatest::gzip(large));
    b.add("small.tga", smallTga());
    b.add("screen.til", tvtest::tileData(6));
    b.add("font.laf", tvtest::smallLaf());
    const auto o = openBundle(b);
    const auto out = o->dir.file("out");
    std::filesystem::create_directory(out);
    const std::string target = (out / "x.bmp").string();
    for (const tv::BundleEntry &e : o->entries) {
        SCOPED_TRACE(e.name);
        const tv::PictureKind kind = tv::bmpSaveDecoderFor(e.name);
        std::vector<std::string> expectedTexts, texts;
        const tv::BmpPicture expected =
            tv::readPictureEntryAsBmp(kind, o->file, e, [&](std::string_view t) { expectedTexts.emplace_back(t); });
        tvtest::writeFile(target, Bytes(700, 0xEE));
        int created = 0;
        const tv::BmpWritten made = tv::savePictureEntryAsBmp(
            kind, o->file, e, target, [&](std::string_view t) { texts.emplace_back(t); }, {}, {}, [&] { ++created; });
        EXPECT_EQ(tvtest::readFile(target), expected.file);
        EXPECT_EQ(made.width, expected.width);
        EXPECT_EQ(made.height, expected.height);
        EXPECT_EQ(made.size, expected.file.size());
        EXPECT_EQ(texts, expectedTexts);
        EXPECT_EQ(created, 1);
        EXPECT_EQ(testsupport::filesIn(out), std::vector<std::string>{"x.bmp"});
    }
}

// A picture refused before or while it is written, and an entry that
// reaches past the end of the bundle, leave the file that was there and
// nothing beside it; the folder is not asked for before the picture has
// passed its first checks.
TEST(SavesPictureEntryAsBmp, ARefusalLeavesTheOldFile)
{
    tvtest::BundleBuilder b;
    b.add("late.tga", largeRunLengthTga(0x20, true));
    b.add("empty.tga", Bytes{});
    b.add("short.tga", Bytes(10, 0));
    // The last entry's data ends the bundle.
    const Bytes whole = largeRunLengthTga(0x20);
    b.add("cut.tga", whole);
    b.last().size = std::int32_t(whole.size() + 1000);
    const auto o = openBundle(b);
    const auto out = o->dir.file("out");
    std::filesystem::create_directory(out);
    const std::string target = (out / "x.bmp").string();
    const Bytes old(700, 0xEE);
    const struct {
        const char *what;
        bool created;
    } expected[] = {
        {"Not a valid TGA image: a run packet of 128 pixels at pixel 279940 reaches past", true},
        {tv::kTgaEntrySizeMessage, false},
        {"Not a valid TGA image: the file holds 10 bytes", false},
        {"Read beyond end of file", false},
    };
    for (std::size_t i = 0; i < o->entries.size(); ++i) {
        const tv::BundleEntry &e = o->entries[i];
        SCOPED_TRACE(e.name);
        std::string inMemory = "(none)";
        try {
            tv::readPictureEntryAsBmp(tv::PictureKind::Tga, o->file, e);
        } catch (const tv::Error &err) {
            inMemory = err.what();
        }
        tvtest::writeFile(target, old);
        int created = 0;
        try {
            tv::savePictureEntryAsBmp(tv::PictureKind::Tga, o->file, e, target, {}, {}, {}, [&] { ++created; });
            ADD_FAILURE() << "saved";
        } catch (const tv::SaveError &err) {
            ADD_FAILURE() << "taken for a failure of the file: " << err.what();
        } catch (const tv::Error &err) {
            EXPECT_EQ(std::string(err.what()).rfind(expected[i].what, 0), 0u) << err.what();
            EXPECT_EQ(err.what(), inMemory);
        }
        EXPECT_EQ(created, expected[i].created ? 1 : 0);
        EXPECT_EQ(tvtest::readFile(target), old);
        EXPECT_EQ(testsupport::filesIn(out), std::vector<std::string>{"x.bmp"});
    }
}

// The file's own failures are SaveErrors in SavedFile's words, naming it.
TEST(SavesPictureEntryAsBmp, FailuresOfTheFileAreSaveErrors)
{
    tvtest::BundleBuilder b;
    b.add("small.tga", smallTga());
    b.add("large.tga", largeRunLengthTga(0x20));
    const auto o = openBundle(b);
    const std::string target = o->dir.file("missing").string() + "/x.bmp";
    for (const tv::BundleEntry &e : o->entries) {
        try {
            tv::savePictureEntryAsBmp(tv::PictureKind::Tga, o->file, e, target);
            ADD_FAILURE() << "saved";
        } catch (const tv::SaveError &err) {
            EXPECT_EQ(std::string(err.what()), "Cannot create file \"" + target + "\". No such file or directory");
        }
    }
}

} // namespace
