// Independent judges: TGA files written by ImageMagick and by Pillow (Debian's
// python3-pil, run by /usr/bin/python3), plain and packed by the gzip
// command, decode to the pixels that Pillow reads from them, allowing for the
// one descriptor rule of the game's files; the BMP files we write from them
// read back to the same pixels in both tools.
#include "BMPTools.h"
#include "PictureEntry.h"
#include "TempFiles.h"
#include "TgaDecoder.h"
#include "support/BundleBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr const char *kConvert = "/usr/bin/convert";
constexpr const char *kPython = "/usr/bin/python3";
constexpr int kW = 37, kH = 23;

// Source picture, red, green, blue, alpha, top row first: each row starts
// with a run of one colour (run packets) and goes on with pixels that all
// differ (raw packets); alpha never 0, so no tool may drop a colour.
Bytes sourceRgba()
{
    Bytes b;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (x < 14)
                b.insert(b.end(), {std::uint8_t(y * 9), 200, 50, std::uint8_t(255 - y)});
            else
                b.insert(b.end(), {std::uint8_t(x * 5 + y), std::uint8_t(x * 3), std::uint8_t(y * 11),
                                   std::uint8_t(1 + (x * 7 + y) % 255)});
        }
    return b;
}

std::string q(const std::filesystem::path &p) { return "'" + p.string() + "'"; }

bool run(const std::string &command)
{
    const int rc = std::system(command.c_str());
    if (rc != 0)
        ADD_FAILURE() << "failed (" << rc << "): " << command;
    return rc == 0;
}

// Our pixels (blue, green, red, fourth byte) as red, green, blue, alpha rows.
Bytes rgbaOf(const tv::DecodedImage &img)
{
    Bytes out(img.pixels.size());
    for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
        out[i] = img.pixels[i + 2];
        out[i + 1] = img.pixels[i + 1];
        out[i + 2] = img.pixels[i];
        out[i + 3] = img.pixels[i + 3];
    }
    return out;
}

Bytes flipRows(const Bytes &rgba, int width)
{
    const std::size_t row = std::size_t(width) * 4;
    Bytes out;
    for (std::size_t at = rgba.size(); at >= row; at -= row)
        out.insert(out.end(), rgba.begin() + std::ptrdiff_t(at - row), rgba.begin() + std::ptrdiff_t(at));
    return out;
}

Bytes withoutAlpha(Bytes rgba)
{
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 0;
    return rgba;
}

struct Writer {
    const char *name;
    std::string command; // {src} and {out} are replaced
};

void PrintTo(const Writer &w, std::ostream *os) { *os << w.name; }

std::vector<Writer> writers()
{
    const std::string im = std::string(kConvert) + " -size " + std::to_string(kW) + "x" + std::to_string(kH) +
                           " -depth 8 rgba:{src} ";
    const std::string pil = std::string(kPython) + " {script} write {src} {out} ";
    return {
        {"ImageMagick 32-bit run-length", im + "-compress RLE {out}"},
        {"ImageMagick 32-bit uncompressed", im + "-compress None {out}"},
        {"ImageMagick 24-bit run-length", im + "-alpha off -compress RLE {out}"},
        {"ImageMagick 24-bit uncompressed", im + "-alpha off -compress None {out}"},
        {"Pillow 32-bit run-length", pil + "RGBA tga_rle -1"},
        {"Pillow 32-bit uncompressed top row first", pil + "RGBA none 1"},
        {"Pillow 24-bit run-length top row first", pil + "RGB tga_rle 1"},
        {"Pillow 24-bit uncompressed", pil + "RGB none -1"},
    };
}

const char *kScript = R"(import sys
from PIL import Image
what = sys.argv[1]
if what == 'write':
    src, out, mode, compression, orientation = sys.argv[2:7]
    im = Image.frombytes('RGBA', (%W%, %H%), open(src, 'rb').read()).convert(mode)
    kw = {'orientation': int(orientation)}
    if compression != 'none':
        kw['compression'] = compression
    im.save(out, format='TGA', **kw)
else:
    src, out = sys.argv[2:4]
    im = Image.open(src)
    im.load()
    open(out, 'wb').write(im.convert('RGBA').tobytes())
)";

std::string replaced(std::string s, const std::string &key, const std::string &value)
{
    for (std::size_t at; (at = s.find(key)) != std::string::npos;)
        s.replace(at, key.size(), value);
    return s;
}

class CrossCheck : public ::testing::TestWithParam<Writer> {
protected:
    tvtest::TempDir dir;
    std::filesystem::path script = dir.file("pil.py");

    void SetUp() override
    {
        for (const char *tool : {kConvert, kPython})
            ASSERT_TRUE(std::filesystem::exists(tool)) << tool << " is missing: run scripts/install-deps";
        std::string s = replaced(replaced(kScript, "%W%", std::to_string(kW)), "%H%", std::to_string(kH));
        std::ofstream(script) << s;
    }

    // What Pillow reads: red, green, blue, alpha rows, the top row first by
    // the file's own origin bit.
    Bytes pillowReads(const std::filesystem::path &file)
    {
        const auto out = dir.file(file.filename().string() + ".pil.raw");
        run(std::string(kPython) + " " + q(script) + " read " + q(file) + " " + q(out));
        return tvtest::readFile(out);
    }
    Bytes imageMagickReads(const std::filesystem::path &file)
    {
        const auto out = dir.file(file.filename().string() + ".im.raw");
        run(std::string(kConvert) + " " + q(file) + " -depth 8 rgba:" + q(out));
        return tvtest::readFile(out);
    }
};

TEST_P(CrossCheck, DecodesWhatTheToolsRead)
{
    const Writer &w = GetParam();
    const auto src = dir.file("src.rgba");
    const auto tga = dir.file("pic.tga");
    const auto gz = dir.file("pic.tga.gz");
    tvtest::writeFile(src, sourceRgba());
    std::string cmd = replaced(replaced(replaced(w.command, "{src}", q(src)), "{out}", q(tga)), "{script}", q(script));
    ASSERT_TRUE(run(cmd));
    ASSERT_TRUE(run("gzip -9 -c " + q(tga) + " > " + q(gz)));

    const Bytes file = tvtest::readFile(tga);
    ASSERT_GE(file.size(), 18u);
    const std::uint8_t type = file[2], depth = file[16], descriptor = file[17];
    SCOPED_TRACE(std::string(w.name) + ": type " + std::to_string(type) + ", depth " + std::to_string(depth) +
                 ", descriptor " + std::to_string(descriptor));
    EXPECT_EQ(type, cmd.find("-compress None") != std::string::npos || cmd.find(" none ") != std::string::npos ? 2 : 10);

    const tv::DecodedImage ours = tv::decodeTga(file);
    ASSERT_EQ(ours.width, kW);
    ASSERT_EQ(ours.height, kH);

    // The standard puts the first stored row at the bottom unless bit 32 is
    // set; the game's files put it on top unless bit 8 is set.
    const bool standardTopFirst = (descriptor & 0x20) != 0;
    const bool oursTopFirst = (descriptor & 0x08) == 0;
    const Bytes pillow = pillowReads(tga);
    const Bytes expected = standardTopFirst == oursTopFirst ? pillow : flipRows(pillow, kW);
    EXPECT_EQ(rgbaOf(ours), expected);

    // ImageMagick reads the same pixel values; releases differ in whether
    // they honour the origin bit, so either row order counts.
    const Bytes im = imageMagickReads(tga);
    EXPECT_TRUE(im == pillow || im == flipRows(pillow, kW)) << "ImageMagick and Pillow disagree on the pixels";

    // Packed by the gzip command, through the temporary file: the same picture.
    tv::TempFiles temp(dir.path().string());
    const tv::DecodedImage packed =
        tv::decodePictureEntry(tv::PictureKind::Tga, tvtest::readFile(gz), temp, "pic.tga");
    EXPECT_EQ(packed.pixels, ours.pixels);

    // The BMP file we write reads back to our pixels in both tools (a 32-bit
    // BMP without masks carries no alpha for them).
    tv::BmpStream bmp;
    tv::WriteBMP32ToStream(bmp, ours.pixels, ours.width, ours.height);
    const auto bmpFile = dir.file("pic.bmp");
    tvtest::writeFile(bmpFile, bmp);
    EXPECT_EQ(withoutAlpha(pillowReads(bmpFile)), withoutAlpha(rgbaOf(ours)));
    EXPECT_EQ(withoutAlpha(imageMagickReads(bmpFile)), withoutAlpha(rgbaOf(ours)));
}

INSTANTIATE_TEST_SUITE_P(Tools, CrossCheck, ::testing::ValuesIn(writers()), [](const auto &paramInfo) {
    std::string n;
    for (const char *c = paramInfo.param.name; *c; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
});

} // namespace
