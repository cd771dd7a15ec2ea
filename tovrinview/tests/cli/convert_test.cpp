// `tovrin convert`: the file "Save as BMP..." writes for an entry, or a PNG
// of the same picture that an independent reader (Pillow) reads back.
#include "BMPTools.h"
#include "BmpBuilder.h"
#include "BundleBuilder.h"
#include "PictureEntry.h"
#include "SmallPictures.h"
#include "TgaBuilder.h"
#include "Pillow.h"
#include "Process.h"
#include "TovrinProcess.h"
#include "Tree.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

using tvtest::BundleBuilder;
using tvtest::Bytes;
using tvtest::bytesOf;
using tvtest::lines;
using tvtest::ProcessResult;
using tvtest::TempDir;
using tvtest::tovrin;
using tvtest::Tree;

namespace fs = std::filesystem;

namespace {

Bytes bitmap(int colours = 8)
{
    bmptest::Bmp b;
    b.indices = bmptest::picture(colours);
    return bmptest::build(b);
}

// The picture as the core decodes it for "Save as BMP...".
tv::DecodedImage decoded(const std::string &name, const Bytes &bytes)
{
    return tv::decodePictureEntry(tv::bmpSaveDecoderFor(name), bytes, name);
}

// What "Save as BMP..." writes: a bitmap's own bytes, every other picture
// decoded and written by the BMP writer.
Bytes savedAsBmp(const std::string &name, const Bytes &bytes)
{
    if (tv::bmpSaveDecoderFor(name) == tv::PictureKind::Bitmap)
        return bytes;
    const tv::DecodedImage picture = decoded(name, bytes);
    tv::BmpStream stream;
    tv::WriteBMP32ToStream(stream, picture.pixels, picture.width, picture.height);
    return stream;
}

struct PictureCase {
    const char *label;
    std::string entry;
    Bytes (*bytes)();
};

std::ostream &operator<<(std::ostream &os, const PictureCase &c) { return os << c.label; }

const PictureCase kPictures[] = {
    {"Bitmap", "art\\LOGO.BMP", [] { return bitmap(); }},
    {"BitmapPalette", "pal.bmp",
     [] {
         auto b = bmptest::indexed(40, 8, 6);
         return bmptest::build(b);
     }},
    {"Tga24", "textures\\plain.tga", [] { return tvtest::smallTga(3, 2, 24); }},
    {"Tga32Alpha", "textures\\alpha.tga", [] { return tvtest::smallTga(2, 2, 32); }},
    {"TgaGzip", "textures\\packed.tga", [] { return tvtest::gzipped(tvtest::smallTga(3, 2, 24)); }},
    {"TileGzip", "screens\\room.til", [] { return tvtest::gzipped(tvtest::tileData(5)); }},
    {"TileUnpacked", "screens\\plain.til", [] { return tvtest::tileData(1); }},
    {"BmpDotTilIsATile", "x.bmp.til", [] { return tvtest::gzipped(tvtest::tileData(2)); }},
    {"Font", "fonts\\small.laf", [] { return tvtest::smallLaf(); }},
};

class ConvertPicture : public testing::TestWithParam<PictureCase> {};

// A 300 x 300 run-length TGA whose last packet reaches one pixel past the
// picture: found only once most of its rows are decoded.
Bytes lateDamagedTga()
{
    tgatest::Tga t;
    t.type = 10;
    t.width = 300;
    t.height = 300;
    t.depth = 32;
    t.descriptor = 0x28;
    for (int packet = 0; packet < 704; ++packet)
        t.data.insert(t.data.end(), {std::uint8_t(packet < 703 ? 0xFF : 0x90), 1, 2, std::uint8_t(packet), 255});
    return tgatest::build(t);
}

} // namespace

// Each picture kind, as BMP (byte for byte what "Save as BMP..." writes)
// and as PNG (the decoder's pixels, read back by Pillow).
TEST_P(ConvertPicture, BmpAsSaveAsBmpAndPngReadBackByPillow)
{
    const PictureCase &c = GetParam();
    const Bytes bytes = c.bytes();
    TempDir dir;
    BundleBuilder b;
    b.add("other.txt", "x").add(c.entry, bytes);
    const std::string bundle = dir.write("p.lab", b.bytes());

    const ProcessResult bmp = tovrin({"convert", bundle, c.entry, dir.file("out.bmp").string()});
    ASSERT_EQ(bmp.exitCode, 0) << bmp.err;
    EXPECT_EQ(bmp.out, "");
    EXPECT_EQ(bmp.err, "");
    EXPECT_EQ(tvtest::readFile(dir.file("out.bmp")), savedAsBmp(c.entry, bytes));

    // Upper case ".PNG" is a PNG too.
    const ProcessResult png = tovrin({"convert", bundle, c.entry, dir.file("out.PNG").string()});
    ASSERT_EQ(png.exitCode, 0) << png.err;
    const tv::DecodedImage picture = decoded(c.entry, bytes);
    const tvtest::PillowPicture got = tvtest::readWithPillow(dir.file("out.PNG").string());
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.format, "PNG");
    EXPECT_EQ(got.width, picture.width);
    EXPECT_EQ(got.height, picture.height);
    EXPECT_EQ(got.rgba, tvtest::bgraToRgba(picture.pixels));
    // Nothing else was written.
    EXPECT_EQ(tvtest::readTree(dir.path()).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ConvertPicture, testing::ValuesIn(kPictures),
                         [](const testing::TestParamInfo<PictureCase> &paramInfo) { return paramInfo.param.label; });

// "Save as BMP..." writes a ".bmp" entry as it is, without judging it.
TEST(TovrinConvert, BitmapEntryIsWrittenUnchangedEvenWhenBroken)
{
    TempDir dir;
    BundleBuilder b;
    b.add("broken.bmp", "BM but nothing more");
    const std::string bundle = dir.write("p.lab", b.bytes());
    const ProcessResult r = tovrin({"convert", bundle, "broken.bmp", dir.file("b.bmp").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(tvtest::readFile(dir.file("b.bmp")), bytesOf("BM but nothing more"));
}

TEST(TovrinConvert, FailuresWriteNothing)
{
    TempDir dir;
    BundleBuilder b;
    b.add("data\\credits.tab", "text")
        .add("big.bin", "bytes")
        .add("zero.bmp")
        .add("zero.tga")
        .add("neg.til", "x")
        .add("broken.bmp", "BM but nothing more")
        .add("good.bmp", bitmap())
        .add("late.tga", lateDamagedTga())
        .add("good.tga", tvtest::smallTga(3, 2, 24));
    b.entry(4).size = -4;
    const std::string bundle = dir.write("p.lab", b.bytes());
    const std::string size = "Hmm..the filesize is lesser or equal to 0. That's is odd.";
    struct Case {
        std::string entry, out, text;
    };
    const Case cases[] = {
        {"data\\credits.tab", "o.bmp", "\"data\\credits.tab\": not a picture entry (Text table)"},
        {"big.bin", "o.bmp", "\"big.bin\": not a picture entry (type unknown)"},
        {"zero.bmp", "o.bmp", "\"zero.bmp\": " + size},
        {"zero.tga", "o.png", "\"zero.tga\": Hmm..the filesize is lesser than or equal to 0. That's is odd."},
        {"neg.til", "o.bmp", "\"neg.til\": " + size},
        {"broken.bmp", "o.png", "\"broken.bmp\": Not a valid bitmap"},
        {"nothing.bmp", "o.bmp", ": no entry named \"nothing.bmp\""},
        {"good.bmp", "missing/o.bmp", "Cannot create file"},
        // Written while it is decoded: part of it went out before the fault.
        {"late.tga", "o.bmp", "\"late.tga\": Not a valid TGA image: a run packet of 17 pixels at pixel 89984"},
        {"good.tga", "missing/o.bmp", "Cannot create file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        const std::string out = dir.file(c.out).string();
        const ProcessResult r = tovrin({"convert", bundle, c.entry, out});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        EXPECT_EQ(tvtest::readTree(dir.path()).size(), 1u) << "only the bundle";
    }
}

// --all converts every picture entry below DIR in the bundle's folders; a
// failure is reported and the others go on; the exit code tells.
TEST(TovrinConvert, AllKeepsTheFolderStructure)
{
    const Bytes logo = bitmap(), room = bitmap(5);
    BundleBuilder b;
    b.add("LOGO.BMP", logo)
        .add("art\\room.bmp", room)
        .add("art\\broken.bmp", "BM but nothing more")
        .add("data\\credits.tab", "not a picture")
        .add("..\\evil.bmp", logo)
        .add("zero.bmp")
        .add("art\\room.bmp.old", logo); // its name suggests art/room.bmp as well
    struct Case {
        const char *what;
        std::vector<std::string> extra;
        Tree tree; // below DIR
        std::vector<std::string> errHas; // one line each
        std::vector<std::string> summary; // standard output
    };
    const std::string size = "Hmm..the filesize is lesser or equal to 0. That's is odd.";
    const Tree::mapped_type folder = std::nullopt;
    const Case cases[] = {
        {"as BMP",
         {},
         {{"LOGO.bmp", logo},
          {"art", folder},
          {"art/room.bmp", room},
          {"art/broken.bmp", bytesOf("BM but nothing more")}},
         {"\"..\\evil.bmp\": skipped: a name that leads outside the folder, names no file or holds a zero byte",
          "\"zero.bmp\": " + size, "\"art\\room.bmp.old\": not converted: its picture would replace"},
         {"Converted 3 pictures (" + std::to_string(2 * logo.size() + 19) + " bytes) to \"@/\".",
          "2 pictures could not be converted.",
          "Skipped 1 entry with a name that leads outside the folder, names no file or holds a zero byte."}},
        {"as PNG, chosen by pattern",
         {"--format", "png", "ART/*"},
         {{"art", folder}, {"art/room.png", std::nullopt}},
         {"\"art\\broken.bmp\": Not a valid bitmap", "\"art\\room.bmp.old\": not converted: its picture would replace"},
         {}},
        {"a pattern that matches no picture",
         {"*.tab", "logo.bmp", "-q"},
         {{"LOGO.bmp", logo}},
         {"no picture entry matches \"*.tab\""},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string bundle = dir.write("p.lab", b.bytes());
        const std::string out = dir.file("pictures").string();
        std::vector<std::string> args{"convert", bundle, "--all", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProcessResult r = tovrin(args);
        EXPECT_EQ(r.exitCode, 1);
        const auto err = lines(r.err);
        ASSERT_EQ(err.size(), c.errHas.size()) << r.err;
        for (std::size_t i = 0; i < err.size(); ++i)
            EXPECT_NE(err[i].find(c.errHas[i]), std::string::npos) << err[i];

        Tree got = tvtest::readTree(out);
        Tree want = c.tree;
        // A PNG is checked for being readable, not for its bytes.
        for (auto &[path, bytes] : want) {
            if (path.ends_with(".png") && got.count(path)) {
                const auto p = tvtest::readWithPillow((fs::path(out) / path).string());
                EXPECT_TRUE(p.ok) << p.error;
                got[path] = std::nullopt;
            }
        }
        EXPECT_EQ(got, want) << tvtest::describeTree(got);
        if (!c.summary.empty()) {
            std::vector<std::string> summary = c.summary;
            summary[0].replace(summary[0].find('@'), 1, out);
            EXPECT_EQ(lines(r.out), summary);
        }
        EXPECT_EQ(tvtest::readTree(dir.path()).size(), 1 + 1 + got.size()) << "nothing beside DIR";
    }
}

TEST(TovrinConvert, AllWithNothingToDoSucceeds)
{
    TempDir dir;
    BundleBuilder b;
    b.add("a.txt", "text");
    const std::string bundle = dir.write("p.lab", b.bytes());
    const ProcessResult r = tovrin({"convert", bundle, "--all", dir.file("pics").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Converted 0 pictures (0 bytes) to \"" + dir.file("pics").string() + "/\".\n");
    EXPECT_FALSE(fs::exists(dir.file("pics")));
}

// The demo bundle's TGA pictures that were stored the right way round for
// both readings of the descriptor (24-bit top row first, 32-bit bottom row
// first with 8 alpha bits, no image ID) convert to the very BMP bytes they
// always did.
TEST(TovrinConvert, DemoTgaPicturesKeepTheirBmpBytes)
{
    const struct {
        const char *entry;
        std::size_t size;
        std::uint32_t crc;
    } kKnown[] = {
        {"textures\\sky.tga", 24630, 0x038778B6},
        {"textures\\logo.tga", 9270, 0xD8270191},
        {"textures\\bricks.tga", 49206, 0xC1412BA0},
        {"textures\\badge.tga", 16438, 0x37675214},
    };
    TempDir dir;
    for (const auto &k : kKnown) {
        const fs::path out = dir.file("out.bmp");
        const ProcessResult r = tovrin({"convert", TV_DEMO_BUNDLE, k.entry, out.string()});
        ASSERT_EQ(r.exitCode, 0) << k.entry << ": " << r.err;
        const Bytes bmp = tvtest::readFile(out);
        EXPECT_EQ(bmp.size(), k.size) << k.entry;
        EXPECT_EQ(crc32(0, bmp.data(), uInt(bmp.size())), k.crc) << k.entry;
    }
}

// Converting needs no temporary file: with TMPDIR where no folder can be
// made, packed TGA pictures and tile screens convert all the same, to the
// bytes they give otherwise.
TEST(TovrinConvert, NeedsNoTemporaryFolder)
{
    TempDir dir;
    for (const char *entry : {"textures\\logo.tga", "textures\\badge.tga", "screens\\title.til"}) {
        const fs::path usual = dir.file("usual.bmp"), out = dir.file("x.bmp");
        ASSERT_EQ(tovrin({"convert", TV_DEMO_BUNDLE, entry, usual.string()}).exitCode, 0) << entry;
        const ProcessResult r = tvtest::runProcess(
            "/usr/bin/env", {"TMPDIR=/nonexistent", TOVRIN_EXE, "convert", TV_DEMO_BUNDLE, entry, out.string()});
        EXPECT_EQ(r.exitCode, 0) << entry << ": " << r.err;
        EXPECT_EQ(r.out + r.err, "") << entry;
        EXPECT_EQ(tvtest::readFile(out), tvtest::readFile(usual)) << entry;
    }
}
