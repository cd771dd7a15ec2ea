// Qt's BMP reader as an independent judge of our writer: what
// WriteBMP32ToStream produces must be a real BMP file for a reader that is
// not ours. (The image window decodes bitmaps with tv::decodeBmp, whose
// variants and refusals are tested in tests/core/bitmap_decoder_test.cpp.)
#include "BMPTools.h"

#include <QImage>
#include <QTest>

#include <cstdint>
#include <vector>

class BmpReadbackTest : public QObject {
    Q_OBJECT

private slots:
    void writerOutputReadsBack_data();
    void writerOutputReadsBack();
    void headerOnlyPicture();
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
            p[0] = std::uint8_t(x * 7 + y); // blue
            p[1] = std::uint8_t(y * 13); // green
            p[2] = std::uint8_t(x * 3 + 100); // red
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
// turn into a picture; tv::decodeBmp reads it as an empty 320 x 0 picture.
void BmpReadbackTest::headerOnlyPicture()
{
    tv::BmpStream s;
    tv::WriteBMP32ToStream(s, {}, 320, 0);
    QImage img;
    const bool loaded = img.loadFromData(reinterpret_cast<const uchar *>(s.data()), int(s.size()), "BMP");
    QVERIFY(!loaded);
    QVERIFY(img.isNull());
}

QTEST_GUILESS_MAIN(BmpReadbackTest)
#include "bmp_readback_test.moc"
