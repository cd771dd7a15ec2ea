// Writes the seed corpora of the fuzz targets from the test fixture builders:
//   make_fuzz_seeds DIR   ->  DIR/<target>/<seed>
// Seeds are small on purpose: the fuzzer mutates them thousands of times a second.
#include "BmpBuilder.h"
#include "BundleBuilder.h"
#include "LafBuilder.h"
#include "OlderBundleBuilder.h"
#include "TgaBuilder.h"
#include "TileBuilder.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Makes the target's folder on demand; one that already exists is no error. Names must differ
// within a target, because two equal ones would share a path.
void seed(const fs::path &dir, const std::string &target, const std::string &name, const Bytes &bytes)
{
    fs::create_directories(dir / target);
    tvtest::writeFile(dir / target / name, bytes);
}

// Each builder is filled first, then its records are bent through `entry()`, and `bytes()` comes
// last so the seed carries the damage.
void bundleSeeds(const fs::path &dir)
{
    tvtest::BundleBuilder plain;
    plain.add("data\\credits.tab", "credits\tCredits\r\n").add("LOGO.BMP", Bytes(8, 1)).add("a.tga", Bytes{});
    seed(dir, "bundle", "plain.lab", plain.bytes());

    // Names that are risky as paths: a step up, a leading backslash, a drive, a trailing backslash
    // and mixed separators.
    tvtest::BundleBuilder tricky;
    tricky.add("..\\up.txt", "x").add("\\abs\\b.txt", "y").add("C:\\drive.txt", "z").add("dir\\", "w");
    tricky.add("a/b\\.\\c.txt", "v");
    seed(dir, "bundle", "tricky_names.lab", tricky.bytes());

    tvtest::BundleBuilder shared;
    shared.add("one.bmp", "abc").add("two.bmp", "def");
    shared.entry(1).nameOffset = 0; // both names at one place
    seed(dir, "bundle", "shared_name.lab", shared.bytes());

    tvtest::BundleBuilder broken;
    broken.add("neg.til", "q").add("far.laf", "r");
    // A negative size, and an offset 15 below the largest signed 32-bit value, far beyond the end
    // of so small a bundle.
    broken.entry(0).size = -5;
    broken.entry(1).offset = 0x7FFFFFF0;
    seed(dir, "bundle", "bad_records.lab", broken.bytes());

    // The older layout: plain names right after the records.
    tvtest::OlderBundleBuilder older;
    older.add("mo_ta.set", "set").add("gl\\suit.3do", "model").add("empty.txt", "").add("x.bm", Bytes(8, 2));
    seed(dir, "bundle", "older_plain.lab", older.bytes());

    tvtest::OlderBundleBuilder olderShared;
    olderShared.add("one.bmp", "abc").add("two.bmp", "def");
    olderShared.entry(1).nameOffset = 0;
    seed(dir, "bundle", "older_shared_name.lab", olderShared.bytes());

    tvtest::OlderBundleBuilder olderBroken;
    olderBroken.add("a.txt", "a").add("b.txt", "b").cutLastName();
    olderBroken.entry(0).size = -5;
    seed(dir, "bundle", "older_cut_name.lab", olderBroken.bytes());
}

// The number after `indexed(` or `direct(` is the size of the BMP info header (12, 40, 108 or 124
// bytes), the next one the bits per pixel.
void bmpSeeds(const fs::path &dir)
{
    using namespace bmptest;
    seed(dir, "bmp", "core8.bmp", build(indexed(12, 8, 4)));
    seed(dir, "bmp", "info1.bmp", build(indexed(40, 1, 2)));
    seed(dir, "bmp", "info4.bmp", build(indexed(40, 4, 6)));
    seed(dir, "bmp", "v5_24.bmp", build(direct(124, 24)));
    seed(dir, "bmp", "565.bmp", build(direct(40, 16, BI_BITFIELDS, k565)));
    seed(dir, "bmp", "bgra_topdown.bmp", build(topDown(direct(108, 32, BI_BITFIELDS, kBGRA))));
    seed(dir, "bmp", "rle8.bmp", build(rle8()));
    seed(dir, "bmp", "rle4.bmp", build(rle4()));
}

void tileSeeds(const fs::path &dir)
{
    // Tiles of 8 x 8: too small to place, but they reach every field check
    // and keep the seeds small; the full-size screen shows the whole road.
    tiletest::TileScreen small;
    // The lambda ignores the coordinates, so tile k holds `numberedPixel(k)` throughout and the
    // six tiles differ from one another.
    for (int k = 0; k < 6; ++k)
        small.tiles.push_back(tiletest::tileOf([k](int, int) { return tiletest::numberedPixel(k); }, 8, 8));
    seed(dir, "tile", "small_tiles.til", small.bytes());
    tiletest::TileScreen one;
    one.tiles.push_back(tiletest::solidTile({1, 2, 3, 4}));
    seed(dir, "tile", "one_tile.til", one.bytes());
}

void fontSeeds(const fs::path &dir)
{
    laftest::Font font;
    // Steps of 17 give 0, 17, ... 255: 16 glyphs that include both the first and the last code.
    for (int k = 0; k < 256; k += 17)
        font.glyphs[std::size_t(k)] = laftest::solidGlyph(3, 4, std::uint8_t(k));
    seed(dir, "font", "some_glyphs.laf", font.bytes());
    laftest::Font wide;
    wide.glyphs[15] = laftest::solidGlyph(20, 2, 200);
    seed(dir, "font", "wide_last_column.laf", wide.bytes());
}

void textSeeds(const fs::path &dir)
{
    // The view of a literal ends at its first zero byte, so the seed with all byte values is built
    // in a loop instead.
    const auto text = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
    seed(dir, "text", "crlf.tab", text("credits\tCredits\r\nstart\tNew game\r\n"));
    // LF, CRLF and a lone CR in turn, then a last line with no end.
    seed(dir, "text", "mixed_ends.sur", text("a\nb\r\nc\rd"));
    Bytes all;
    // The counter is an int because a byte would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b)
        all.push_back(std::uint8_t(b));
    seed(dir, "text", "all_bytes.tab", all);
}

void tgaSeeds(const fs::path &dir)
{
    tgatest::Tga plain;
    plain.width = 2;
    plain.data = {10, 20, 30, 40, 50, 60};
    seed(dir, "tga", "plain24.tga", tgatest::build(plain));
    tgatest::Tga rle;
    rle.type = 10;
    rle.width = 5;
    rle.depth = 32;
    rle.descriptor = 0x08;
    // 0x82 is a run: its low bits 2 plus 1 repeat pixel 1,2,3,4 three times. 0x01 announces two
    // literal pixels, the next eight bytes. 3 + 2 fills the width of 5.
    rle.data = {0x82, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 10, 11, 12};
    seed(dir, "tga", "rle32_flipped.tga", tgatest::build(rle));
    seed(dir, "tga", "rle32_packed.tga", tgatest::gzip(tgatest::build(rle)));
    // Differs from the plain picture in its type alone: 3 means uncompressed greyscale, while
    // depth and data stay as they were.
    tgatest::Tga grey = plain;
    grey.type = 3;
    seed(dir, "tga", "grey_black.tga", tgatest::build(grey));
}

// Entry patterns: flags (1: wildcards), the pattern's length, the pattern,
// then the raw name.
void patternSeeds(const fs::path &dir)
{
    // The length takes one byte, so a pattern must stay within 255 bytes or the split moves.
    // "*.BMP" gives 1, 5, the five pattern bytes, then the name up to the end.
    const auto input = [](bool wildcards, std::string_view pattern, std::string_view name) {
        Bytes b{std::uint8_t(wildcards ? 1 : 0), std::uint8_t(pattern.size())};
        b.insert(b.end(), pattern.begin(), pattern.end());
        b.insert(b.end(), name.begin(), name.end());
        return b;
    };
    seed(dir, "pattern", "star_ext", input(true, "*.BMP", "data\\logo.bmp"));
    seed(dir, "pattern", "sets", input(true, "d[a-c]ta/[!x]?go.*", "DATA\\logo.til"));
    seed(dir, "pattern", "literal", input(false, "data\\[1].tab", "data\\[1].tab"));
    // The pattern is UTF-8 and the name is in the Windows code page, with the case of every letter
    // swapped: a match needs both conversion and case folding of accented letters.
    seed(dir, "pattern", "code_page", input(true, "\xc3\x89t\xc3\xa9*", "\xe9T\xc9.laf"));
}

// Name lists to pack: a flags byte (1: the older layout, 2: the names are
// file paths), then the names, one a line.
void packSeeds(const fs::path &dir)
{
    const auto input = [](std::uint8_t flags, std::string_view names) {
        Bytes b{flags};
        b.insert(b.end(), names.begin(), names.end());
        return b;
    };
    // The literals are split after an escape because a following "e" or "d" would be read as
    // another hex digit.
    seed(dir, "pack", "paths_newer",
         input(2, "readme.txt\nDonn\xc3\xa9"
                  "es/caf\xc3\xa9.tab\na/b/c/deep.bin\nC:x.txt"));
    // Flags 3 is 1 + 2. The en dash has a place in the Windows code page (0x96), the snowman has
    // none.
    seed(dir, "pack", "paths_older",
         input(3, "sound.wav\nen\xe2\x80\x93"
                  "dash.txt\n\xe2\x98\x83.txt"));
    // The doubled line end puts an empty name in the list.
    seed(dir, "pack", "raw_newer",
         input(0, "data\\credits.tab\nen\x96"
                  "dash\n\nLOGO.BMP"));
    seed(dir, "pack", "raw_older", input(1, "a\nb\x96\n\x80uro"));
}

} // namespace

// Returns 2 for wrong usage and 1 when an exception stops the run; seeds written before that stay
// on disk.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    try {
        const fs::path dir = argv[1];
        bundleSeeds(dir);
        bmpSeeds(dir);
        tileSeeds(dir);
        fontSeeds(dir);
        textSeeds(dir);
        tgaSeeds(dir);
        patternSeeds(dir);
        packSeeds(dir);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
