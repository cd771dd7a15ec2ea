// Independent judges: TGA files written by ImageMagick and by Pillow (Debian's
// python3-pil, run by /usr/bin/python3), plain and packed by the gzip
// command, decode to the pixels that Pillow reads from them; the BMP files
// we write from them read back to the same pixels in both tools. And files
// of every type, depth and origin the format defines, built here, decode to
// what Pillow reads from the same bytes.
#include "BMPTools.h"
#include "PictureEntry.h"
#include "TgaDecoder.h"
#include "support/BundleBuilder.h"
#include "support/TgaBuilder.h"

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
    const std::string im =
        std::string(kConvert) + " -size " + std::to_string(kW) + "x" + std::to_string(kH) + " -depth 8 rgba:{src} ";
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
    # read SRC OUT [SRC OUT...]
    for src, out in zip(sys.argv[2::2], sys.argv[3::2]):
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

void writeScript(const std::filesystem::path &file)
{
    std::ofstream(file) << replaced(replaced(kScript, "%W%", std::to_string(kW)), "%H%", std::to_string(kH));
}

class CrossCheck : public ::testing::TestWithParam<Writer> {
protected:
    tvtest::TempDir dir;
    std::filesystem::path script = dir.file("pil.py");

    void SetUp() override
    {
        for (const char *tool : {kConvert, kPython})
            ASSERT_TRUE(std::filesystem::exists(tool)) << tool << " is missing: run scripts/install-deps";
        writeScript(script);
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
    EXPECT_EQ(type,
              cmd.find("-compress None") != std::string::npos || cmd.find(" none ") != std::string::npos ? 2 : 10);

    const tv::DecodedImage ours = tv::decodeTga(file);
    ASSERT_EQ(ours.width, kW);
    ASSERT_EQ(ours.height, kH);

    const Bytes pillow = pillowReads(tga);
    EXPECT_EQ(rgbaOf(ours), pillow);

    // ImageMagick reads the same pixel values; releases differ in whether
    // they honour the origin bit, so either row order counts.
    const Bytes im = imageMagickReads(tga);
    EXPECT_TRUE(im == pillow || im == flipRows(pillow, kW)) << "ImageMagick and Pillow disagree on the pixels";

    // Packed by the gzip command: the same picture.
    const tv::DecodedImage packed = tv::decodePictureEntry(tv::PictureKind::Tga, tvtest::readFile(gz), "pic.tga");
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

// ---------------------------------------------------------------------------
// Every form of the format, built here byte by byte.

struct Form {
    std::uint8_t type;
    std::uint8_t depth;
    std::uint8_t descriptor;
    std::uint8_t mapBits = 0; // colour map entries; 0: no colour map
    std::uint16_t mapFirst = 0;
    std::uint8_t idLength = 0;
};

std::string nameOf(const Form &f)
{
    return "type " + std::to_string(f.type) + ", depth " + std::to_string(f.depth) + ", descriptor " +
           std::to_string(f.descriptor) + ", map " + std::to_string(f.mapBits) + " bits from " +
           std::to_string(f.mapFirst) + ", ID " + std::to_string(f.idLength);
}

constexpr int kFormW = 13, kFormH = 5, kMapLength = 40;

// A value per stored pixel: each stored row starts with a run of one value
// (run packets), then values that all differ (raw packets).
unsigned storedValue(int k)
{
    const int row = k / kFormW, col = k % kFormW;
    return col < 5 ? 100u + unsigned(row) : unsigned(row * kFormW + col);
}

// `v` as one stored pixel, or one colour map entry, of `bits`.
void appendStored(tgatest::Bytes &out, unsigned v, unsigned bits)
{
    switch (bits) {
    case 15:
    case 16: {
        // Every channel and the attribute bit change with v.
        const unsigned word = (v * 2654435761u >> 7) & 0xFFFF;
        out.insert(out.end(), {std::uint8_t(word), std::uint8_t(word >> 8)});
        break;
    }
    case 24:
    case 32:
        out.insert(out.end(), {std::uint8_t(v * 7), std::uint8_t(v * 13 + 1), std::uint8_t(v * 29 + 2)});
        if (bits == 32)
            out.push_back(std::uint8_t(v * 3 + 1));
        break;
    }
}

tgatest::Bytes buildForm(const Form &f)
{
    const std::uint8_t base = f.type & 7;
    const std::size_t p = (f.depth + 7u) / 8u;
    tgatest::Bytes stored;
    for (int k = 0; k < kFormW * kFormH; ++k) {
        const unsigned v = storedValue(k);
        if (base == 1)
            stored.push_back(std::uint8_t(f.mapFirst + v % kMapLength));
        else if (base == 3) {
            stored.push_back(std::uint8_t(v * 19));
            if (p == 2)
                stored.push_back(std::uint8_t(v * 5)); // the attribute byte
        } else
            appendStored(stored, v, f.depth);
    }
    tgatest::Tga t;
    t.type = f.type;
    t.width = kFormW;
    t.height = kFormH;
    t.depth = f.depth;
    t.descriptor = f.descriptor;
    t.idLength = f.idLength;
    for (int i = 0; i < f.idLength; ++i)
        t.data.push_back(std::uint8_t('a' + i));
    if (f.mapBits != 0) {
        t.colourMapType = 1;
        t.mapFirst = f.mapFirst;
        t.mapLength = kMapLength;
        t.mapEntryBits = f.mapBits;
        for (unsigned e = 0; e < kMapLength; ++e)
            appendStored(t.data, e * 5 + 3, f.mapBits);
    }
    const tgatest::Bytes pixels = (f.type & 8) ? tgatest::encodeRunLength(stored, p, kFormW) : stored;
    t.data.insert(t.data.end(), pixels.begin(), pixels.end());
    return tgatest::build(t);
}

std::vector<Form> forms()
{
    std::vector<Form> out;
    const struct {
        std::uint8_t base;
        std::vector<std::uint8_t> depths;
    } kinds[] = {{1, {8}}, {2, {15, 16, 24, 32}}, {3, {8, 16}}};
    int n = 0;
    for (const auto &kind : kinds)
        for (const std::uint8_t runLength : {0, 8})
            for (const std::uint8_t depth : kind.depths)
                for (const std::uint8_t origin : {0x00, 0x10, 0x20, 0x30}) {
                    Form f{std::uint8_t(kind.base | runLength), depth, std::uint8_t(origin | (depth == 32 ? 8 : 0))};
                    if (kind.base == 1)
                        f.mapBits = 24;
                    f.idLength = std::uint8_t(n++ % 3 == 0 ? 7 : 0);
                    out.push_back(f);
                }
    // A colour map of each entry size with a first index that is not 0.
    for (const std::uint8_t bits : {15, 16, 24, 32})
        for (const std::uint8_t type : {1, 9})
            out.push_back({type, 8, 0x20, bits, std::uint16_t(bits == 32 ? 216 : 3)});
    return out;
}

// The file with its 32-bit colour map entries cut to 24 bits: blue, green,
// red, or (alphaAsGrey) the fourth byte three times.
tgatest::Bytes withMapOf24Bits(const tgatest::Bytes &file, bool alphaAsGrey)
{
    const std::size_t at = 18 + file[0], entries = std::size_t(file[5] | file[6] << 8);
    tgatest::Bytes out(file.begin(), file.begin() + std::ptrdiff_t(at));
    out[7] = 24;
    for (std::size_t e = 0; e < entries; ++e) {
        const std::uint8_t *entry = &file[at + e * 4];
        if (alphaAsGrey)
            out.insert(out.end(), {entry[3], entry[3], entry[3]});
        else
            out.insert(out.end(), entry, entry + 3);
    }
    out.insert(out.end(), file.begin() + std::ptrdiff_t(at + entries * 4), file.end());
    return out;
}

TEST(PillowCrossCheck, EveryTypeDepthAndOrigin)
{
    ASSERT_TRUE(std::filesystem::exists(kPython)) << kPython << " is missing: run scripts/install-deps";
    tvtest::TempDir dir;
    const auto script = dir.file("pil.py");
    writeScript(script);

    // Pillow (9.4) reads neither 15-bit pixels nor 15-bit map entries: it
    // is given them as 16-bit ones, the same bits with the top one unused
    // either way. It cannot read 32-bit map entries: it is given the map cut
    // to 24 bits, and again with each entry's fourth byte as its grey.
    const std::vector<Form> all = forms();
    std::string command = std::string(kPython) + " " + q(script) + " read";
    std::vector<tgatest::Bytes> files;
    auto pillowGets = [&](const tgatest::Bytes &bytes, const std::string &name) {
        tvtest::writeFile(dir.file(name + ".tga"), bytes);
        command += " " + q(dir.file(name + ".tga")) + " " + q(dir.file(name + ".raw"));
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        files.push_back(buildForm(all[i]));
        tgatest::Bytes forPillow = files.back();
        if (forPillow[16] == 15)
            forPillow[16] = 16;
        if (forPillow[7] == 15)
            forPillow[7] = 16;
        if (forPillow[1] == 1 && forPillow[7] == 32) {
            pillowGets(withMapOf24Bits(forPillow, true), std::to_string(i) + "-alpha");
            forPillow = withMapOf24Bits(forPillow, false);
        }
        pillowGets(forPillow, std::to_string(i));
    }
    ASSERT_TRUE(run(command));

    for (std::size_t i = 0; i < all.size(); ++i) {
        const Form &f = all[i];
        SCOPED_TRACE(nameOf(f));
        std::vector<std::string> progress;
        const tv::DecodedImage ours =
            tv::decodeTga(files[i], [&](std::string_view text) { progress.emplace_back(text); });
        ASSERT_EQ(ours.width, kFormW);
        ASSERT_EQ(ours.height, kFormH);
        Bytes expected = tvtest::readFile(dir.file(std::to_string(i) + ".raw"));
        // Pillow takes a 16-bit grey pixel's second byte as alpha; the
        // fourth byte is only ever a 32-bit pixel's or map entry's.
        if ((f.type & 7) == 3)
            for (std::size_t a = 3; a < expected.size(); a += 4)
                expected[a] = 255;
        if (f.mapBits == 32) {
            const Bytes alpha = tvtest::readFile(dir.file(std::to_string(i) + "-alpha.raw"));
            ASSERT_EQ(alpha.size(), expected.size());
            for (std::size_t a = 3; a < expected.size(); a += 4)
                expected[a] = alpha[a - 3];
        }
        EXPECT_EQ(rgbaOf(ours), expected);
        const bool reordered = (f.descriptor & 0x30) != 0x20;
        EXPECT_EQ(progress, reordered ? std::vector<std::string>{"Flipping image..."} : std::vector<std::string>{});
    }
}

} // namespace
