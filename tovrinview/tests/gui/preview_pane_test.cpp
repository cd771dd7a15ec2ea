// The preview pane under the "File info" and "Actions" boxes: each kind of
// entry shows its kind of preview, read through the pane's accessible
// description and the shown picture's size; a quick walk through the list
// ends on the newest entry; a damaged entry shows its message and no
// dialog; and the window's other controls keep their places.
#include "BmpBuilder.h"
#include "EntryList.h"
#include "GuiFixture.h"
#include "MainWindowParts.h"
#include "PreviewPane.h"
#include "SmallPictures.h"
#include "TgaDecoder.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <cstdio>

using tvtest::BundleBuilder;
using tvtest::Bytes;

Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

namespace {

// A 16-bit mono AIFF of `frames` samples at `rate`, a rising ramp.
Bytes aiff(std::uint32_t rate, std::uint32_t frames)
{
    auto be32 = [](Bytes &b, std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(std::uint8_t(v >> s));
    };
    auto be16 = [](Bytes &b, std::uint16_t v) {
        b.push_back(std::uint8_t(v >> 8));
        b.push_back(std::uint8_t(v));
    };
    Bytes comm;
    be16(comm, 1);
    be32(comm, frames);
    be16(comm, 16);
    // The rate as an 80-bit extended number: exponent, then the mantissa
    // with its leading one at the top.
    int exponent = 0;
    while ((rate >> (exponent + 1)) != 0)
        ++exponent;
    be16(comm, std::uint16_t(16383 + exponent));
    be32(comm, rate << (31 - exponent));
    be32(comm, 0);
    Bytes ssnd;
    be32(ssnd, 0);
    be32(ssnd, 0);
    for (std::uint32_t i = 0; i < frames; ++i)
        be16(ssnd, std::uint16_t(std::int16_t(-30000 + std::int32_t(60000 * i / frames))));
    Bytes out{'F', 'O', 'R', 'M'};
    be32(out, std::uint32_t(4 + 8 + comm.size() + 8 + ssnd.size()));
    out.insert(out.end(), {'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M'});
    be32(out, std::uint32_t(comm.size()));
    out.insert(out.end(), comm.begin(), comm.end());
    out.insert(out.end(), {'S', 'S', 'N', 'D'});
    be32(out, std::uint32_t(ssnd.size()));
    out.insert(out.end(), ssnd.begin(), ssnd.end());
    return out;
}

QString decoderMessage(const Bytes &tga)
{
    try {
        tv::decodeTga(tga);
    } catch (const std::exception &e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

} // namespace

class PreviewPaneTest : public QObject, public tvtest::GuiFixture<TMainForm> {
    Q_OBJECT

    QLabel *picture() const
    {
        return tvtest::previewPane(*form)->findChild<QLabel *>(QStringLiteral("PreviewPicture"));
    }
    QPlainTextEdit *text() const
    {
        return tvtest::previewPane(*form)->findChild<QPlainTextEdit *>(QStringLiteral("PreviewText"));
    }

    void select(int row)
    {
        tvtest::entryList(*form)->setCurrentRow(row);
        QTRY_VERIFY(tvtest::previewPane(*form)->isShowingNewest());
    }

private slots:
    void init()
    {
        setUpWindow();
        form->resize(800, 600);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    void cleanup() { tearDownWindow(); }

    void eachKindShowsItsPreview_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<QString>("description");
        // The shown picture's size; 0 x 0 when it is fitted to the pane as far
        // as its aspect allows; invalid when no picture is shown.
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<bool>("textShown");

        const Bytes ramp = tvtest::smallTga(8, 4, 24);
        QTest::newRow("small TGA, enlarged 4 times")
            << QByteArray("a\\small.tga") << ramp << "TGA 8x4, 24-bit" << QSize(32, 16) << false;
        QTest::newRow("packed 32-bit TGA") << QByteArray("a\\packed.tga") << tvtest::gzipped(tvtest::smallTga(6, 3, 32))
                                           << "TGA 6x3, 32-bit" << QSize(24, 12) << false;
        QTest::newRow("large TGA, fitted") << QByteArray("a\\wide.tga") << tvtest::smallTga(2000, 500, 24)
                                           << "TGA 2000x500, 24-bit" << QSize(0, 0) << false;
        QTest::newRow("bitmap") << QByteArray("b\\stripes.bmp") << bmptest::build(bmptest::indexed(40, 8, 4))
                                << "BMP 3x2, 8-bit" << QSize(12, 8) << false;
        QTest::newRow("bitmap, core header") << QByteArray("b\\old.bmp") << bmptest::build(bmptest::indexed(12, 4, 16))
                                             << "BMP 3x2, 4-bit" << QSize(12, 8) << false;
        QTest::newRow("tile screen") << QByteArray("s\\title.til") << tvtest::tileData(6) << "Tile screen 640x480"
                                     << QSize(0, 0) << false;
        QTest::newRow("font") << QByteArray("f\\menu.laf") << tvtest::smallLaf() << QString() << QSize(0, 0) << false;
        QTest::newRow("text table") << QByteArray("t\\words.tab") << tvtest::bytesOf("one\r\ntwo\r\nthree\r\n")
                                    << "Text, 3 lines" << QSize() << true;
        QTest::newRow("sound") << QByteArray("v\\hello.aif") << aiff(8000, 4000)
                               << "Sound, 1 channel, 8000 Hz, 16-bit, 0.50 s" << QSize(0, 0) << false;
        QTest::newRow("other, dumped") << QByteArray("x\\script.lua") << Bytes(600, 'A')
                                       << "Bytes, the first 512 of 600 bytes" << QSize() << true;
        QTest::newRow("short, dumped whole")
            << QByteArray("x\\short.lua") << Bytes(20, 0) << "Bytes, all 20 bytes" << QSize() << true;
    }
    void eachKindShowsItsPreview()
    {
        QFETCH(QByteArray, name);
        QFETCH(Bytes, bytes);
        QFETCH(QString, description);
        QFETCH(QSize, shown);
        QFETCH(bool, textShown);
        BundleBuilder b;
        b.add("first.lua", "x").add(name.toStdString(), bytes);
        openBundle(*form, b);
        select(1);

        QCOMPARE(tvtest::previewPane(*form)->accessibleName(), QStringLiteral("Preview"));
        const QString said = tvtest::previewPane(*form)->accessibleDescription();
        if (description.isEmpty())
            QVERIFY2(said.startsWith(QStringLiteral("Font sheet ")), qPrintable(said));
        else
            QCOMPARE(said, description);
        QCOMPARE(tvtest::previewPane(*form)->findChild<QLabel *>(QStringLiteral("PreviewCaption"))->text(), said);
        QCOMPARE(text()->isVisible(), textShown);
        QCOMPARE(picture()->isVisible(), shown.isValid());
        if (textShown)
            QVERIFY(!text()->toPlainText().isEmpty());
        if (!shown.isValid())
            return;
        const QSize pixmap = picture()->pixmap().size();
        if (shown.width() > 0) {
            QCOMPARE(pixmap, shown);
            return;
        }
        // Fitted: inside the pane.
        const QSize room = picture()->size();
        QVERIFY2(!pixmap.isEmpty() && pixmap.width() <= room.width() && pixmap.height() <= room.height(),
                 qPrintable(said));
    }

    void hiddenPaneDecodesOnceShown()
    {
        BundleBuilder b;
        b.add("a.tga", tvtest::smallTga(8, 4, 24));
        tvtest::previewPane(*form)->hide();
        openBundle(*form, b);
        tvtest::entryList(*form)->setCurrentRow(0);
        QTest::qWait(50);
        QCOMPARE(tvtest::previewPane(*form)->accessibleDescription(), QString());
        tvtest::previewPane(*form)->show();
        QTRY_COMPARE(tvtest::previewPane(*form)->accessibleDescription(), QStringLiteral("TGA 8x4, 24-bit"));
    }

    void pictureKeepsItsAspect()
    {
        BundleBuilder b;
        b.add("a.tga", tvtest::smallTga(2000, 500, 24));
        openBundle(*form, b);
        select(0);
        const QSize pixmap = picture()->pixmap().size();
        QVERIFY(pixmap.width() > 100);
        QVERIFY(std::abs(double(pixmap.width()) / pixmap.height() - 4.0) < 0.05);
    }

    void damagedEntryShowsItsMessageAndNoDialog_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<QString>("message");
        Bytes cut = tvtest::smallTga(64, 64, 24);
        cut.resize(cut.size() / 2);
        QTest::newRow("TGA cut short") << QByteArray("bad.tga") << cut << decoderMessage(cut);
        QTest::newRow("TGA of no size") << QByteArray("empty.tga") << Bytes{}
                                        << "Hmm..the filesize is lesser than or equal to 0. That's is odd.";
    }
    void damagedEntryShowsItsMessageAndNoDialog()
    {
        QFETCH(QByteArray, name);
        QFETCH(Bytes, bytes);
        QFETCH(QString, message);
        QVERIFY(!message.isEmpty());
        BundleBuilder b;
        b.add("first.lua", "x").add(name.toStdString(), bytes);
        openBundle(*form, b);
        const std::size_t dialogsBefore = dialogs->calls.size();
        select(1);
        QCOMPARE(tvtest::previewPane(*form)->accessibleDescription(), message);
        QVERIFY(!picture()->isVisible());
        QCOMPARE(dialogs->calls.size(), dialogsBefore);
    }

    void entryPastTheEndOfTheBundleShowsItsMessage()
    {
        BundleBuilder b;
        b.add("first.lua", "x").add("gone.tga", tvtest::smallTga(4, 4, 24));
        b.last().size = 1 << 20;
        openBundle(*form, b);
        const std::size_t dialogsBefore = dialogs->calls.size();
        select(1);
        QVERIFY(!tvtest::previewPane(*form)->accessibleDescription().isEmpty());
        QVERIFY(!tvtest::previewPane(*form)->accessibleDescription().startsWith(QStringLiteral("TGA")));
        QCOMPARE(dialogs->calls.size(), dialogsBefore);
    }

    void quickWalkEndsOnTheNewestEntry()
    {
        // Pictures of sizes of their own, large enough to take a while each.
        BundleBuilder b;
        constexpr int kEntries = 24;
        for (int i = 0; i < kEntries; ++i)
            b.add("p" + std::to_string(i) + ".tga", tvtest::smallTga(700 + i, 300, 24));
        openBundle(*form, b);
        tvtest::entryList(*form)->setFocus();
        tvtest::entryList(*form)->setCurrentRow(0);
        for (int i = 1; i < kEntries; ++i) {
            QTest::keyClick(tvtest::entryList(*form), Qt::Key_Down);
            QTest::qWait(2);
        }
        QCOMPARE(tvtest::entryList(*form)->currentRow(), kEntries - 1);
        QTRY_VERIFY(tvtest::previewPane(*form)->isShowingNewest());
        QCOMPARE(tvtest::previewPane(*form)->accessibleDescription(),
                 QStringLiteral("TGA %1x300, 24-bit").arg(700 + kEntries - 1));
        // Stepping back to a kept preview shows it at once.
        QTest::keyClick(tvtest::entryList(*form), Qt::Key_Up);
        QTest::keyClick(tvtest::entryList(*form), Qt::Key_Down);
        QVERIFY(tvtest::previewPane(*form)->isShowingNewest());
        QCOMPARE(tvtest::previewPane(*form)->accessibleDescription(),
                 QStringLiteral("TGA %1x300, 24-bit").arg(700 + kEntries - 1));
    }

    void replacedEntryShowsItsNewPicture()
    {
        BundleBuilder b;
        b.add("first.lua", "x").add("a.tga", tvtest::smallTga(8, 4, 24));
        openBundle(*form, b);
        select(1);
        QCOMPARE(tvtest::previewPane(*form)->accessibleDescription(), QStringLiteral("TGA 8x4, 24-bit"));
        const QString file = write("new.tga", tvtest::smallTga(6, 3, 32));
        dialogs->answer(file);
        dialogs->answer(QStringLiteral("yes"));
        tvtest::replaceAction(*form)->trigger();
        QCOMPARE(form->selectedRow(), 1);
        QTRY_VERIFY(tvtest::previewPane(*form)->isShowingNewest());
        QCOMPARE(tvtest::previewPane(*form)->accessibleDescription(), QStringLiteral("TGA 6x3, 32-bit"));
        QCOMPARE(picture()->pixmap().size(), QSize(24, 12));
    }

    void bundleChangedOnDiskShowsWhatTheWindowReads()
    {
        // The pane reads the file the window has open, as the window's own
        // actions do: a bundle written over the path in the meantime is not
        // it, and bytes changed inside the open file are.
        BundleBuilder b;
        b.add("a.tga", tvtest::smallTga(8, 4, 24)).add("b.tga", tvtest::smallTga(5, 5, 24));
        openBundle(*form, b);
        const std::string path = dir->file("test.lab").string();
        BundleBuilder other;
        other.add("a.tga", tvtest::smallTga(7, 2, 24)).add("b.tga", tvtest::smallTga(9, 9, 24));
        const std::string replacement = dir->write("other.lab", other.bytes());
        QCOMPARE(std::rename(replacement.c_str(), path.c_str()), 0);
        select(1);
        QCOMPARE(tvtest::previewPane(*form)->accessibleDescription(), QStringLiteral("TGA 5x5, 24-bit"));

        // Written in place: the window's next read and the pane both see
        // the new width of the first entry, though its old preview is kept.
        form->openBundle(QString::fromStdString(path));
        QVERIFY(form->document().isComplete());
        QTRY_VERIFY(tvtest::previewPane(*form)->isShowingNewest());
        QCOMPARE(tvtest::previewPane(*form)->accessibleDescription(), QStringLiteral("TGA 7x2, 24-bit"));
        select(1);
        {
            QFile inPlace(QString::fromStdString(path));
            QVERIFY(inPlace.open(QIODevice::ReadWrite));
            const qint64 at = form->document().entries().at(0).record.Offset + 12;
            QVERIFY(inPlace.seek(at));
            QCOMPARE(inPlace.write("\x03\x00", 2), qint64(2));
        }
        select(0);
        const tv::DecodedImage windowReads =
            tv::decodeTga(form->document().bundle().readEntry(form->document().entries().at(0).record));
        QCOMPARE(windowReads.width, 3);
        QCOMPARE(tvtest::previewPane(*form)->accessibleDescription(), QStringLiteral("TGA 3x2, 24-bit"));
    }

    void otherControlsKeepTheirPlaces()
    {
        auto places = [this] {
            QList<QRect> out;
            // The action button's caption, and so its width, follows the entry.
            for (QWidget *w : std::initializer_list<QWidget *>{tvtest::entryFilter(*form), tvtest::entryList(*form),
                                                               tvtest::fileInfoBox(*form), tvtest::actionsBox(*form)})
                out << QRect(w->mapTo(form.get(), QPoint()), w->size());
            return out;
        };
        const QList<QRect> before = places();
        // The boxes stand at their own height at the top; the pane takes the rest.
        QCOMPARE(tvtest::fileInfoBox(*form)->height(), tvtest::fileInfoBox(*form)->sizeHint().height());
        QCOMPARE(tvtest::actionsBox(*form)->height(), tvtest::actionsBox(*form)->sizeHint().height());
        QVERIFY(tvtest::previewPane(*form)->geometry().top() > tvtest::actionsBox(*form)->geometry().bottom());

        BundleBuilder b;
        b.add("big.tga", tvtest::smallTga(1500, 1500, 24)).add("t.tab", "a\r\nlong line of text\r\n");
        openBundle(*form, b);
        for (int row : {0, 1}) {
            select(row);
            QCoreApplication::processEvents();
            QCOMPARE(places(), before);
        }
        // Grown, the window gives the room to the pane, not to the boxes.
        const int paneHeight = tvtest::previewPane(*form)->height();
        form->resize(form->width(), form->height() + 200);
        QTRY_COMPARE(tvtest::previewPane(*form)->height(), paneHeight + 200);
        QCOMPARE(tvtest::fileInfoBox(*form)->height(), before[2].height());
        QCOMPARE(tvtest::actionsBox(*form)->height(), before[3].height());
        QCOMPARE(form->minimumSizeHint().height() < 400, true);
    }
};

QTEST_MAIN(PreviewPaneTest)
#include "preview_pane_test.moc"
