// "Save file..." and "Extract all..." on the offscreen platform: the bytes on
// disk, the dialogs and messages, and the extract window during a run.
#include "AtomicFile.h"
#include "BundleBuilder.h"
#include "EntryList.h"
#include "ExtractAll.h"
#include "GeneralErrorHandler.h"
#include "GuiFixture.h"
#include "MainWindowParts.h"
#include "ScriptedDialogs.h"
#include "TestData.h"
#include "Tree.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <filesystem>
#include <memory>

using tvtest::BundleBuilder;
using tvtest::Tree;

Q_DECLARE_METATYPE(Tree)

namespace fs = std::filesystem;

namespace {

const QString kTitle = QStringLiteral("Tovrin resource viewer");
const QString kSizeMessage = QStringLiteral("Hmm..the filesize is lesser or equal to 0. That's is odd.");
const QString kNoBundle = QStringLiteral("You have to open a LAB first!");
const QString kFolderTitle = QStringLiteral("Select the directory to extract the files to.");

std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint8_t((i * 13 + seed * 101 + i / 257) & 0xFF);
    return v;
}

// What the extract window showed at each repaint of its label.
struct Frame {
    QString label;
    int value, maximum;
    bool extractVisible, mainEnabled;
    QPoint centreOffset; // window centre minus screen centre
};

class PaintWatcher : public QObject {
public:
    TExtractForm *form;
    std::vector<Frame> frames;
    explicit PaintWatcher(TExtractForm *f) : form(f) { f->CurFilename->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && form->isExtracting()) {
            QPoint offset;
            if (QScreen *s = form->screen())
                offset = form->frameGeometry().center() - s->availableGeometry().center();
            frames.push_back({form->CurFilename->text(), form->ProgressBar1->value(), form->ProgressBar1->maximum(),
                              form->isVisible(), form->MainForm->isEnabled(), offset});
        }
        return false;
    }
};

} // namespace

class SaveExtractTest : public QObject, protected tvtest::GuiFixture<TMainForm> {
    Q_OBJECT

    std::unique_ptr<TExtractForm> extractForm;

    void open(const QString &bundle)
    {
        openThroughDialog(*form, bundle);
        dialogs->reset();
    }
    void select(int row) { tvtest::entryList(*form)->setCurrentRow(row); }
    void saveAs(const QString &answer)
    {
        dialogs->answer(answer);
        tvtest::saveFileButton(*form)->click();
    }
    void extractInto(const QString &folder)
    {
        dialogs->answer(folder);
        tvtest::extractAllAction(*form)->trigger();
    }
    std::vector<DialogCall> errors() const { return dialogs->callsOf(DialogCall::Error); }
    void expectExtractDone()
    {
        QVERIFY(!extractForm->isVisible());
        QVERIFY(form->isEnabled());
    }

    // Names with directories, an empty entry, an evil name, and one entry
    // larger than a copy piece.
    BundleBuilder treeBundle()
    {
        BundleBuilder b;
        b.add("data\\sub\\a.bmp", "alpha")
            .add("readme.txt", "plain")
            .add("data\\big.bin", pattern(150000, 1))
            .add("empty.tab")
            .add("..\\evil.txt", "evil")
            .add("data\\z.lua", "zed");
        return b;
    }
    Tree treeBundleFiles(const std::string &prefix)
    {
        Tree t = {{prefix + "data", std::nullopt},
                  {prefix + "data/sub", std::nullopt},
                  {prefix + "data/sub/a.bmp", tvtest::bytesOf("alpha")},
                  {prefix + "readme.txt", tvtest::bytesOf("plain")},
                  {prefix + "data/big.bin", pattern(150000, 1)},
                  {prefix + "empty.tab", std::vector<std::uint8_t>{}},
                  {prefix + "data/z.lua", tvtest::bytesOf("zed")}};
        if (!prefix.empty())
            t[prefix.substr(0, prefix.size() - 1)] = std::nullopt;
        return t;
    }

private slots:
    void initTestCase() { tv::setApplicationTitle(); }

    void init()
    {
        setUpWindow();
        fs::create_directory(dir->file("out"));
        extractForm = std::make_unique<TExtractForm>(form.get());
        form->setForms(nullptr, nullptr, extractForm.get());
        form->show();
    }

    void cleanup()
    {
        extractForm.reset();
        tearDownWindow();
    }

    // ---- Save file... -------------------------------------------------------

    void saveFile_data()
    {
        QTest::addColumn<QByteArray>("entry"); // the bundle's own bytes
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("in a directory") << QByteArray("data\\x.tab") << "x.tab"
                                        << "x.tab"
                                        << "x.tab";
        QTest::newRow("plain name") << QByteArray("x.tab") << "x.tab"
                                    << "saved.tab"
                                    << "saved.tab";
        QTest::newRow("typed without extension") << QByteArray("data\\x.tab") << "x.tab"
                                                 << "foo"
                                                 << "foo.bmp";
        QTest::newRow("code-page name") << QByteArray("snd\\caf\xE9.aif") << QString::fromUtf8("caf\xC3\xA9.aif")
                                        << QString::fromUtf8("caf\xC3\xA9.aif") << QString::fromUtf8("caf\xC3\xA9.aif");
        // A stored 0x96 is a zero byte in the name: proposed as the list shows
        // it (U+2400), never cut at the zero byte.
        QTest::newRow("zero byte in the name")
            << QByteArray("data\\a\0one.txt", 14) << QString::fromUtf8("a\xE2\x90\x80one.txt")
            << QString::fromUtf8("a\xE2\x90\x80one.txt") << QString::fromUtf8("a\xE2\x90\x80one.txt");
    }

    void saveFile()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, proposed);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        const auto bytes = pattern(2 * 65535 + 3, 2);
        BundleBuilder b;
        b.add("first.bin", "first").add(entry.toStdString(), bytes);
        open(write("b.lab", b.bytes()));
        select(1);
        // An existing longer file is replaced, not overwritten in part.
        tvtest::writeFile(dir->file(written.toStdString()), pattern(300000, 9));

        saveAs(path(typed.toStdString()));
        const auto saves = dialogs->callsOf(DialogCall::Save);
        QCOMPARE(saves.size(), std::size_t(1));
        QCOMPARE(saves[0].fileName, proposed);
        QCOMPARE(saves[0].filter, QStringLiteral("All files (*.*)|*.*"));
        QCOMPARE(saves[0].defaultExt, QStringLiteral("bmp"));
        QVERIFY(errors().empty());
        QVERIFY(tvtest::readFile(dir->file(written.toStdString())) == bytes);
        QCOMPARE(form->statusText(1), QString());
        // The filter stays for the dialog's next user.
        QCOMPARE(form->saveDialog().Filter, QStringLiteral("All files (*.*)|*.*"));
    }

    void saveRefusesAnEntryOfNoSize_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("negative") << -7;
    }

    void saveRefusesAnEntryOfNoSize()
    {
        QFETCH(int, size);
        BundleBuilder b;
        b.add("x.tab", "abc").last().size = size;
        open(write("b.lab", b.bytes()));
        QString statusDuringMessage;
        dialogs->onCall = [&](const DialogCall &c) {
            if (c.kind == DialogCall::Error)
                statusDuringMessage = form->statusText(1);
        };
        saveAs(path("x.tab"));
        // The dialog comes first, the message after it.
        QCOMPARE(dialogs->calls.size(), std::size_t(2));
        QCOMPARE(dialogs->calls[0].kind, DialogCall::Save);
        QCOMPARE(dialogs->calls[1].kind, DialogCall::Error);
        QCOMPARE(dialogs->calls[1].text, kSizeMessage);
        QCOMPARE(dialogs->calls[1].caption, kTitle);
        QCOMPARE(statusDuringMessage, QStringLiteral("Saving the file..."));
        QCOMPARE(form->statusText(1), QString());
        QVERIFY(!fs::exists(dir->file("x.tab")));
    }

    void saveDoesNothingWithoutAnEntryOrOnCancel()
    {
        tvtest::saveFileButton(*form)->click(); // empty list
        QVERIFY(dialogs->calls.empty());

        open(write("b.lab", BundleBuilder().add("x.tab", "abc").bytes()));
        tvtest::entryList(*form)->clearSelection();
        tvtest::saveFileButton(*form)->click();
        QVERIFY(dialogs->calls.empty());

        select(0);
        dialogs->cancel();
        tvtest::saveFileButton(*form)->click();
        QCOMPARE(dialogs->calls.size(), std::size_t(1));
        QCOMPARE(form->statusText(1), QString());
        QVERIFY(!fs::exists(dir->file("x.tab")));
    }

    void saveErrorsReachTheGeneralHandler_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("pastTheEnd");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing directory") << "nodir/x.tab" << false << "No such file or directory";
        QTest::newRow("data past the end") << "x.tab" << true << "Read beyond end of file";
        // Refused before anything is made at the path cut at the zero byte.
        QTest::newRow("zero byte in the typed name")
            << QStringLiteral("cut") + QChar(0) + QStringLiteral("rest.tab") << false << "holds a zero byte";
    }

    void saveErrorsReachTheGeneralHandler()
    {
        QFETCH(QString, target);
        QFETCH(bool, pastTheEnd);
        QFETCH(QString, text);
        const auto bytes = pattern(70000, 3);
        BundleBuilder b;
        b.add("x.tab", bytes);
        if (pastTheEnd)
            b.last().size = 200000;
        open(write("b.lab", b.bytes()));
        saveAs(path(target.toStdString()));
        QCOMPARE(errors().size(), std::size_t(1));
        QCOMPARE(errors()[0].caption, kTitle);
        QVERIFY2(errors()[0].text.contains(text), qPrintable(errors()[0].text));
        QCOMPARE(form->statusText(1), QString());
        // No file is made, not even a part of one, and nothing is left beside.
        QVERIFY(!fs::exists(dir->file(target.toStdString())));
        for (const auto &e : fs::recursive_directory_iterator(dir->path()))
            QVERIFY2(!tv::isAtomicTempName(e.path().filename().string()), e.path().c_str());
    }

    // ---- Extract all... -----------------------------------------------------

    void extractWindowLayout()
    {
        QCOMPARE(extractForm->windowTitle(), QStringLiteral("Extracting all files"));
        QCOMPARE(extractForm->size(), QSize(337, 65));
        QCOMPARE(extractForm->minimumSize(), extractForm->maximumSize());
        const Qt::WindowFlags flags = extractForm->windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(extractForm->CurFilename->objectName(), QStringLiteral("CurFilename"));
        QCOMPARE(extractForm->ProgressBar1->objectName(), QStringLiteral("ProgressBar1"));
        QCOMPARE(extractForm->CurFilename->pos(), QPoint(8, 8));
        QCOMPARE(extractForm->CurFilename->width(), 321);
        QVERIFY(extractForm->CurFilename->text().isEmpty());
        QCOMPARE(extractForm->ProgressBar1->geometry(), QRect(8, 32, 321, 25));
        QCOMPARE(extractForm->ProgressBar1->minimum(), 0);
        QVERIFY(!extractForm->isVisible());
    }

    void extractWritesTheTree_data()
    {
        QTest::addColumn<QString>("bundleName");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("prefix"); // where the entries land below "out"
        QTest::newRow("named after the bundle") << "DATA000.LAB"
                                                << "out"
                                                << "DATA000/";
        QTest::newRow("folder with separator") << "DATA000.LAB"
                                               << "out/"
                                               << "DATA000/";
        QTest::newRow("up to the first full stop") << "movies.v2.m4b"
                                                   << "out"
                                                   << "movies/";
        QTest::newRow("name starting with a full stop") << ".hidden.lab"
                                                        << "out"
                                                        << "";
    }

    void extractWritesTheTree()
    {
        QFETCH(QString, bundleName);
        QFETCH(QString, folder);
        QFETCH(QString, prefix);
        open(write(bundleName.toStdString(), treeBundle().bytes()));
        extractInto(path(folder.toStdString()));

        const auto folders = dialogs->callsOf(DialogCall::Folder);
        QCOMPARE(folders.size(), std::size_t(1));
        QCOMPARE(folders[0].caption, kFolderTitle);
        QVERIFY(errors().empty());
        const Tree got = tvtest::readTree(dir->file("out"));
        QVERIFY2(got == treeBundleFiles(prefix.toStdString()), tvtest::describeTree(got).c_str());
        QVERIFY(!fs::exists(dir->file("evil.txt")));
        QVERIFY(!fs::exists(dir->path().parent_path() / "evil.txt"));
        expectExtractDone();
        // The skipped entry is reported once the run is over.
        const auto infos = dialogs->callsOf(DialogCall::Information);
        QCOMPARE(infos.size(), std::size_t(1));
        QCOMPARE(infos[0].caption, kTitle);
        QVERIFY2(infos[0].text.contains(QStringLiteral("1 entry with a name that leads outside the folder")),
                 qPrintable(infos[0].text));
    }

    void extractTwiceReplacesAndACleanRunSaysNothing()
    {
        BundleBuilder first;
        first.add("sub\\a.bin", pattern(90000, 4)).add("b.txt", "a longer first text");
        open(write("DATA000.LAB", first.bytes()));
        extractInto(path("out"));
        BundleBuilder second;
        second.add("sub\\a.bin", "new").add("b.txt", "");
        open(write("DATA000.LAB", second.bytes()));
        extractInto(path("out"));

        QCOMPARE(dialogs->calls.size(), std::size_t(1)); // the folder chooser only
        const Tree expected = {{"DATA000", std::nullopt},
                               {"DATA000/sub", std::nullopt},
                               {"DATA000/sub/a.bin", tvtest::bytesOf("new")},
                               {"DATA000/b.txt", std::vector<std::uint8_t>{}}};
        const Tree got = tvtest::readTree(dir->file("out"));
        QVERIFY2(got == expected, tvtest::describeTree(got).c_str());
        expectExtractDone();
    }

    void extractWithoutAnOpenBundle_data()
    {
        QTest::addColumn<bool>("damagedOpen");
        QTest::newRow("nothing opened") << false;
        QTest::newRow("open failed part-way") << true;
    }

    void extractWithoutAnOpenBundle()
    {
        QFETCH(bool, damagedOpen);
        if (damagedOpen) {
            BundleBuilder b;
            b.add("a.tab", "a").add("b.tab", "b").last().nameOffset = -100;
            openThroughDialog(*form, write("damaged.lab", b.bytes()));
            QCOMPARE(tvtest::entryList(*form)->count(), 1);
            dialogs->reset();
        }
        dialogs->answer(path("out")); // must not be asked for
        tvtest::extractAllAction(*form)->trigger();
        QCOMPARE(dialogs->calls.size(), std::size_t(1));
        QCOMPARE(dialogs->calls[0].kind, DialogCall::Error);
        QCOMPARE(dialogs->calls[0].caption, kTitle);
        QCOMPARE(dialogs->calls[0].text, kNoBundle);
        QVERIFY(fs::is_empty(dir->file("out")));
    }

    void cancelledFolderChooserDoesNothing()
    {
        open(write("DATA000.LAB", treeBundle().bytes()));
        dialogs->cancel();
        tvtest::extractAllAction(*form)->trigger();
        QCOMPARE(dialogs->calls.size(), std::size_t(1));
        QCOMPARE(dialogs->calls[0].kind, DialogCall::Folder);
        QVERIFY(fs::is_empty(dir->file("out")));
        expectExtractDone();
    }

    void emptyBundleCreatesNothing()
    {
        open(write("DATA000.LAB", BundleBuilder().bytes()));
        QVERIFY(form->document().isComplete());
        bool shown = false;
        struct ShowSpy : QObject {
            bool *shown;
            explicit ShowSpy(bool *s) : shown(s) {}
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Show)
                    *shown = true;
                return false;
            }
        } spy(&shown);
        extractForm->installEventFilter(&spy);
        extractInto(path("out"));
        QVERIFY(shown); // the window still comes up and goes again
        QCOMPARE(extractForm->ProgressBar1->maximum(), 0);
        QVERIFY(fs::is_empty(dir->file("out")));
        QCOMPARE(dialogs->calls.size(), std::size_t(1));
        expectExtractDone();
    }

    void directoryThatCannotBeMadeShowsTheError()
    {
        BundleBuilder b;
        b.add("first.txt", "1").add("blocker", "file").add("blocker\\x.txt", "x").add("last.txt", "never");
        open(write("DATA000.LAB", b.bytes()));
        extractInto(path("out"));

        QCOMPARE(errors().size(), std::size_t(1));
        QCOMPARE(errors()[0].caption, kTitle);
        QVERIFY2(errors()[0].text.contains(QStringLiteral("Not a directory")), qPrintable(errors()[0].text));
        expectExtractDone();
        // The files written before the failure stay.
        const Tree expected = {{"DATA000", std::nullopt},
                               {"DATA000/first.txt", tvtest::bytesOf("1")},
                               {"DATA000/blocker", tvtest::bytesOf("file")}};
        const Tree got = tvtest::readTree(dir->file("out"));
        QVERIFY2(got == expected, tvtest::describeTree(got).c_str());
        // The main window works again.
        QVERIFY(dialogs->callsOf(DialogCall::Information).empty());
        tvtest::aboutAction(*form)->trigger();
        QCOMPARE(dialogs->callsOf(DialogCall::Information).size(), std::size_t(1));
    }

    // Names holding a zero byte (a stored 0x96): each is skipped and counted,
    // the good names around them are written, and the run goes to its end.
    void extractSkipsNamesWithZeroBytes_data()
    {
        QTest::addColumn<QString>("bundleName");
        QTest::addColumn<QByteArray>("bundle");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<Tree>("written"); // below "out"
        const auto found = [](const char *name) {
            const auto bytes = tvtest::readFile(tvtest::testDataFile(name));
            return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
        };
        QTest::newRow("nul_names.lab") << "nul_names.lab" << found("nul_names.lab") << 3 << Tree{};
        QTest::newRow("nul_dir.lab") << "nul_dir.lab" << found("nul_dir.lab") << 1 << Tree{};
        QTest::newRow("nul_dotdot.min.lab") << "nul_dotdot.min.lab" << found("nul_dotdot.min.lab") << 1 << Tree{};

        using namespace std::string_literals;
        BundleBuilder mixed;
        mixed.add("a", "plain a").add("a\0one.txt"s, "one").add("sub\0\\f.txt"s, "f").add("..\0x"s, "x");
        mixed.add("sub\\g.txt", "g");
        const auto bytes = mixed.bytes();
        QTest::newRow("good names around them")
            << "DATA000.LAB" << QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())) << 3
            << Tree{{"DATA000", std::nullopt},
                    {"DATA000/a", tvtest::bytesOf("plain a")},
                    {"DATA000/sub", std::nullopt},
                    {"DATA000/sub/g.txt", tvtest::bytesOf("g")}};
    }

    void extractSkipsNamesWithZeroBytes()
    {
        QFETCH(QString, bundleName);
        QFETCH(QByteArray, bundle);
        QFETCH(int, skipped);
        QFETCH(Tree, written);
        QVERIFY(!bundle.isEmpty());
        open(write(bundleName.toStdString(), std::vector<std::uint8_t>(bundle.begin(), bundle.end())));
        QVERIFY(form->document().isComplete());
        extractInto(path("out"));

        QVERIFY2(errors().empty(), qPrintable(errors().empty() ? QString() : errors()[0].text));
        expectExtractDone();
        QCOMPARE(extractForm->ProgressBar1->value(), tvtest::entryList(*form)->count());
        const Tree got = tvtest::readTree(dir->file("out"));
        QVERIFY2(got == written, tvtest::describeTree(got).c_str());
        const auto infos = dialogs->callsOf(DialogCall::Information);
        QCOMPARE(infos.size(), std::size_t(1));
        QCOMPARE(infos[0].text, QStringLiteral("Some entries were not extracted:\r\n") + QString::number(skipped) +
                                    (skipped == 1 ? QStringLiteral(" entry") : QStringLiteral(" entries")) +
                                    QStringLiteral(" with a name that leads outside the folder, names no file or "
                                                   "holds a zero byte"));
    }

    void windowShowsEachEntryDuringTheRun()
    {
        BundleBuilder b;
        b.add("data\\a.bmp", "a").add("..\\evil.txt", "e").add("caf\xE9.txt", "c").add("broken.bin", "xx");
        b.last().size = -1;
        b.add("last.txt", "l");
        open(write("DATA000.LAB", b.bytes()));
        PaintWatcher watcher(extractForm.get());
        extractInto(path("out"));

        QVERIFY(!watcher.frames.empty());
        for (const Frame &f : watcher.frames) {
            QVERIFY(f.extractVisible);
            QVERIFY(!f.mainEnabled);
            QCOMPARE(f.maximum, 5);
            QVERIFY2(qAbs(f.centreOffset.x()) <= 3 && qAbs(f.centreOffset.y()) <= 3,
                     qPrintable(QStringLiteral("%1,%2").arg(f.centreOffset.x()).arg(f.centreOffset.y())));
        }
        // Each written entry shows before its file, with the entries before it counted.
        QStringList labels;
        QList<int> values;
        for (const Frame &f : watcher.frames) {
            if (!f.label.isEmpty() && (labels.isEmpty() || labels.last() != f.label)) {
                labels << f.label;
                values << f.value;
            }
        }
        QCOMPARE(labels,
                 (QStringList{QStringLiteral("Extracting data\\a.bmp"), QString::fromUtf8("Extracting caf\xC3\xA9.txt"),
                              QStringLiteral("Extracting last.txt")}));
        QCOMPARE(values, (QList<int>{0, 2, 4}));
        expectExtractDone();

        const auto infos = dialogs->callsOf(DialogCall::Information);
        QCOMPARE(infos.size(), std::size_t(1));
        QVERIFY2(infos[0].text.contains(QStringLiteral("1 entry with a negative size")), qPrintable(infos[0].text));
        QVERIFY2(infos[0].text.contains(QStringLiteral("1 entry with a name that leads outside")),
                 qPrintable(infos[0].text));
        QVERIFY(errors().empty());
    }
};

QTEST_MAIN(SaveExtractTest)
#include "save_extract_test.moc"
