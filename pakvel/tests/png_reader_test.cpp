// The PNG reader's own road for plain indexed files against libpng's: files
// built here byte by byte at every bit depth and row filter, whole and
// damaged, must give the same pixels or the same reason both ways.
#include "png_reader.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

void put_be32(bytes &out, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(std::uint8_t(v >> s));
}

void chunk(bytes &out, const char *type, const bytes &body)
{
    put_be32(out, std::uint32_t(body.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    put_be32(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
}

int paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

struct indexed_file {
    std::uint32_t width = 13, height = 7;
    int depth = 4;
    int filter = 0;   // 5: each row another filter
    int colours = 16;
    int data_chunks = 1;
    bool trns = false;
    bytes pixels;   // row-major slots
};

bytes zlib(const bytes &raw)
{
    libdeflate_compressor *c = libdeflate_alloc_compressor(6);
    bytes out(libdeflate_zlib_compress_bound(c, raw.size()));
    out.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// The scanlines as a writer filters them.
bytes scanlines(const indexed_file &f)
{
    const std::size_t row_bytes = (std::size_t(f.width) * std::size_t(f.depth) + 7) / 8;
    bytes raw, previous(row_bytes, 0);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        bytes row(row_bytes, 0);
        for (std::uint32_t x = 0; x < f.width; ++x) {
            const std::size_t bit = std::size_t(x) * std::size_t(f.depth);
            row[bit / 8] |= std::uint8_t(f.pixels[y * f.width + x] << (8 - f.depth - int(bit % 8)));
        }
        const int filter = f.filter == 5 ? int(y % 5) : f.filter;
        raw.push_back(std::uint8_t(filter));
        for (std::size_t i = 0; i < row_bytes; ++i) {
            const int a = i > 0 ? row[i - 1] : 0, b = previous[i], c = i > 0 ? previous[i - 1] : 0;
            const int predicted = filter == 1   ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                  : filter == 4 ? paeth(a, b, c)
                                                : 0;
            raw.push_back(std::uint8_t(row[i] - predicted));
        }
        previous = row;
    }
    return raw;
}

bytes build(const indexed_file &f)
{
    bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bytes header;
    put_be32(header, f.width);
    put_be32(header, f.height);
    header.insert(header.end(), {std::uint8_t(f.depth), 3, 0, 0, 0});
    chunk(out, "IHDR", header);
    bytes palette;
    for (int m = 0; m < f.colours; ++m)
        palette.insert(palette.end(), {std::uint8_t(m * 7), std::uint8_t(m), std::uint8_t(255 - m)});
    chunk(out, "PLTE", palette);
    if (f.trns)
        chunk(out, "tRNS", {0});
    const bytes data = zlib(scanlines(f));
    const std::size_t piece = data.size() / std::size_t(f.data_chunks) + 1;
    for (std::size_t at = 0; at < data.size(); at += piece)
        chunk(out, "IDAT", bytes(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + piece))));
    chunk(out, "IEND", {});
    return out;
}

indexed_file picture(int depth, int filter)
{
    indexed_file f;
    f.depth = depth;
    f.filter = filter;
    f.colours = 1 << depth;
    for (std::uint32_t k = 0; k < f.width * f.height; ++k)
        f.pixels.push_back(std::uint8_t((k * 5 + k / 3) % std::uint32_t(f.colours)));
    return f;
}

void expect_alike(const bytes &file, const std::string &what)
{
    const outcome<png_picture> mine = read_png(file), reference = read_png_with_libpng(file);
    EXPECT_EQ(mine.ok(), reference.ok()) << what << ": " << mine.error << " / " << reference.error;
    EXPECT_EQ(mine.error, reference.error) << what;
    EXPECT_EQ(mine.value.width, reference.value.width) << what;
    EXPECT_EQ(mine.value.height, reference.value.height) << what;
    EXPECT_EQ(mine.value.indexed, reference.value.indexed) << what;
    EXPECT_EQ(mine.value.pixels, reference.value.pixels) << what;
}

}   // namespace

TEST(PngReader, PlainIndexedFilesReadAsLibpngReadsThem)
{
    for (int depth : {1, 2, 4, 8})
        for (int filter = 0; filter <= 5; ++filter) {
            const indexed_file f = picture(depth, filter);
            const bytes file = build(f);
            const std::string what = "depth " + std::to_string(depth) + ", filter " + std::to_string(filter);
            expect_alike(file, what);
            const outcome<png_picture> read = read_png(file);
            ASSERT_TRUE(read.ok()) << what << ": " << read.error;
            EXPECT_EQ(read.value.pixels, f.pixels) << what;
        }
    indexed_file split = picture(4, 5);
    split.data_chunks = 3;
    split.trns = true;
    expect_alike(build(split), "three IDAT chunks and tRNS");
    EXPECT_EQ(read_png(build(split)).value.pixels, split.pixels);
}

TEST(PngReader, DamagedOrUnusualFilesGetLibpngsAnswer)
{
    const indexed_file f = picture(4, 5);
    const bytes whole = build(f);
    struct damage {
        const char *what;
        bytes file;
    };
    std::vector<damage> cases;
    auto changed = [&](const char *what, auto change) {
        bytes b = whole;
        change(b);
        cases.push_back({what, b});
    };
    const std::size_t idat = 8 + 25 + 12 + 3 * 16;   // signature, IHDR, PLTE
    changed("cut in the image data", [&](bytes &b) { b.resize(idat + 20); });
    changed("cut before IEND", [&](bytes &b) { b.resize(b.size() - 12); });
    changed("a wrong CRC in IDAT", [&](bytes &b) { b[b.size() - 13] ^= 1; });
    changed("a wrong CRC in IHDR", [&](bytes &b) { b[29] ^= 1; });
    changed("data after IEND", [&](bytes &b) { b.insert(b.end(), {1, 2, 3}); });
    changed("a chunk length past the end", [&](bytes &b) { b[idat] = 0x7F; });
    indexed_file few = f;
    few.colours = 3;   // slots past the palette
    cases.push_back({"slots past the palette", build(few)});
    indexed_file interlaced = f;
    bytes i = build(interlaced);
    i[28] = 1;   // interlace method, CRC left wrong too
    cases.push_back({"interlaced", i});
    indexed_file bad_filter = f;
    bytes raw = scanlines(bad_filter);
    raw[0] = 7;
    {
        bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        file.insert(file.end(), whole.begin() + 8, whole.begin() + long(idat));
        chunk(file, "IDAT", zlib(raw));
        chunk(file, "IEND", {});
        cases.push_back({"an unknown row filter", file});
    }
    {
        bytes file(whole.begin(), whole.begin() + long(idat));
        bytes longer = raw;
        longer[0] = 0;
        longer.insert(longer.end(), 40, 0);
        chunk(file, "IDAT", zlib(longer));
        chunk(file, "IEND", {});
        cases.push_back({"more image data than rows", file});
    }
    {
        bytes file(whole.begin(), whole.begin() + long(idat));
        chunk(file, "zzZz", {1, 2});
        file.insert(file.end(), whole.begin() + long(idat), whole.end());
        cases.push_back({"an ancillary chunk", file});
        bytes critical(whole.begin(), whole.begin() + long(idat));
        chunk(critical, "ZZZZ", {1, 2});
        critical.insert(critical.end(), whole.begin() + long(idat), whole.end());
        cases.push_back({"an unknown critical chunk", critical});
    }
    for (const damage &d : cases)
        expect_alike(d.file, d.what);
}
