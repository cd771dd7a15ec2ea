// The preview pane's pure part: fitting a picture into the pane, scaling it
// down without keeping the full picture, the dump of the first bytes, a
// text's first lines and a sound's waveform peaks.
#include "BundleBuilder.h"
#include "OpenBundle.h"
#include "Preview.h"
#include "TgaBuilder.h"
#include "TgaDecoder.h"

#include <gtest/gtest.h>
#include <testsupport/Files.h>

#include <algorithm>
#include <functional>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FitCase {
    std::int32_t width, height;
    tv::PreviewBox box;
    tv::PreviewBox expected;
};

TEST(PreviewFit, KeepsAspectAndNeverEnlargesPastFourTimes)
{
    // The smaller of the two ratios sets the scale: 4096 x 1024 in 400 x 300 takes 400/4096,
    // giving a height of 100. Where that ratio leaves less than one pixel, as 3 * 100 / 1000 = 0.3
    // does, the side is held at 1.
    const FitCase cases[] = {
        {4096, 4096, {400, 300}, {300, 300}}, // the height limits
        {4096, 1024, {400, 300}, {400, 100}}, // the width limits
        {256, 128, {1000, 1000}, {1000, 500}}, // enlarged under 4x
        {16, 8, {1000, 1000}, {64, 32}}, // enlarged 4x, no more
        {3, 1000, {100, 100}, {1, 100}}, // a thin picture keeps one pixel
        {640, 480, {640, 480}, {640, 480}}, // exactly fits
        {0, 10, {100, 100}, {0, 0}}, // an empty picture shows nothing
        {10, 10, {0, 100}, {0, 0}}, // as does an empty box
        {32768, 1, {800, 600}, {800, 1}},
    };
    for (const FitCase &c : cases) {
        const tv::PreviewBox got = tv::fitPreview(c.width, c.height, c.box);
        EXPECT_EQ(got.width, c.expected.width) << c.width << "x" << c.height;
        EXPECT_EQ(got.height, c.expected.height) << c.width << "x" << c.height;
    }
}

// Builds a picture from a function of x and y, rows from the top, that returns alpha in the
// highest byte and blue in the lowest.
tv::DecodedImage picture(std::int32_t w, std::int32_t h, const std::function<std::uint32_t(int, int)> &pixel)
{
    tv::DecodedImage p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = pixel(x, y);
            // Lowest byte first: 0xFF445566 is stored as 66 55 44 FF, the order that at() puts
            // together again.
            for (int c = 0; c < 4; ++c)
                p.pixels.push_back(std::uint8_t(v >> (8 * c)));
        }
    return p;
}

// Reads one pixel back as the value picture() was given, without checking x or y, so tests assert
// the size first.
std::uint32_t at(const tv::DecodedImage &p, int x, int y)
{
    const std::size_t i = (std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 4;
    return std::uint32_t(p.pixels[i]) | std::uint32_t(p.pixels[i + 1]) << 8 | std::uint32_t(p.pixels[i + 2]) << 16 |
           std::uint32_t(p.pixels[i + 3]) << 24;
}

TEST(PreviewScale, ShrinkingAveragesEachArea)
{
    // Left half black, right half white; a checkerboard of single pixels
    // below: halved, the halves stay apart and the checkerboard turns grey.
    const auto source = picture(8, 8, [](int x, int y) -> std::uint32_t {
        if (y < 4)
            return x < 4 ? 0xFF000000u : 0xFFFFFFFFu;
        return (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    });
    const tv::DecodedImage half = tv::scalePicture(source, {4, 4});
    ASSERT_EQ(half.width, 4);
    ASSERT_EQ(half.height, 4);
    ASSERT_EQ(half.pixels.size(), 4u * 4u * 4u);
    EXPECT_EQ(at(half, 0, 0), 0xFF000000u);
    EXPECT_EQ(at(half, 3, 1), 0xFFFFFFFFu);
    // Row 3 of the result covers source rows 6 and 7, where each 2 x 2 area holds two white and
    // two black pixels. Their average of 127.5 must round up to 0x80. The mask leaves alpha out of
    // this check.
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(at(half, x, 3) & 0xFFFFFF, 0x808080u) << x;
}

TEST(PreviewScale, EnlargingRepeatsPixelsAndKeepsAlpha)
{
    // The 4x limit turns 2 x 1 into 8 x 4 despite the larger box, so columns 0 to 3 repeat the
    // first pixel and 4 to 7 the second. The checks at 3 and 4 sit on either side of that border.
    const auto source = picture(2, 1, [](int x, int) { return x ? 0x80112233u : 0xFF445566u; });
    const tv::DecodedImage big = tv::scalePicture(source, {100, 100});
    ASSERT_EQ(big.width, 8);
    ASSERT_EQ(big.height, 4);
    EXPECT_EQ(at(big, 0, 0), 0xFF445566u);
    EXPECT_EQ(at(big, 3, 3), 0xFF445566u);
    EXPECT_EQ(at(big, 4, 0), 0x80112233u);
    EXPECT_EQ(at(big, 7, 3), 0x80112233u);
}

TEST(PreviewScale, RefusesPixelsShorterThanTheirSize)
{
    // 100 x 100 pixels need 40000 bytes and only 16 are there. The answer is an empty picture, not
    // an exception.
    tv::DecodedImage broken{100, 100, Bytes(16)};
    EXPECT_EQ(tv::scalePicture(broken, {10, 10}).width, 0);
    EXPECT_TRUE(tv::scalePicture(broken, {10, 10}).pixels.empty());
}

// A TGA whose every pixel differs, stored in the given order, raw or as
// run-length packets that run on from one row into the next.
tgatest::Bytes orderedTga(std::uint16_t width, std::uint16_t height, std::uint8_t descriptor, bool runLength)
{
    tgatest::Tga t;
    t.width = width;
    t.height = height;
    t.depth = 32;
    t.descriptor = descriptor;
    tgatest::Bytes pixels;
    // Every fifth pixel, starting with the first, has alpha 100, so that the pictures made here
    // count as transparent.
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        for (std::uint8_t v :
             {std::uint8_t(i * 7), std::uint8_t(i >> 3), std::uint8_t(i * 13 + 5), std::uint8_t(i % 5 ? 255 : 100)})
            pixels.push_back(v);
    if (!runLength) {
        t.data = pixels;
        return tgatest::build(t);
    }
    t.type = 10;
    // Packets of 1, 2, 3 ... pixels, runs and raw in turn, whatever the rows.
    const std::size_t count = pixels.size() / 4;
    // The length climbs to 128, the most a packet can hold, then starts again at 1. For a width of
    // 37, packets 1 to 8 cover 36 pixels, so the ninth starts on the last pixel of a row and runs
    // on into the next.
    for (std::size_t k = 0, n = 1; k < count; k += n, n = n % 128 + 1) {
        // Cuts the last packet to what is left: 37 x 11 is 407 pixels, lengths 1 to 28 use 406,
        // and the 29 that follows becomes 1.
        n = std::min(n, count - k);
        // A run stores just its first pixel, so pixels 1 and 2 both decode to pixel 1. The
        // run-length picture therefore differs from the raw one, and tests must compare with
        // decodeTga's result rather than with `pixels`.
        if (n % 2 == 0) {
            t.data.push_back(std::uint8_t(0x80 | (n - 1)));
            t.data.insert(t.data.end(), &pixels[k * 4], &pixels[k * 4] + 4);
        } else {
            // The header byte holds the length less one in both kinds of packet; here the high bit
            // stays clear, and all n pixels follow.
            t.data.push_back(std::uint8_t(n - 1));
            t.data.insert(t.data.end(), &pixels[k * 4], &pixels[k * 4] + n * 4);
        }
    }
    return tgatest::build(t);
}

TEST(PreviewTgaRows, EachRowOnceInStoredOrderAsTheWholeDecodeHasIt)
{
    struct Case {
        const char *what;
        std::uint8_t descriptor;
        bool runLength;
    };
    // Bit 0x20 of the descriptor puts the top row first, and bit 0x10 stores rows from right to
    // left.
    const Case cases[] = {
        {"top row first", 0x20, false},        {"bottom row first", 0x00, false},
        {"right to left", 0x30, false},        {"bottom first, right to left", 0x10, false},
        {"run-length, top first", 0x20, true}, {"run-length, bottom first, right to left", 0x10, true},
    };
    for (const Case &c : cases) {
        const auto tga = orderedTga(37, 11, c.descriptor, c.runLength);
        const tv::DecodedImage whole = tv::decodeTga(tga);
        std::vector<std::int32_t> order;
        // y counts from the top of the picture whatever the stored order, and the row arrives
        // already turned left to right. A failed ASSERT leaves just this callback, not the test;
        // that row is then missing from `order`, and the count below fails as well.
        tv::decodeTgaRows(tga, [&](std::int32_t y, std::span<const std::uint8_t> row) {
            ASSERT_EQ(row.size(), 37u * 4u);
            EXPECT_TRUE(std::equal(row.begin(), row.end(), whole.pixels.begin() + std::ptrdiff_t(y) * 37 * 4))
                << c.what << ", row " << y;
            order.push_back(y);
        });
        ASSERT_EQ(order.size(), 11u) << c.what;
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i], (c.descriptor & 0x20) ? std::int32_t(i) : std::int32_t(10 - i)) << c.what;
    }
    // Refused before any row, with decodeTga's message.
    auto cut = orderedTga(37, 11, 0x20, false);
    // The missing byte belongs to the last stored row, so a length check made row by row would let
    // ten rows through before throwing.
    cut.resize(cut.size() - 1);
    int rows = 0;
    EXPECT_THROW(tv::decodeTgaRows(cut, [&](std::int32_t, std::span<const std::uint8_t>) { ++rows; }), tv::FormatError);
    EXPECT_EQ(rows, 0);
}

TEST(PreviewScale, RowByRowInAnyOrderMatchesTheWholePicture)
{
    // The unsigned products wrap and give neighbouring pixels very different bytes, so a row added
    // to the wrong place would change the result.
    const auto source = picture(53, 29, [](int x, int y) { return std::uint32_t(x * 2654435761u ^ y * 40503u); });
    // The boxes cover shrinking, the same size, a limit by width alone, the 4x limit and a single
    // pixel. As 53 and 29 are prime, shrunken pixels do not line up with whole source pixels.
    for (const tv::PreviewBox box : {tv::PreviewBox{10, 10}, {53, 29}, {40, 300}, {1000, 1000}, {1, 1}}) {
        tv::PreviewScaler scaler(source.width, source.height, box);
        // Feeds rows from 28 down to 0, the order in which a picture stored bottom row first would
        // deliver them.
        for (std::int32_t y = source.height; y-- > 0;)
            scaler.addRow(y, std::span(source.pixels).subspan(std::size_t(y) * 53 * 4, 53 * 4));
        const tv::DecodedImage rows = scaler.finish();
        const tv::DecodedImage whole = tv::scalePicture(source, box);
        EXPECT_EQ(rows.width, whole.width) << box.width << "x" << box.height;
        EXPECT_EQ(rows.height, whole.height);
        EXPECT_EQ(rows.pixels, whole.pixels) << box.width << "x" << box.height;
        // Once finished it holds nothing, and takes nothing more.
        scaler.addRow(0, std::span(source.pixels).first(53 * 4));
        EXPECT_EQ(scaler.finish().width, 0);
    }
    // Beyond the decoders' limits nothing is made, whatever the box.
    tv::PreviewScaler huge(tv::kMaxBmpSide + 1, 2, {100, 100});
    EXPECT_FALSE(huge.wants(0));
    EXPECT_TRUE(huge.finish().pixels.empty());
}

// A bundle of one entry, opened as the window opens it.
struct OneEntryBundle {
    // Declared before `bundle`, so it exists when the constructor writes the file, and is
    // destroyed after the bundle that has the file open.
    tvtest::TempDir dir;
    tv::OpenBundle bundle;
    explicit OneEntryBundle(const std::string &name, const Bytes &bytes)
    {
        tvtest::BundleBuilder b;
        b.add(name, bytes);
        bundle.open(dir.write("one.lab", b.bytes()));
    }
    // The reference points into the open bundle; copy the entry if it has to outlive a close.
    const tv::BundleEntry &entry() const { return bundle.entries().at(0); }
};

TEST(PreviewPicture, LargeTgaGoesStraightToTheShownPicture)
{
    const auto tga = orderedTga(300, 200, 0x00, true);
    OneEntryBundle one("big.tga", tga);
    tv::PreviewRequest request;
    request.box = {60, 60};
    const tv::EntryPreview preview = tv::makePreview(one.bundle.file(), one.entry(), request);
    ASSERT_EQ(preview.kind, tv::PreviewKind::Picture) << preview.description;
    EXPECT_EQ(preview.description, "TGA 300x200, 32-bit");
    EXPECT_EQ(preview.source.width, 300);
    EXPECT_TRUE(preview.transparent);
    // The long way round, decoding everything and then scaling, is the reference. 300 x 200 in a
    // 60 x 60 box gives 60 x 40.
    const tv::DecodedImage expected = tv::scalePicture(tv::decodeTga(tga), request.box);
    EXPECT_EQ(preview.picture.width, 60);
    EXPECT_EQ(preview.picture.height, 40);
    EXPECT_EQ(preview.picture.pixels, expected.pixels);
}

TEST(PreviewPicture, ANewerRequestAbandonsTheDecodeWithinAFewRows)
{
    // Checkpoints come between the pieces read and every few rows decoded,
    // so a request is given up long before a large picture is done.
    for (const bool runLength : {false, true}) {
        const auto tga = orderedTga(64, 2000, 0x20, runLength);
        OneEntryBundle one("big.tga", tga);
        // A first run that is never cancelled counts the checkpoints. The later runs rely on the
        // same request passing the same number of them, or the last cancel point would not be
        // reached.
        int calls = 0;
        tv::PreviewRequest request;
        request.box = {50, 50};
        request.checkpoint = [&] { ++calls; };
        (void)tv::makePreview(one.bundle.file(), one.entry(), request);
        const int all = calls;
        // 2000 / 64 is 31, so checkpoints must come more often than about once in 64 rows.
        EXPECT_GT(all, 2000 / 64) << runLength;
        for (const int cancelAt : {1, all / 2, all}) {
            calls = 0;
            request.checkpoint = [&] {
                if (++calls == cancelAt)
                    throw tv::PreviewCancelled{};
            };
            EXPECT_THROW((void)tv::makePreview(one.bundle.file(), one.entry(), request), tv::PreviewCancelled)
                << runLength << " " << cancelAt;
            // The counter stops at the throwing call, which shows that no checkpoint ran after the
            // cancel.
            EXPECT_EQ(calls, cancelAt);
        }
    }
}

TEST(PreviewPicture, ReadsTheFileTheBundleHasOpenEvenAfterItIsClosed)
{
    // A reader on another thread holds the window's file, not its path: a
    // bundle written over the path later is not what it reads, and the
    // window closing or opening another bundle leaves its file readable.
    OneEntryBundle one("a.tga", orderedTga(8, 4, 0x20, false));
    const auto held = one.bundle.sharedFile();
    // A copy, because the entry's offset and size belong to the held file and must stay usable
    // with it after the bundle closes and opens the other one.
    const tv::BundleEntry entry = one.entry();
    tvtest::BundleBuilder other;
    other.add("a.tga", orderedTga(6, 3, 0x20, false));
    const std::string path = one.bundle.path();
    const std::string replaced = one.dir.write("replacement.lab", other.bytes());
    // Both files are in the same folder, so this puts the new one at the old path in one step. On
    // POSIX systems the old contents stay readable through a handle already open. The different
    // picture sizes, 8 x 4 and 6 x 3, tell which file a preview came from.
    ASSERT_EQ(std::rename(replaced.c_str(), path.c_str()), 0);
    EXPECT_EQ(tv::makePreview(*held, entry, {}).description, "TGA 8x4, 32-bit");
    EXPECT_EQ(tv::makePreview(one.bundle.file(), entry, {}).description, "TGA 8x4, 32-bit");
    one.bundle.close();
    EXPECT_EQ(tv::makePreview(*held, entry, {}).description, "TGA 8x4, 32-bit");
    one.bundle.open(path);
    EXPECT_EQ(tv::makePreview(*one.bundle.sharedFile(), one.entry(), {}).description, "TGA 6x3, 32-bit");
    EXPECT_EQ(tv::makePreview(*held, entry, {}).description, "TGA 8x4, 32-bit");
}

TEST(PreviewDump, LinesOfSixteenBytesWithTheirText)
{
    Bytes bytes;
    for (int i = 0; i < 20; ++i)
        bytes.push_back(std::uint8_t(i == 0 ? 'L' : 0x3E + i));
    // Two bytes without a printable character, which the text column must show as dots. The rest
    // run from 0x3E + 3, 'A', to 0x3E + 19, 'Q', and the short second line is padded so that its
    // text stays in column.
    bytes[1] = 0x00, bytes[2] = 0xFF;
    EXPECT_EQ(tv::hexDump(bytes), "00000000  4C 00 FF 41 42 43 44 45  46 47 48 49 4A 4B 4C 4D  L..ABCDEFGHIJKLM\n"
                                  "00000010  4E 4F 50 51                                       NOPQ\n");
    EXPECT_EQ(tv::hexDump({}), "");
}

TEST(PreviewDump, StopsAtItsLimit)
{
    const Bytes bytes(2000, 'x');
    const std::string dump = tv::hexDump(bytes);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 512 / 16);
    EXPECT_EQ(dump.substr(dump.rfind('\n', dump.size() - 2) + 1, 8), "000001F0");
    // A limit that is not a multiple of 16 still shows its odd byte, on a second line.
    const std::string short17 = tv::hexDump(bytes, 17);
    EXPECT_EQ(std::count(short17.begin(), short17.end(), '\n'), 2);
}

TEST(PreviewText, FirstLinesOfAnyLineEnd)
{
    const std::string text = "one\r\ntwo\nthree\rfour";
    const Bytes bytes(text.begin(), text.end());
    // The carriage return and line feed after "one" count as one line end; taken as two, they
    // would put an empty line second.
    EXPECT_EQ(tv::firstLines(bytes, 2), u"one\ntwo\n");
    // Asking for more lines than there are is fine, and "four" gains the line end it lacks.
    EXPECT_EQ(tv::firstLines(bytes, 10), u"one\ntwo\nthree\nfour\n");
    // Byte 0x1B becomes the visible symbol for escape, and 0x80 the euro sign, as in Windows-1252.
    EXPECT_EQ(tv::firstLines(Bytes{'a', 0x1B, 0x80}, 1), u"a\u241B\u20AC\n");
}

TEST(PreviewSound, PeaksOfEachStretch)
{
    const std::vector<float> samples{0.0f, 0.5f, -0.25f, 1.0f, -1.0f, 0.1f};
    // Six samples in three stretches make pairs: (0, 0.5), (-0.25, 1) and (-1, 0.1).
    const auto peaks = tv::waveformPeaks(samples, 3);
    ASSERT_EQ(peaks.size(), 3u);
    EXPECT_FLOAT_EQ(peaks[0].low, 0.0f);
    EXPECT_FLOAT_EQ(peaks[0].high, 0.5f);
    EXPECT_FLOAT_EQ(peaks[1].low, -0.25f);
    EXPECT_FLOAT_EQ(peaks[1].high, 1.0f);
    EXPECT_FLOAT_EQ(peaks[2].low, -1.0f);
    EXPECT_FLOAT_EQ(peaks[2].high, 0.1f);
    // With more stretches asked for than samples, each sample gets its own, so 100 becomes 6.
    EXPECT_EQ(tv::waveformPeaks(samples, 100).size(), samples.size());
    EXPECT_TRUE(tv::waveformPeaks({}, 10).empty());
}

TEST(PreviewKind, FollowsTheDoubleClickAction)
{
    // The last extension decides, in either case and behind a folder: "x.txt.old" goes by "old"
    // and falls to the dump, as "lua" does.
    EXPECT_EQ(tv::previewKindOf("a\\b.tga"), tv::PreviewKind::Picture);
    EXPECT_EQ(tv::previewKindOf("A.BMP"), tv::PreviewKind::Picture);
    EXPECT_EQ(tv::previewKindOf("x.til"), tv::PreviewKind::Picture);
    EXPECT_EQ(tv::previewKindOf("x.laf"), tv::PreviewKind::Picture);
    EXPECT_EQ(tv::previewKindOf("x.tab"), tv::PreviewKind::Text);
    EXPECT_EQ(tv::previewKindOf("x.sur"), tv::PreviewKind::Text);
    EXPECT_EQ(tv::previewKindOf("readme.txt"), tv::PreviewKind::Text);
    EXPECT_EQ(tv::previewKindOf("x.aif"), tv::PreviewKind::Sound);
    EXPECT_EQ(tv::previewKindOf("x.lua"), tv::PreviewKind::Dump);
    EXPECT_EQ(tv::previewKindOf("x.txt.old"), tv::PreviewKind::Dump);
}

} // namespace
