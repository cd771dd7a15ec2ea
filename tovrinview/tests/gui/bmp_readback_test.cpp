// The picture loader behind the image window is Qt's BMP reader. These
// tests prove that it reads what our writer produces and every BMP variant
// that game bitmaps may use, and that it refuses what is no bitmap.
#include "BMPTools.h"

#include <QImage>
#include <QTest>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Colours whose channels are 0 or 255 survive any bit depth unchanged.
constexpr QRgb kColours[8] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
constexpr uint kAny = 0xFFFFFFFFu; // a pixel the file leaves undefined

enum : std::uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

void put16(QByteArray &b, std::uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
void put32(QByteArray &b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
void set16(QByteArray &b, int at, std::uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
void set32(QByteArray &b, int at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// One BMP file to build. Pixel rows come either from `indices` (encoded at
// `bits`) or, for run-length files, from `rle` as it stands.
struct Bmp {
    std::uint32_t headerSize = 40;
    int width = 3;
    int height = 2; // negative: rows stored top row first
    std::uint16_t planes = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = BI_RGB;
    int paletteSize = 0;                 // entries of kColours written as the colour table
    std::vector<std::uint32_t> masks;    // red, green, blue (, alpha)
    std::vector<int> indices;            // kColours index per pixel, top row first
    QByteArray rle;                      // pixel data of a run-length file
};

int stride(int width, int bits) { return (width * bits + 31) / 32 * 4; }

std::uint32_t packMasked(QRgb c, const std::vector<std::uint32_t> &masks)
{
    // With channels of 0 or 255 a channel is either its whole mask or nothing.
    std::uint32_t v = 0;
    if (qRed(c))
        v |= masks[0];
    if (qGreen(c))
        v |= masks[1];
    if (qBlue(c))
        v |= masks[2];
    if (masks.size() > 3)
        v |= masks[3];
    return v;
}

QByteArray encodeRows(const Bmp &b)
{
    const int w = b.width, h = std::abs(b.height);
    const int rowBytes = stride(w, b.bits);
    QByteArray out;
    for (int i = 0; i < h; ++i) {
        const int y = b.height < 0 ? i : h - 1 - i; // picture row stored at position i
        QByteArray row(rowBytes, '\0');
        for (int x = 0; x < w; ++x) {
            const int idx = b.indices[std::size_t(y * w + x)];
            const QRgb c = kColours[idx];
            switch (b.bits) {
            case 1:
            case 4:
            case 8: {
                const int bitPos = x * b.bits;
                const int shift = 8 - b.bits - bitPos % 8;
                row[bitPos / 8] = char(uchar(row[bitPos / 8]) | (idx << shift));
                break;
            }
            case 16: {
                const auto masks = b.masks.empty() ? std::vector<std::uint32_t>{0x7C00, 0x03E0, 0x001F} : b.masks;
                set16(row, x * 2, std::uint16_t(packMasked(c, masks)));
                break;
            }
            case 24:
                row[x * 3] = char(qBlue(c));
                row[x * 3 + 1] = char(qGreen(c));
                row[x * 3 + 2] = char(qRed(c));
                break;
            case 32:
                if (b.masks.empty()) {
                    row[x * 4] = char(qBlue(c));
                    row[x * 4 + 1] = char(qGreen(c));
                    row[x * 4 + 2] = char(qRed(c));
                    row[x * 4 + 3] = char(0xFF);
                } else {
                    set32(row, x * 4, packMasked(c, b.masks));
                }
                break;
            }
        }
        out += row;
    }
    return out;
}

QByteArray build(const Bmp &b)
{
    const bool core = b.headerSize == 12;
    QByteArray info;
    put32(info, b.headerSize);
    if (core) {
        put16(info, std::uint16_t(b.width));
        put16(info, std::uint16_t(b.height));
        put16(info, b.planes);
        put16(info, b.bits);
    } else {
        put32(info, std::uint32_t(b.width));
        put32(info, std::uint32_t(b.height));
        put16(info, b.planes);
        put16(info, b.bits);
        put32(info, b.compression);
        put32(info, b.rle.isEmpty() ? 0 : std::uint32_t(b.rle.size()));
        put32(info, 2835);
        put32(info, 2835);
        const bool shortTable = b.paletteSize > 0 && b.bits <= 8 && b.paletteSize < (1 << b.bits);
        put32(info, shortTable ? std::uint32_t(b.paletteSize) : 0);
        put32(info, 0);
        info.resize(qsizetype(b.headerSize), '\0');
        // Later header versions carry the masks inside the header.
        for (std::size_t i = 0; i < b.masks.size() && 40 + 4 * (i + 1) <= b.headerSize; ++i)
            set32(info, int(40 + 4 * i), b.masks[i]);
        if (b.headerSize >= 108)
            set32(info, 56, 0x73524742); // colour space "sRGB"
    }
    QByteArray extra;
    if (b.headerSize == 40 && b.compression == BI_BITFIELDS)
        for (std::size_t i = 0; i < 3; ++i)
            put32(extra, b.masks.at(i));
    for (int i = 0; i < b.paletteSize; ++i) {
        const QRgb c = kColours[i % 8];
        extra.append(char(qBlue(c)));
        extra.append(char(qGreen(c)));
        extra.append(char(qRed(c)));
        if (!core)
            extra.append('\0');
    }
    const QByteArray pixels = b.rle.isEmpty() ? encodeRows(b) : b.rle;

    QByteArray file("BM");
    const std::uint32_t offBits = std::uint32_t(14 + info.size() + extra.size());
    put32(file, offBits + std::uint32_t(pixels.size()));
    put32(file, 0);
    put32(file, offBits);
    return file + info + extra + pixels;
}

// A 3 x 2 picture using `colours` different colours.
std::vector<int> picture(int colours) { return {1 % colours, 2 % colours, 3 % colours, 4 % colours, 0, 5 % colours}; }

QList<uint> expected(const std::vector<int> &indices)
{
    QList<uint> out;
    for (int i : indices)
        out.append(kColours[i] & 0xFFFFFF);
    return out;
}

Bmp indexed(std::uint32_t headerSize, std::uint16_t bits, int colours)
{
    Bmp b;
    b.headerSize = headerSize;
    b.bits = bits;
    // A core header has no count of colours: its table is always full.
    b.paletteSize = headerSize == 12 ? 1 << bits : colours;
    b.indices = picture(colours);
    return b;
}

Bmp direct(std::uint32_t headerSize, std::uint16_t bits, std::uint32_t compression = BI_RGB,
           std::vector<std::uint32_t> masks = {})
{
    Bmp b;
    b.headerSize = headerSize;
    b.bits = bits;
    b.compression = compression;
    b.masks = std::move(masks);
    b.indices = picture(8);
    return b;
}

Bmp topDown(Bmp b)
{
    b.height = -b.height;
    return b;
}

const std::vector<std::uint32_t> k565 = {0xF800, 0x07E0, 0x001F};
const std::vector<std::uint32_t> k555 = {0x7C00, 0x03E0, 0x001F};
const std::vector<std::uint32_t> kBGRA = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
const std::vector<std::uint32_t> kRGBA = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};

// 6 x 3, indices 0-3 (black, red, green, blue), with runs, an absolute run,
// a delta that skips two pixels, ends of lines and the end of the bitmap.
Bmp rle8()
{
    Bmp b;
    b.width = 6;
    b.height = 3;
    b.bits = 8;
    b.compression = BI_RLE8;
    b.paletteSize = 4;
    const char data[] = {
        3, 1, 0, 3, 2, 3, 2, 0, 0, 0,  // bottom row: 1 1 1 2 3 2
        0, 2, 2, 0, 4, 3, 0, 0,        // middle row: skip 2, then 3 3 3 3
        6, 2, 0, 1,                    // top row: 2 x 6, end of bitmap
    };
    b.rle = QByteArray(data, sizeof data);
    return b;
}
QList<uint> rle8Pixels()
{
    QList<uint> p = expected({2, 2, 2, 2, 2, 2, 0, 0, 3, 3, 3, 3, 1, 1, 1, 2, 3, 2});
    p[6] = p[7] = kAny;
    return p;
}

// 7 x 2 at 4 bits: an alternating run, an absolute run of three, end of line.
Bmp rle4()
{
    Bmp b;
    b.width = 7;
    b.height = 2;
    b.bits = 4;
    b.compression = BI_RLE4;
    b.paletteSize = 4;
    const char data[] = {
        4, 0x12, 0, 3, 0x33, 0x30, 0, 0, // bottom row: 1 2 1 2 3 3 3
        7, 0x30, 0, 1,                   // top row: 3 0 3 0 3 0 3, end of bitmap
    };
    b.rle = QByteArray(data, sizeof data);
    return b;
}

// A file built from `b` with the `len`-byte field at `at` set to `value`.
QByteArray patched(const Bmp &b, int at, std::uint32_t value, int len)
{
    QByteArray f = build(b);
    if (len == 2)
        set16(f, at, std::uint16_t(value));
    else
        set32(f, at, value);
    return f;
}

} // namespace

class BmpReadbackTest : public QObject {
    Q_OBJECT

private slots:
    void writerOutputReadsBack_data();
    void writerOutputReadsBack();
    void headerOnlyPicture();
    void acceptsVariant_data();
    void acceptsVariant();
    void refuses_data();
    void refuses();
};

void BmpReadbackTest::writerOutputReadsBack_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("3 x 2") << 3 << 2;
    QTest::newRow("width 5") << 5 << 3;
    QTest::newRow("one pixel") << 1 << 1;
    QTest::newRow("320 x 200") << 320 << 200;
}

void BmpReadbackTest::writerOutputReadsBack()
{
    QFETCH(int, width);
    QFETCH(int, height);
    // Every pixel distinct in position; the fourth byte varies too.
    std::vector<std::uint8_t> px(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t *p = &px[(std::size_t(y) * width + x) * 4];
            p[0] = std::uint8_t(x * 7 + y);     // blue
            p[1] = std::uint8_t(y * 13);        // green
            p[2] = std::uint8_t(x * 3 + 100);   // red
            p[3] = std::uint8_t(x + y);
        }
    tv::BmpStream s;
    tv::WriteBMP32ToStream(s, px, width, height);

    QImage img;
    QVERIFY(img.loadFromData(reinterpret_cast<const uchar *>(s.data()), int(s.size()), "BMP"));
    QCOMPARE(img.size(), QSize(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t *p = &px[(std::size_t(y) * width + x) * 4];
            const QRgb got = img.pixel(x, y);
            if (qRgb(p[2], p[1], p[0]) != (got | 0xFF000000u))
                QFAIL(qPrintable(QString("pixel %1,%2 is %3").arg(x).arg(y).arg(got, 8, 16)));
        }
}

// The writer's header-only file (height 0) is a valid file that Qt does not
// turn into a picture: the image window gets an empty picture from it.
void BmpReadbackTest::headerOnlyPicture()
{
    tv::BmpStream s;
    tv::WriteBMP32ToStream(s, {}, 320, 0);
    QImage img;
    const bool loaded = img.loadFromData(reinterpret_cast<const uchar *>(s.data()), int(s.size()), "BMP");
    QVERIFY(!loaded);
    QVERIFY(img.isNull());
}

void BmpReadbackTest::acceptsVariant_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<uint>>("pixels"); // top row first, 0xRRGGBB or kAny
    // 16-bit channels widen by a shift: a full 5-bit channel reads as 0xF8.
    QTest::addColumn<int>("tolerance");

    auto row = [&](const char *name, const Bmp &b) {
        QTest::newRow(name) << build(b) << QSize(b.width, std::abs(b.height)) << expected(b.indices)
                            << (b.bits == 16 ? 7 : 0);
    };
    row("core 1 bit", indexed(12, 1, 2));
    row("core 4 bit", indexed(12, 4, 8));
    row("core 8 bit", indexed(12, 8, 8));
    row("core 24 bit", direct(12, 24));
    row("info 1 bit", indexed(40, 1, 2));
    row("info 4 bit", indexed(40, 4, 8));
    row("info 4 bit full table", [] {
        Bmp b = indexed(40, 4, 8);
        b.paletteSize = 16; // colours 8-15 repeat index 0: only 0-7 are used
        return b;
    }());
    row("info 8 bit", indexed(40, 8, 8));
    row("info 8 bit short table", indexed(40, 8, 6));
    row("info 16 bit 5-5-5", direct(40, 16));
    row("info 16 bit bit fields 5-6-5", direct(40, 16, BI_BITFIELDS, k565));
    row("info 16 bit bit fields 5-5-5", direct(40, 16, BI_BITFIELDS, k555));
    row("info 24 bit", direct(40, 24));
    row("info 32 bit", direct(40, 32));
    row("info 32 bit bit fields BGR", direct(40, 32, BI_BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF}));
    row("info 32 bit bit fields RGB", direct(40, 32, BI_BITFIELDS, {0x000000FF, 0x0000FF00, 0x00FF0000}));
    row("V2 52 bytes 16 bit bit fields", direct(52, 16, BI_BITFIELDS, k565));
    row("V3 56 bytes 32 bit bit fields", direct(56, 32, BI_BITFIELDS, kRGBA));
    row("OS/2 64 bytes 24 bit", direct(64, 24));
    row("V4 108 bytes 8 bit", indexed(108, 8, 8));
    row("V4 108 bytes 16 bit bit fields", direct(108, 16, BI_BITFIELDS, k565));
    row("V4 108 bytes 32 bit bit fields", direct(108, 32, BI_BITFIELDS, kBGRA));
    row("V5 124 bytes 24 bit", direct(124, 24));
    row("V5 124 bytes 32 bit bit fields", direct(124, 32, BI_BITFIELDS, kRGBA));
    row("top-down 1 bit", topDown(indexed(40, 1, 2)));
    row("top-down 8 bit", topDown(indexed(40, 8, 8)));
    row("top-down 16 bit", topDown(direct(40, 16, BI_BITFIELDS, k565)));
    row("top-down 24 bit", topDown(direct(40, 24)));
    row("top-down 32 bit", topDown(direct(40, 32)));
    row("top-down V5 32 bit", topDown(direct(124, 32, BI_BITFIELDS, kBGRA)));
    QTest::newRow("RLE8") << build(rle8()) << QSize(6, 3) << rle8Pixels() << 0;
    QTest::newRow("RLE4") << build(rle4()) << QSize(7, 2)
                          << expected({3, 0, 3, 0, 3, 0, 3, 1, 2, 1, 2, 3, 3, 3}) << 0;
}

void BmpReadbackTest::acceptsVariant()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, size);
    QFETCH(QList<uint>, pixels);
    QFETCH(int, tolerance);
    QEXPECT_FAIL("V2 52 bytes 16 bit bit fields", "Qt 6.4 reads only 40, 64, 108 and 124-byte information headers",
                 Abort);
    QEXPECT_FAIL("V3 56 bytes 32 bit bit fields", "Qt 6.4 reads only 40, 64, 108 and 124-byte information headers",
                 Abort);
    QImage img;
    QVERIFY(img.loadFromData(file, "BMP"));
    QCOMPARE(img.size(), size);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const uint want = pixels[y * size.width() + x];
            const QRgb got = img.pixel(x, y);
            const auto near = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
            if (want != kAny && !(near(qRed(got), qRed(want)) && near(qGreen(got), qGreen(want)) &&
                                  near(qBlue(got), qBlue(want))))
                QFAIL(qPrintable(QString("pixel %1,%2 is %3, want %4").arg(x).arg(y).arg(got & 0xFFFFFF, 6, 16, QChar('0'))
                                     .arg(want, 6, 16, QChar('0'))));
        }
}

void BmpReadbackTest::refuses_data()
{
    QTest::addColumn<QByteArray>("file");
    const Bmp good = direct(40, 24);
    const QByteArray ok = build(good);

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no BM") << QByteArray("XX") + ok.mid(2);
    QTest::newRow("BA signature") << QByteArray("BA") + ok.mid(2);
    QTest::newRow("file header only") << ok.left(14);
    QTest::newRow("info header cut") << ok.left(30);
    QTest::newRow("header size 20") << patched(good, 14, 20, 4);
    QTest::newRow("header size 0") << patched(good, 14, 0, 4);
    QTest::newRow("bits 7") << patched(good, 28, 7, 2);
    QTest::newRow("bits 0") << patched(good, 28, 0, 2);
    QTest::newRow("bits 2") << [] {
        Bmp b = indexed(40, 1, 2);
        b.bits = 2;
        return build(b);
    }();
    QTest::newRow("planes 2") << patched(good, 26, 2, 2);
    QTest::newRow("planes 0") << patched(good, 26, 0, 2);
    QTest::newRow("RLE8 at 24 bit") << patched(good, 30, BI_RLE8, 4);
    QTest::newRow("RLE4 at 8 bit") << patched(indexed(40, 8, 8), 30, BI_RLE4, 4);
    QTest::newRow("RLE8 at 4 bit") << patched(indexed(40, 4, 8), 30, BI_RLE8, 4);
    QTest::newRow("bit fields at 24 bit") << [] {
        Bmp b = direct(40, 24, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF});
        return build(b);
    }();
    QTest::newRow("bit fields at 8 bit") << patched(indexed(40, 8, 8), 30, BI_BITFIELDS, 4);
    QTest::newRow("compression JPEG") << patched(good, 30, 4, 4);
    QTest::newRow("compression PNG") << patched(good, 30, 5, 4);
    QTest::newRow("compression 99") << patched(good, 30, 99, 4);
    // A size no real file has, in a file of a few bytes: refused without
    // allocating the picture.
    QTest::newRow("huge size") << [&] {
        QByteArray f = ok;
        set32(f, 18, 100000);
        set32(f, 22, 100000);
        return f;
    }();
    QTest::newRow("pixel rows cut short") << ok.left(ok.size() - 5);
    QTest::newRow("no pixel rows") << ok.left(14 + 40);
}

void BmpReadbackTest::refuses()
{
    QFETCH(QByteArray, file);
    QImage img;
    const bool loaded = img.loadFromData(file, "BMP");
    // Qt pads missing rows with whatever the new image's memory held.
    QEXPECT_FAIL("pixel rows cut short", "Qt 6.4 loads uncompressed files whose rows are cut short", Abort);
    QVERIFY2(!loaded, qPrintable(QString("loaded as %1 x %2").arg(img.width()).arg(img.height())));
    QVERIFY(img.isNull());
}

QTEST_GUILESS_MAIN(BmpReadbackTest)
#include "bmp_readback_test.moc"
