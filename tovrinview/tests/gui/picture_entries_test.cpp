// The picture entries of the demo bundle (TGA images plain and packed, a tile
// screen, a font, a bitmap): shown in the image window at their size with the
// stage texts in status panel 1, converted by "Save as BMP..." into the file
// the BMP writer makes (a bitmap byte for byte), and the refusals that show
// no window and write no file.
#include "Application.h"
#include "BMPTools.h"
#include "EntryList.h"
#include "GeneralErrorHandler.h"
#include "GuiFixture.h"
#include "GzipUnpack.h"
#include "ImageViewer.h"
#include "MainWindowParts.h"
#include "ModalWatch.h"
#include "PictureFixtures.h"
#include "ScriptedDialogs.h"
#include "TempFiles.h"

#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include <filesystem>
#include <functional>

using tvtest::BundleBuilder;

Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

namespace {

const QString kSizeMessage = QStringLiteral("Hmm..the filesize is lesser or equal to 0. That's is odd.");
const QString kTgaSizeMessage = QStringLiteral("Hmm..the filesize is lesser than or equal to 0. That's is odd.");
// What the tile and font decoders say until they exist on this branch.
const QString kNotYet = QStringLiteral("cannot be decoded yet");

// Every text that status panel 1 showed when the status bar was painted,
// in order, each change once: the texts a person sees during a command.
class StatusRecorder : public QObject {
public:
    StatusRecorder(TMainForm &form) : m_form(form) { tvtest::statusBar(form)->installEventFilter(this); }
    ~StatusRecorder() override { tvtest::statusBar(m_form)->removeEventFilter(this); }
    QStringList texts;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const QString now = m_form.statusText(1);
            if (texts.isEmpty() || texts.back() != now)
                texts << now;
        }
        return false;
    }

private:
    TMainForm &m_form;
};

QStringList stagesOf(const QString &name)
{
    if (name.endsWith(QLatin1String("bricks.tga")))
        return {"Loading TGA image...", ""};
    if (name.endsWith(QLatin1String("badge.tga")) || name.endsWith(QLatin1String("granite.tga")))
        return {"Loading TGA image...", "Uncompressing TGA image...", "Flipping image...", ""};
    if (name.endsWith(QLatin1String("mosaic.tga")))
        return {"Loading TGA image...", "Flipping image...", ""};
    if (name.endsWith(QLatin1String(".til")))
        return {"Loading tiles...", "Copying tiles...", "Still copying...", "Creating screen...", ""};
    if (name.endsWith(QLatin1String(".laf")))
        return {"Loading LAF font...", ""};
    return {"Loading bitmap...", ""};
}

QString suggestedName(const std::string &entry) { return QString::fromStdString(tv::suggestedBmpName(entry)); }

} // namespace

class PictureEntriesTest : public QObject, protected tvtest::GuiFixture<Forms> {
    Q_OBJECT

    TMainForm *main() { return form->MainForm; }
    TImageForm *window() { return form->ImageForm; }
    std::vector<picturetest::DemoPicture> pictures = picturetest::demoPictures();

    void openDemo()
    {
        BundleBuilder b;
        b.add("data\\credits.tab", "first");
        for (const auto &p : pictures)
            b.add(p.name, p.bytes);
        openThroughDialog(*main(), write("demo.lab", b.bytes()));
        QVERIFY(main()->document().isComplete());
        dialogs->reset();
    }
    void open(BundleBuilder &b)
    {
        openBundle(*main(), b);
        dialogs->reset();
    }
    void select(int row)
    {
        tvtest::entryList(*main())->setCurrentRow(row);
        QCOMPARE(main()->selectedRow(), row);
    }

    // Runs `trigger`, inspecting the window while it is up modally (see whileModal).
    bool whileShown(const std::function<void()> &trigger, const std::function<void()> &inspect = {})
    {
        return tvtest::whileModal(window(), trigger, inspect);
    }

    // The tile and font decoders arrive from their own branch; until then
    // their entries end in the placeholder's error.
    bool decoderMissing() const
    {
        const auto errors = dialogs->callsOf(DialogCall::Error);
        return errors.size() == 1 && errors[0].text.contains(kNotYet);
    }

    static QImage imageOf(const picturetest::DemoPicture &p)
    {
        QImage img(p.width, p.height, QImage::Format_ARGB32);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const std::uint8_t *c = &p.pixels[(std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 4];
                img.setPixel(x, y, qRgba(c[2], c[1], c[0], c[3]));
            }
        return img;
    }

private slots:
    void initTestCase() { tv::setApplicationTitle(); }

    void init()
    {
        setUpWindow();
        // Shown, so that the status bar paints each text as it is set.
        main()->show();
        QVERIFY(QTest::qWaitForWindowExposed(main()));
    }
    void cleanup() { tearDownWindow(); }

    void showsEachPicture_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < pictures.size(); ++i)
            QTest::newRow(pictures[i].name.c_str()) << int(i);
    }

    void showsEachPicture()
    {
        QFETCH(int, index);
        const picturetest::DemoPicture &p = pictures[std::size_t(index)];
        openDemo();
        select(index + 1);
        StatusRecorder status(*main());

        const bool shown =
            whileShown([&] { tvtest::actionButton(*main())->click(); },
                       [&] {
                           TImageForm *w = window();
                           QCOMPARE(w->Width, p.width + 8);
                           QCOMPARE(w->Height, p.height + 46);
                           QCOMPARE(w->Image1->size(), QSize(p.width, p.height));
                           QCOMPARE(main()->statusText(1), QString());
                           const QImage shownPicture = w->Image1->picture().convertToFormat(QImage::Format_ARGB32);
                           QCOMPARE(shownPicture.size(), QSize(p.width, p.height));
                           if (p.pixels.empty())
                               return;
                           // The right way up, every pixel where it belongs. The window
                           // reads a 32-bit BMP without an alpha mask as opaque.
                           const QImage expected = imageOf(p);
                           for (int y = 0; y < p.height; ++y)
                               for (int x = 0; x < p.width; ++x)
                                   if ((shownPicture.pixel(x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF))
                                       QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, not %4")
                                                            .arg(x)
                                                            .arg(y)
                                                            .arg(shownPicture.pixel(x, y), 8, 16)
                                                            .arg(expected.pixel(x, y), 8, 16)));
                       });
        if (!shown && decoderMissing())
            QSKIP("this decoder is not on this branch yet");
        QVERIFY(shown);
        QVERIFY(dialogs->calls.empty());
        QCOMPARE(status.texts, stagesOf(QString::fromStdString(p.name)));

        // Packed entries leave their temporary file in the run's own directory.
        const bool packedTga = p.name.ends_with(".tga") && tv::hasGzipSignature(p.bytes);
        const bool packed = p.name.ends_with(".til") || packedTga;
        QCOMPARE(main()->tempFiles().exists(tv::TempFiles::kTgaImage), packedTga);
        QCOMPARE(main()->tempFiles().exists(tv::TempFiles::kTile), p.name.ends_with(".til"));
        if (packed) {
            const std::string file =
                main()->tempFiles().path(p.name.ends_with(".til") ? tv::TempFiles::kTile : tv::TempFiles::kTgaImage);
            QCOMPARE(tvtest::readFile(file), p.bytes);
        }
    }

    void saveAsBmpWritesThePicture_data() { showsEachPicture_data(); }

    void saveAsBmpWritesThePicture()
    {
        QFETCH(int, index);
        const picturetest::DemoPicture &p = pictures[std::size_t(index)];
        openDemo();
        select(index + 1);
        const bool isBitmap = p.name.ends_with(".bmp");
        QVERIFY(tvtest::saveBmpButton(*main())->isEnabled());

        // An existing file is replaced without a question.
        const auto target = dir->file("out.bmp");
        tvtest::writeFile(target, std::vector<std::uint8_t>(700, 0xEE));
        dialogs->answer(QString::fromStdString(target.string()));
        StatusRecorder status(*main());
        QVERIFY(!whileShown([&] { tvtest::saveBmpButton(*main())->click(); }));
        if (decoderMissing())
            QSKIP("this decoder is not on this branch yet");

        const auto saves = dialogs->callsOf(DialogCall::Save);
        QCOMPARE(saves.size(), std::size_t(1));
        QCOMPARE(dialogs->calls.size(), std::size_t(1));
        QCOMPARE(saves[0].filter, QStringLiteral("Bitmap images (*.bmp)|*.bmp"));
        QCOMPARE(saves[0].defaultExt, QStringLiteral("bmp"));
        QCOMPARE(saves[0].fileName, suggestedName(p.name));
        QCOMPARE(main()->saveDialog().Filter, QStringLiteral("Bitmap images (*.bmp)|*.bmp"));
        QCOMPARE(status.texts, stagesOf(QString::fromStdString(p.name)));

        const std::vector<std::uint8_t> written = tvtest::readFile(target);
        if (isBitmap) {
            QCOMPARE(written, p.bytes);
            // The bitmap action sizes the window from the loaded picture;
            // saving loads nothing, so the design size stays.
            QCOMPARE(window()->Width, 648);
        } else {
            tv::BmpStream expected;
            tv::WriteBMP32ToStream(expected, p.pixels, p.width, p.height);
            QCOMPARE(written, expected);
            // The decoders size the window even when it is not shown.
            QCOMPARE(window()->Width, p.width + 8);
            QCOMPARE(window()->Height, p.height + 46);
        }
        // An independent reader sees the picture in the file.
        QImage readBack;
        QVERIFY(readBack.loadFromData(reinterpret_cast<const uchar *>(written.data()), int(written.size()), "BMP"));
        QCOMPARE(readBack.size(), QSize(p.width, p.height));
        if (!isBitmap) {
            const QImage expected = imageOf(p);
            for (const QPoint at : {QPoint(0, 0), QPoint(p.width - 1, 0), QPoint(p.width / 2, p.height / 2),
                                    QPoint(0, p.height - 1), QPoint(p.width - 1, p.height - 1)})
                QCOMPARE(readBack.pixel(at) & 0xFFFFFF, expected.pixel(at) & 0xFFFFFF);
        }
    }

    // Cancelling runs no decoder: no progress text, no temporary file, no
    // message even for an entry that would be refused, no change of the
    // window's size; the dialog keeps the filter and name it was given.
    void cancelledSaveRunsNoDecoder()
    {
        BundleBuilder b;
        b.add("screens\\x.bmp.til", tgatest::gzip({1, 2, 3}));
        b.add("broken.tga", tgatest::gzip(std::vector<std::uint8_t>(10, 0)));
        b.add("f.laf", std::vector<std::uint8_t>{1});
        b.add("empty.tga", std::vector<std::uint8_t>{});
        open(b);
        for (int row = 0; row < 4; ++row) {
            select(row);
            dialogs->reset();
            dialogs->cancel();
            StatusRecorder status(*main());
            tvtest::saveBmpButton(*main())->click();
            QCOMPARE(dialogs->calls.size(), std::size_t(1));
            QCOMPARE(dialogs->calls[0].kind, DialogCall::Save);
            QCOMPARE(dialogs->calls[0].filter, QStringLiteral("Bitmap images (*.bmp)|*.bmp"));
            QCOMPARE(main()->saveDialog().Filter, QStringLiteral("Bitmap images (*.bmp)|*.bmp"));
            QCOMPARE(main()->saveDialog().FileName, suggestedName(main()->document().entries().at(row).name));
            QVERIFY2(status.texts.isEmpty() || status.texts == QStringList{QString()},
                     qPrintable(status.texts.join(QLatin1Char('|'))));
            QVERIFY(!main()->tempFiles().exists(tv::TempFiles::kTile));
            QVERIFY(!main()->tempFiles().exists(tv::TempFiles::kTgaImage));
            QCOMPARE(window()->Width, 648);
        }
    }

    // Refused entries: the message, no window, panel 1 empty afterwards, and
    // "Save as BMP..." writes no file.
    void refusedEntries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::vector<std::uint8_t>>("bytes");
        QTest::addColumn<int>("size"); // stored size; -2: the data's own
        QTest::addColumn<bool>("information");
        QTest::addColumn<QString>("message"); // the start of it
        // Errors reach the general error box once the command has ended and
        // emptied the panel; the size message shows while the text stands.
        QTest::addColumn<QString>("statusDuringMessage");

        const std::vector<std::uint8_t> tga = picturetest::demoPictures()[0].bytes;
        std::vector<std::uint8_t> cut = tgatest::gzip(tga);
        cut.resize(cut.size() / 2);
        std::vector<std::uint8_t> scrambled = tgatest::gzip(tga, 1);
        for (std::size_t i = 20; i < 60; ++i)
            scrambled[i] ^= 0xA5;

        QTest::newRow("TGA of size 0") << "a.tga" << tga << 0 << false << kTgaSizeMessage << "Loading TGA image...";
        QTest::newRow("TGA of negative size")
            << "a.tga" << tga << -7 << false << kTgaSizeMessage << "Loading TGA image...";
        QTest::newRow("tile screen of size 0") << "a.til" << tga << 0 << false << kSizeMessage << "";
        QTest::newRow("font of size 0") << "a.laf" << tga << 0 << false << kSizeMessage << "Loading LAF font...";
        QTest::newRow("TGA shorter than its header")
            << "short.tga" << std::vector<std::uint8_t>(tga.begin(), tga.begin() + 10) << -2 << false
            << "Not a valid TGA image: the file holds 10 bytes"
            << "";
        QTest::newRow("TGA data that ends early")
            << "cut.tga" << std::vector<std::uint8_t>(tga.begin(), tga.begin() + 200) << -2 << false
            << "Not a valid TGA image: the image data ends after"
            << "";
        QTest::newRow("packed TGA cut short")
            << "art\\cut.tga" << cut << -2 << false << "The packed data of \"art\\cut.tga\" ends early"
            << "";
        QTest::newRow("packed TGA scrambled")
            << "art\\bad.tga" << scrambled << -2 << false << "The packed data of \"art\\bad.tga\" is damaged"
            << "";
        QTest::newRow("packed tile screen cut short")
            << "x.til" << cut << -2 << false << "The packed data of \"x.til\" ends early"
            << "";
    }

    void refusedEntries()
    {
        QFETCH(QString, name);
        QFETCH(std::vector<std::uint8_t>, bytes);
        QFETCH(int, size);
        QFETCH(bool, information);
        QFETCH(QString, message);
        QFETCH(QString, statusDuringMessage);

        BundleBuilder b;
        b.add(name.toStdString(), bytes);
        if (size != -2)
            b.last().size = size;
        open(b);
        const auto target = dir->file("out.bmp");

        for (bool save : {false, true}) {
            dialogs->reset();
            if (save)
                dialogs->answer(QString::fromStdString(target.string()));
            QString status = QStringLiteral("(no message)");
            dialogs->onCall = [&](const DialogCall &c) {
                if (c.kind != DialogCall::Save)
                    status = main()->statusText(1);
            };
            QVERIFY(!whileShown(
                [&] { save ? tvtest::saveBmpButton(*main())->click() : tvtest::actionButton(*main())->click(); }));

            const auto messages = dialogs->callsOf(information ? DialogCall::Information : DialogCall::Error);
            QCOMPARE(messages.size(), std::size_t(1));
            QCOMPARE(dialogs->calls.size(), std::size_t(save ? 2 : 1));
            QCOMPARE(messages[0].caption, tv::applicationTitle());
            QVERIFY2(messages[0].text.startsWith(message), qPrintable(messages[0].text));
            QCOMPARE(status, statusDuringMessage);
            QCOMPARE(main()->statusText(1), QString());
            QVERIFY(!std::filesystem::exists(target));
            QCOMPARE(window()->Width, 648);
        }
    }

    // A picture found damaged after its first rows were written into the
    // new file: the error box once the command has ended, the file that
    // was there unchanged and nothing left beside it.
    void saveDamagedPartWayKeepsTheOldFile()
    {
        const std::uint16_t w = 600, h = 300;
        tgatest::Tga t;
        t.type = 10;
        t.width = w;
        t.height = h;
        t.depth = 32;
        t.descriptor = 0x20;
        // Runs of 100 pixels up to the last 100, then a run of 128.
        for (std::size_t packet = 0; packet + 1 < std::size_t(w) * h / 100; ++packet)
            t.data.insert(t.data.end(), {0x80 | 99, std::uint8_t(packet), 2, 3, 4});
        t.data.insert(t.data.end(), {0xFF, 9, 9, 9, 9});
        BundleBuilder b;
        b.add("late.tga", tgatest::build(t));
        open(b);

        const auto folder = dir->file("saved");
        std::filesystem::create_directory(folder);
        const auto target = folder / "late.bmp";
        const std::vector<std::uint8_t> old(700, 0xEE);
        tvtest::writeFile(target, old);
        dialogs->answer(QString::fromStdString(target.string()));
        QVERIFY(!whileShown([&] { tvtest::saveBmpButton(*main())->click(); }));

        const auto errors = dialogs->callsOf(DialogCall::Error);
        QCOMPARE(errors.size(), std::size_t(1));
        QVERIFY2(errors[0].text.startsWith(
                     QStringLiteral("Not a valid TGA image: a run packet of 128 pixels at pixel 179900")),
                 qPrintable(errors[0].text));
        QCOMPARE(main()->statusText(1), QString());
        QCOMPARE(tvtest::readFile(target), old);
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        QCOMPARE(names, std::vector<std::string>{"late.bmp"});
    }
};

QTEST_MAIN(PictureEntriesTest)
#include "picture_entries_test.moc"
