// The image window and the bitmap viewer: showing a ".bmp" entry modally at
// the size of its picture, centring, the keys and double clicks that close
// the window, saving the shown bytes, and the refusals that show no window.
#include "Application.h"
#include "BmpBuilder.h"
#include "BMPTools.h"
#include "BundleBuilder.h"
#include "EntryList.h"
#include "GeneralErrorHandler.h"
#include "GuiFixture.h"
#include "ImageViewer.h"
#include "MainWindowParts.h"
#include "ModalWatch.h"
#include "ScriptedDialogs.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <filesystem>
#include <functional>

using tvtest::BundleBuilder;

Q_DECLARE_METATYPE(std::vector<std::uint8_t>)
Q_DECLARE_METATYPE(std::function<void(TImageForm *)>)

namespace {

const QString kTitle = QStringLiteral("Tovrin resource viewer");
const QString kSizeMessage = QStringLiteral("Hmm..the filesize is lesser or equal to 0. That's is odd.");

// Pixel (x, y) of the test pictures: every pixel of a picture differs, so a
// flipped, shifted or stretched picture shows.
QRgb colourAt(int x, int y) { return qRgb((x * 7) & 0xFF, (y * 5) & 0xFF, (x + 3 * y) & 0xFF); }

// A 32-bit BMP of w x h pixels as the writer makes it.
std::vector<std::uint8_t> bmp32(int w, int h)
{
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = colourAt(x, y);
            pixels.insert(pixels.end(), {std::uint8_t(qBlue(c)), std::uint8_t(qGreen(c)), std::uint8_t(qRed(c)), 255});
        }
    tv::BmpStream out;
    tv::WriteBMP32ToStream(out, pixels, w, h);
    return out;
}

} // namespace

class ImageWindowTest : public QObject, protected tvtest::GuiFixture<Forms> {
    Q_OBJECT

    TMainForm *main() { return form->MainForm; }
    TImageForm *window() { return form->ImageForm; }

    void open(BundleBuilder &b)
    {
        openBundle(*main(), b);
        dialogs->reset();
    }

    // Runs `trigger`, inspecting the window while it is up modally (see whileModal).
    bool whileShown(const std::function<void()> &trigger, const std::function<void()> &inspect = {})
    {
        return tvtest::whileModal(window(), trigger, inspect);
    }

    // The picture shown directly in the window, sized as the callers do.
    void load(const std::vector<std::uint8_t> &bytes)
    {
        window()->LoadPicture(bytes);
        const QImage &p = window()->Image1->picture();
        window()->setImageSize(p.width(), p.height());
        window()->setOuterSize(p.width() + 8, p.height() + 46);
    }

    void activate()
    {
        window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window()));
    }

private slots:
    void initTestCase() { tv::setApplicationTitle(); }

    void init() { setUpWindow(); }
    void cleanup() { tearDownWindow(); }

    void windowParts()
    {
        TImageForm *w = window();
        QCOMPARE(w->windowTitle(), QStringLiteral("Image viewer"));
        QCOMPARE(w->File1->title(), QStringLiteral("&File"));
        const auto items = w->File1->actions();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0], w->SaveasBMP1);
        QCOMPARE(items[1], w->Exit1);
        QCOMPARE(w->SaveasBMP1->text(), QStringLiteral("Save &as BMP..."));
        QCOMPARE(w->SaveasBMP1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
        QCOMPARE(w->Exit1->text(), QStringLiteral("E&xit"));
        QCOMPARE(w->MainMenu1->actions(), QList<QAction *>{w->File1->menuAction()});
        QVERIFY(!w->isVisible());
    }

    void bitmapEntryShowsAtItsSize_data()
    {
        QTest::addColumn<std::vector<std::uint8_t>>("bytes"); // empty: one pixel more than the screen each way
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("outer");
        QTest::newRow("320 x 200") << bmp32(320, 200) << QSize(320, 200) << QSize(328, 246);
        QTest::newRow("100 x 50") << bmp32(100, 50) << QSize(100, 50) << QSize(108, 96);
        QTest::newRow("8-bit colour table")
            << bmptest::build(bmptest::indexed(40, 8, 6)) << QSize(3, 2) << QSize(11, 48);
        QTest::newRow("larger than the screen") << std::vector<std::uint8_t>() << QSize() << QSize();
    }

    void bitmapEntryShowsAtItsSize()
    {
        QFETCH(std::vector<std::uint8_t>, bytes);
        QFETCH(QSize, picture);
        QFETCH(QSize, outer);
        const QSize screen = window()->screen()->geometry().size();
        QPoint position((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2);
        if (bytes.empty()) {
            picture = screen + QSize(1, 1);
            outer = picture + QSize(8, 46);
            bytes = bmp32(picture.width(), picture.height());
            // (-9) / 2 and (-47) / 2, truncated toward zero.
            position = QPoint(-4, -23);
        }

        BundleBuilder b;
        b.add("first.tab", "t").add("pictures\\LOGO.BMP", bytes);
        open(b);
        tvtest::entryList(*main())->setCurrentRow(1);

        QImage expected;
        QVERIFY(
            expected.loadFromData(QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()))));
        expected = expected.convertToFormat(QImage::Format_RGB32);

        const bool shown = whileShown(
            [&] { tvtest::actionButton(*main())->click(); },
            [&] {
                TImageForm *w = window();
                QVERIFY(w->isModal());
                QCOMPARE(main()->statusText(1), QString());
                QCOMPARE(w->Width, outer.width());
                QCOMPARE(w->Height, outer.height());
                QCOMPARE(w->Image1->size(), picture);
                // Below the menu bar, at the left edge, in a window nobody can resize.
                const int menu = w->MainMenu1->height();
                QCOMPARE(w->Image1->pos(), QPoint(0, menu));
                QCOMPARE(w->height(), menu + picture.height());
                QVERIFY(w->width() >= picture.width());
                QCOMPARE(w->minimumSize(), w->maximumSize());
                QCOMPARE(w->pos(), position);

                // Drawn at natural size from the top-left corner, the right way up.
                const QImage drawn = w->Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
                QCOMPARE(drawn.size(), picture);
                for (const QPoint p : {QPoint(0, 0), QPoint(picture.width() - 1, 0), QPoint(0, picture.height() - 1),
                                       QPoint(picture.width() - 1, picture.height() - 1)})
                    QCOMPARE(QColor(drawn.pixel(p)), QColor(expected.pixel(p)));
            });
        QVERIFY(shown);
        QVERIFY(dialogs->calls.empty());
        QVERIFY(!window()->isVisible());
    }

    void closingTheWindow_data()
    {
        QTest::addColumn<std::function<void(TImageForm *)>>("act");
        QTest::addColumn<bool>("closes");
        auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}) {
            return std::function<void(TImageForm *)>([k, m](TImageForm *w) { QTest::keyClick(w, k, m); });
        };
        QTest::newRow("Enter") << key(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter") << key(Qt::Key_Enter, Qt::KeypadModifier) << true;
        QTest::newRow("Esc") << key(Qt::Key_Escape) << true;
        QTest::newRow("Space") << key(Qt::Key_Space) << true;
        QTest::newRow("Tab") << key(Qt::Key_Tab) << false;
        QTest::newRow("letter") << key(Qt::Key_A) << false;
        QTest::newRow("capital") << key(Qt::Key_Q, Qt::ShiftModifier) << false;
        QTest::newRow("digit") << key(Qt::Key_1) << false;
        QTest::newRow("double click on the picture") << std::function<void(TImageForm *)>([](TImageForm *w) {
            QTest::mouseDClick(w->Image1, Qt::LeftButton, {}, QPoint(1, 1));
        }) << true;
        QTest::newRow("double click beside the picture") << std::function<void(TImageForm *)>([](TImageForm *w) {
            // The 3 x 2 picture is narrower than the window.
            QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(w->width() - 2, w->height() - 1));
        }) << true;
        QTest::newRow("menu Exit") << std::function<void(TImageForm *)>([](TImageForm *w) { w->Exit1->trigger(); })
                                   << true;
    }

    void closingTheWindow()
    {
        QFETCH(std::function<void(TImageForm *)>, act);
        QFETCH(bool, closes);
        load(bmptest::build(bmptest::indexed(40, 8, 6)));
        bool closed = false;
        const bool shown = whileShown([&] { window()->ShowModal(); },
                                      [&] {
                                          activate();
                                          act(window());
                                          closed = !window()->isVisible();
                                      });
        QVERIFY(shown);
        QCOMPARE(closed, closes);
        QVERIFY(dialogs->calls.empty());
    }

    void saveWritesTheShownBytes_data()
    {
        QTest::addColumn<bool>("saveFileFirst"); // "Save file..." on the entry before it is shown
        QTest::addColumn<QString>("filterBefore"); // set by hand; empty: left as it is
        QTest::addColumn<QString>("expectedFilter");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("written");
        QTest::newRow("first save") << false << QString() << "Bitmap Images (*.bmp)|*.bmp"
                                    << "out.bmp"
                                    << "out.bmp";
        QTest::newRow("after Save file") << true << QString() << "All files (*.*)|*.*"
                                         << "plain"
                                         << "plain.bmp";
        QTest::newRow("after a text save") << false << "Text files (*.txt)|*.txt"
                                           << "Text files (*.txt)|*.txt"
                                           << "pic.old"
                                           << "pic.old";
    }

    void saveWritesTheShownBytes()
    {
        QFETCH(bool, saveFileFirst);
        QFETCH(QString, filterBefore);
        QFETCH(QString, expectedFilter);
        QFETCH(QString, answer);
        QFETCH(QString, written);
        // An 8-bit picture with a colour table: saved in its own format.
        const auto bytes = bmptest::build(bmptest::indexed(40, 8, 6));
        BundleBuilder b;
        b.add("maps\\ROOM.old.BMP", bytes);
        open(b);
        if (saveFileFirst) {
            dialogs->answer(path("entry.raw"));
            tvtest::saveFileButton(*main())->click();
            QCOMPARE(dialogs->callsOf(DialogCall::Save).size(), std::size_t(1));
            QVERIFY(dialogs->callsOf(DialogCall::Error).empty());
            QCOMPARE(tvtest::readFile(dir->file("entry.raw")), bytes);
            dialogs->reset();
        }
        if (!filterBefore.isEmpty())
            main()->saveDialog().Filter = filterBefore;
        const auto target = dir->file(written.toStdString());
        tvtest::writeFile(target, std::vector<std::uint8_t>(500, 0xEE)); // replaced without a question

        bool openAfterSave = false;
        dialogs->answer(QString::fromStdString(dir->file(answer.toStdString()).string()));
        QVERIFY(whileShown([&] { tvtest::actionButton(*main())->click(); },
                           [&] {
                               activate();
                               QTest::keyClick(window(), Qt::Key_S, Qt::ControlModifier);
                               openAfterSave = window()->isVisible();
                           }));
        QVERIFY(openAfterSave);

        const auto saves = dialogs->callsOf(DialogCall::Save);
        QCOMPARE(saves.size(), std::size_t(1));
        QCOMPARE(saves[0].filter, expectedFilter);
        QCOMPARE(saves[0].defaultExt, QStringLiteral("bmp"));
        QCOMPARE(saves[0].fileName, QStringLiteral("ROOM.bmp"));
        QVERIFY(dialogs->callsOf(DialogCall::Error).empty());
        QCOMPARE(tvtest::readFile(target), bytes);
        QCOMPARE(main()->saveDialog().Filter, expectedFilter);
        QCOMPARE(main()->saveDialog().DefaultExt, QStringLiteral("bmp"));
    }

    void cancelledSaveWritesNothing()
    {
        BundleBuilder b;
        b.add("a.bmp", bmp32(4, 4));
        open(b);
        dialogs->cancel();
        QVERIFY(whileShown([&] { tvtest::actionButton(*main())->click(); }, [&] { window()->SaveasBMP1->trigger(); }));
        QCOMPARE(dialogs->callsOf(DialogCall::Save).size(), std::size_t(1));
        QCOMPARE(dialogs->calls.size(), std::size_t(1));
        QVERIFY(!std::filesystem::exists(dir->file("a.bmp")));
    }

    // A stored 0x96 is a zero byte in the name: the suggestion shows it as
    // the list does (U+2400) instead of cutting the name there.
    void saveSuggestionShowsAZeroByteAsItsPicture()
    {
        BundleBuilder b;
        b.add(std::string("maps\\a\0b.bmp", 12), bmp32(4, 4));
        open(b);
        dialogs->cancel();
        QVERIFY(whileShown([&] { tvtest::actionButton(*main())->click(); }, [&] { window()->SaveasBMP1->trigger(); }));
        const auto saves = dialogs->callsOf(DialogCall::Save);
        QCOMPARE(saves.size(), std::size_t(1));
        QCOMPARE(saves[0].fileName, QString::fromUtf8("a\xE2\x90\x80"
                                                      "b.bmp"));
    }

    void failedWriteGoesToTheErrorBox()
    {
        BundleBuilder b;
        b.add("a.bmp", bmp32(4, 4));
        open(b);
        const QString path = QString::fromStdString(dir->file("missing").string()) + QStringLiteral("/a.bmp");
        dialogs->answer(path);
        bool openAfterError = false;
        QVERIFY(whileShown([&] { tvtest::actionButton(*main())->click(); },
                           [&] {
                               window()->SaveasBMP1->trigger();
                               openAfterError = window()->isVisible();
                           }));
        const auto errors = dialogs->callsOf(DialogCall::Error);
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(errors[0].caption, kTitle);
        QVERIFY2(errors[0].text.contains(path), qPrintable(errors[0].text));
        QVERIFY(openAfterError);
    }

    void refusedEntriesShowNoWindow_data()
    {
        QTest::addColumn<std::vector<std::uint8_t>>("bytes");
        QTest::addColumn<int>("size"); // stored size; -2: the data's own
        QTest::addColumn<int>("offset"); // stored offset; -1: where the data lies
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("statusDuringMessage");

        const QString invalid = QStringLiteral("Not a valid bitmap");
        const QString loading = QStringLiteral("Loading bitmap...");
        auto truncated = bmp32(320, 200);
        truncated.resize(1000);
        std::vector<std::uint8_t> notBm(64, 0);
        notBm[0] = 'X', notBm[1] = 'Y';
        QTest::newRow("no signature") << notBm << -2 << -1 << invalid << QString();
        QTest::newRow("truncated pixel data") << truncated << -2 << -1 << invalid << QString();
        QTest::newRow("absurd width") << bmptest::patched(bmptest::indexed(40, 8, 6), 18, 40000, 4) << -2 << -1
                                      << invalid << QString();
        QTest::newRow("size 0") << bmp32(2, 2) << 0 << -1 << kSizeMessage << loading;
        QTest::newRow("negative size") << bmp32(2, 2) << -5 << -1 << kSizeMessage << loading;
        QTest::newRow("beyond the bundle")
            << bmp32(2, 2) << -2 << 1000000 << QStringLiteral("Read beyond end of file") << QString();
    }

    void refusedEntriesShowNoWindow()
    {
        QFETCH(std::vector<std::uint8_t>, bytes);
        QFETCH(int, size);
        QFETCH(int, offset);
        QFETCH(QString, message);
        QFETCH(QString, statusDuringMessage);

        // A picture shown before stays what the window holds.
        const auto earlier = bmp32(5, 3);
        load(earlier);

        BundleBuilder b;
        b.add("ROOM.BMP", bytes);
        if (size != -2)
            b.last().size = size;
        if (offset != -1)
            b.last().offset = offset;
        open(b);

        QString status = QStringLiteral("(no message)");
        dialogs->onCall = [&](const DialogCall &) { status = main()->statusText(1); };
        QVERIFY(!whileShown([&] { tvtest::actionButton(*main())->click(); }));

        const auto errors = dialogs->callsOf(DialogCall::Error);
        QCOMPARE(dialogs->calls.size(), std::size_t(1));
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(errors[0].caption, kTitle);
        QVERIFY2(errors[0].text.startsWith(message), qPrintable(errors[0].text));
        if (!statusDuringMessage.isEmpty())
            QCOMPARE(status, statusDuringMessage);
        QCOMPARE(main()->statusText(1), QString());
        QCOMPARE(window()->pictureBytes(), earlier);
        QCOMPARE(window()->Image1->picture().size(), QSize(5, 3));
    }
};

QTEST_MAIN(ImageWindowTest)
#include "image_window_test.moc"
