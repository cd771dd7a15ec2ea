// The main window on the offscreen platform: its controls, opening bundles
// (good, foreign, damaged), the close step and the small menu commands.
#include "BundleBuilder.h"
#include "EntryList.h"
#include "EntryTypes.h"
#include "GeneralErrorHandler.h"
#include "GuiFixture.h"
#include "MainWindowParts.h"
#include "MediaPlayer.h"
#include "OlderBundleBuilder.h"
#include "ScriptedDialogs.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QtTest>

#include <filesystem>
#include <iterator>
#include <memory>

using tvtest::BundleBuilder;

Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

namespace {

const QString kTitle = QStringLiteral("Tovrin resource viewer");

// Records what the close step asks of the player.
class RecordingPlayer : public TMediaPlayer {
public:
    QStringList *log;
    explicit RecordingPlayer(QStringList *l) : log(l) {}
    void Stop() override { *log << QStringLiteral("Stop"); }
    void Close() override { *log << QStringLiteral("Close"); }
};

QStringList listTexts(const EntryList *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

} // namespace

class MainWindowTest : public QObject, protected tvtest::GuiFixture<TMainForm> {
    Q_OBJECT

    void open(const QString &path) { openThroughDialog(*form, path); }
    std::vector<std::uint8_t> twoEntryBundle()
    {
        return BundleBuilder().add("first.tab", "one").add("second.lua", "two").bytes();
    }

private slots:
    void initTestCase() { tv::setApplicationTitle(); }

    void init() { setUpWindow(); }
    void cleanup() { tearDownWindow(); }

    // What a user sees before opening anything: the title, the menus with
    // their keys, the facts' captions with nothing beside them, the three
    // buttons, an empty status bar.
    void startState()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Tovrin Resource Viewer 2.1"));

        const QList<QAction *> menus = form->menuBar()->actions();
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
        QCOMPARE(menus[1]->text(), QStringLiteral("&Help"));
        // A null caption: the separator.
        const std::pair<const char *, QKeySequence> fileItems[] = {
            {"&Open bundle...", QKeySequence(Qt::CTRL | Qt::Key_O)},
            {"Extract &all...", QKeySequence()},
            {"&Replace entry...", QKeySequence()},
            {nullptr, QKeySequence()},
            {"E&xit", QKeySequence(Qt::CTRL | Qt::Key_X)},
        };
        const QList<QAction *> items = menus[0]->menu()->actions();
        QCOMPARE(items.size(), qsizetype(std::size(fileItems)));
        for (qsizetype i = 0; i < items.size(); ++i) {
            const auto &[caption, shortcut] = fileItems[i];
            if (!caption) {
                QVERIFY(items[i]->isSeparator());
                continue;
            }
            QCOMPARE(items[i]->text(), QString::fromLatin1(caption));
            QCOMPARE(items[i]->shortcut(), shortcut);
        }
        const QList<QAction *> helpItems = menus[1]->menu()->actions();
        QCOMPARE(helpItems.size(), 1);
        QCOMPARE(helpItems[0]->text(), QStringLiteral("&About..."));
        QCOMPARE(helpItems[0]->shortcut(), QKeySequence());

        QStringList boxes;
        for (const QGroupBox *box : form->findChildren<QGroupBox *>())
            boxes << box->title();
        QCOMPARE(boxes, (QStringList{QStringLiteral("File info"), QStringLiteral("Actions")}));
        QStringList captions;
        for (const QLabel *label : form->findChildren<QLabel *>()) {
            if (!label->buddy())
                continue;
            captions << label->text();
            QVERIFY(static_cast<QLabel *>(label->buddy())->text().isEmpty());
        }
        QCOMPARE(captions, (QStringList{QStringLiteral("Filename:"), QStringLiteral("Offset:"), QStringLiteral("Size:"),
                                        QStringLiteral("Type:")}));
        QStringList buttons;
        for (const QPushButton *button : form->findChildren<QPushButton *>()) {
            buttons << button->text();
            QVERIFY(button->isEnabled());
        }
        QCOMPARE(buttons, (QStringList{QStringLiteral("[Action]"), QStringLiteral("Save as BMP..."),
                                       QStringLiteral("Save file...")}));
        QVERIFY(form->statusText(0).isEmpty() && form->statusText(1).isEmpty());

        QCOMPARE(form->openDialog().Filter, QStringLiteral("LucasArts Bundles (*.lab;*.m4b)|*.lab;*.m4b"));
        QCOMPARE(form->openDialog().DefaultExt, QStringLiteral("lab"));
        QCOMPARE(form->saveDialog().Filter, QStringLiteral("Bitmap Images (*.bmp)|*.bmp"));
        QCOMPARE(form->saveDialog().DefaultExt, QStringLiteral("bmp"));
        QVERIFY(!form->document().isComplete());
        QVERIFY(!form->document().isAudioOpen());
        QCOMPARE(tvtest::entryList(*form)->count(), 0);
    }

    void openShowsEntriesInTableOrder()
    {
        BundleBuilder b;
        b.add("data\\Credits.tab", "credits").add("caf\xE9\x80.bmp", "xy").add("ctl\x01.lua", "z");
        b.entry(2).nameOffset = 0; // two records, one name
        const auto path = write("good.lab", b.bytes());

        open(path);
        QCOMPARE(dialogs->calls.size(), std::size_t(1));
        const DialogCall &call = dialogs->calls[0];
        QCOMPARE(call.kind, DialogCall::Open);
        QCOMPARE(call.filter, QStringLiteral("LucasArts Bundles (*.lab;*.m4b)|*.lab;*.m4b"));
        QCOMPARE(call.defaultExt, QStringLiteral("lab"));

        QCOMPARE(listTexts(tvtest::entryList(*form)),
                 (QStringList{QStringLiteral("data\\Credits.tab"), QStringLiteral(u"caf\u00E9\u20AC.bmp"),
                              QStringLiteral("data\\Credits.tab")}));
        QCOMPARE(form->document().entryCount(), 3);
        QCOMPARE(form->document().entries().at(1).name, std::string("caf\xE9\x80.bmp")); // the bundle's own bytes
        const auto data = std::int32_t(b.dataPos());
        QVERIFY((form->document().entries().at(0).record == tv::EntryRecord{0, data, 7, 0}));
        QVERIFY((form->document().entries().at(1).record == tv::EntryRecord{17, data + 7, 2, 0}));
        QVERIFY((form->document().entries().at(2).record == tv::EntryRecord{0, data + 9, 1, 0}));

        QVERIFY(form->document().isComplete());
        QCOMPARE(form->document().path(), path);
        QCOMPARE(form->statusText(0), QStringLiteral("3 files in the bundle"));
        QCOMPARE(form->statusText(1), QString());
        QCOMPARE(form->selectedRow(), 0);
        QVERIFY(form->document().selectedEntry() &&
                form->document().selectedEntry()->record == form->document().entries().at(0).record);
        QCOMPARE(tvtest::nameValue(*form)->text(), QStringLiteral("data\\Credits.tab"));
        QVERIFY(dialogs->callsOf(DialogCall::Error).empty());

        // The entry bytes come from the bundle that stays open.
        std::vector<std::uint8_t> bytes;
        tv::MemorySink sink(bytes);
        form->document().bundle().copyEntry(form->document().entries().at(1).record, sink);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())), QByteArray("xy"));
    }

    void controlBytesInNamesStayVisible()
    {
        open(write("ctl.lab", BundleBuilder()
                                  .add("a\x01\x7F"
                                       "b")
                                  .bytes()));
        QCOMPARE(tvtest::entryList(*form)->itemText(0), QStringLiteral(u"a\u2401\u2421b"));
        QCOMPARE(form->document().entries().at(0).name, std::string("a\x01\x7F"
                                                                    "b"));
    }

    void cancelledDialogChangesNothing()
    {
        open(write("good.lab", twoEntryBundle()));
        dialogs->reset();
        dialogs->cancel();
        tvtest::openAction(*form)->trigger();
        QCOMPARE(dialogs->calls.size(), std::size_t(1));
        QCOMPARE(tvtest::entryList(*form)->count(), 2);
        QVERIFY(form->document().isComplete());
        QCOMPARE(form->selectedRow(), 0);
    }

    void secondOpenReplacesTheList()
    {
        open(write("one.lab", twoEntryBundle()));
        tvtest::entryList(*form)->setCurrentRow(1);
        open(write("two.lab", BundleBuilder().add("only.bmp", "b").bytes()));
        QCOMPARE(listTexts(tvtest::entryList(*form)), QStringList{QStringLiteral("only.bmp")});
        QCOMPARE(form->statusText(0), QStringLiteral("1 files in the bundle"));
        QCOMPARE(form->selectedRow(), 0);
        QCOMPARE(form->document().path(), QString::fromStdString(dir->file("two.lab").string()));
    }

    void emptyBundleOpens()
    {
        open(write("good.lab", twoEntryBundle()));
        open(write("empty.lab", BundleBuilder().bytes()));
        QVERIFY(form->document().isComplete());
        QCOMPARE(tvtest::entryList(*form)->count(), 0);
        QCOMPARE(form->statusText(0), QStringLiteral("0 files in the bundle"));
        QCOMPARE(tvtest::nameValue(*form)->text(), QStringLiteral("first.tab")); // keeps the earlier selection
        QVERIFY(dialogs->callsOf(DialogCall::Error).empty());
    }

    void notABundle_data()
    {
        QTest::addColumn<std::vector<std::uint8_t>>("bytes");
        QTest::addColumn<QString>("note");
        const QString bink =
            QStringLiteral("This is a Bink animation file used for cutscenes. You'll need the Bink tools to play it.");
        const QString mp3 =
            QStringLiteral("This an MP3 file used for music. You need an external MP3 player to play it.");
        auto padded = [](std::vector<std::uint8_t> v) {
            v.resize(64, 0);
            return v;
        };
        QTest::newRow("Bink") << padded(tvtest::bytesOf("BIKi")) << bink;
        QTest::newRow("older Bink") << padded(tvtest::bytesOf("BIKh")) << QString();
        QTest::newRow("MP3 frame") << padded({0xFF, 0xFB, 0x90, 0x64}) << mp3;
        QTest::newRow("not a frame") << padded({0xFF, 0xE3, 0x18, 0xC4}) << QString();
        QTest::newRow("WAV") << padded(tvtest::bytesOf("RIFF")) << mp3;
        QTest::newRow("zip") << padded({'P', 'K', 3, 4}) << QString();
    }

    void notABundle()
    {
        QFETCH(std::vector<std::uint8_t>, bytes);
        QFETCH(QString, note);
        open(write("good.lab", twoEntryBundle()));
        const QString path = write("foreign.lab", bytes);

        QString statusDuringMessage;
        dialogs->reset();
        dialogs->onCall = [&](const DialogCall &c) {
            if (c.kind == DialogCall::Error)
                statusDuringMessage = form->statusText(1);
        };
        open(path);
        // The message shows while the loading text is still up.
        QCOMPARE(statusDuringMessage, QStringLiteral("Loading LAB \"") + path + QStringLiteral("\"..."));

        const auto errors = dialogs->callsOf(DialogCall::Error);
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(errors[0].caption, kTitle);
        QCOMPARE(errors[0].text, QStringLiteral("This is not a LAB bundle.\r\n") + note +
                                     QStringLiteral("\r\nSee the readme.txt for more information about this."));
        QCOMPARE(tvtest::entryList(*form)->count(), 0);
        QVERIFY(!form->document().isComplete());
        QVERIFY(!form->document().bundle().isOpen());
        QCOMPARE(form->statusText(0), QStringLiteral("2 files in the bundle"));
        QCOMPARE(form->statusText(1), QString());
        QCOMPARE(tvtest::nameValue(*form)->text(), QStringLiteral("first.tab"));
    }

    void unreadableFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing") << "missing.lab" << false << "No such file or directory";
        QTest::newRow("shorter than the header") << "short.lab" << true << "Read beyond end of file";
    }

    void unreadableFile()
    {
        QFETCH(QString, name);
        QFETCH(bool, create);
        QFETCH(QString, text);
        open(write("good.lab", twoEntryBundle()));
        const QString path = QString::fromStdString(dir->file(name.toStdString()).string());
        if (create)
            write(name.toLatin1().constData(), tvtest::bytesOf("LABN\1\0\0\0\0"));
        dialogs->reset();
        open(path);

        const auto errors = dialogs->callsOf(DialogCall::Error);
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(errors[0].caption, kTitle);
        QVERIFY2(errors[0].text.contains(text), qPrintable(errors[0].text));
        QCOMPARE(tvtest::entryList(*form)->count(), 0);
        QVERIFY(!form->document().isComplete());
        QVERIFY(!form->document().bundle().isOpen());
        QCOMPARE(form->statusText(0), QStringLiteral("2 files in the bundle"));
        QCOMPARE(form->statusText(1), QString());
    }

    void failurePartWayKeepsEarlierEntries()
    {
        open(write("good.lab", twoEntryBundle()));
        BundleBuilder b;
        b.add("a.tab", "aaa").add("b.bmp", "bb").add("c.lua", "c");
        b.entry(2).nameOffset = -100;
        dialogs->reset();
        open(write("damaged.lab", b.bytes()));

        const auto errors = dialogs->callsOf(DialogCall::Error);
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(errors[0].caption, kTitle);
        QVERIFY(!errors[0].text.isEmpty());
        QCOMPARE(listTexts(tvtest::entryList(*form)), (QStringList{QStringLiteral("a.tab"), QStringLiteral("b.bmp")}));
        QVERIFY(!form->document().isComplete());
        QCOMPARE(form->selectedRow(), -1);
        QVERIFY(!form->document().selectedEntry());
        QCOMPARE(form->statusText(0), QStringLiteral("2 files in the bundle"));
        QCOMPARE(form->statusText(1), QString());
        QCOMPARE(tvtest::nameValue(*form)->text(), QStringLiteral("first.tab"));

        // The entries read so far stay usable.
        QVERIFY(form->document().bundle().isOpen());
        std::vector<std::uint8_t> bytes;
        tv::MemorySink sink(bytes);
        form->document().bundle().copyEntry(form->document().entries().at(0).record, sink);
        QCOMPARE(bytes.size(), std::size_t(3));

        // A click selects again.
        tvtest::entryList(*form)->setCurrentRow(1);
        QCOMPARE(tvtest::nameValue(*form)->text(), QStringLiteral("b.bmp"));
    }

    void olderLayoutOpens()
    {
        open(write("good.lab", twoEntryBundle()));
        QCOMPARE(form->document().layout(), tv::LabLayout::newer);
        tvtest::OlderBundleBuilder b;
        b.add("mo_ta.set", "set").add("gl\\read me.txt", "text").add("empty.bm", "");
        open(write("old.lab", b.bytes()));

        QVERIFY(dialogs->callsOf(DialogCall::Error).empty());
        QCOMPARE(form->document().layout(), tv::LabLayout::older);
        QCOMPARE(
            listTexts(tvtest::entryList(*form)),
            (QStringList{QStringLiteral("mo_ta.set"), QStringLiteral("gl\\read me.txt"), QStringLiteral("empty.bm")}));
        QVERIFY(form->document().isComplete());
        QCOMPARE(form->statusText(0), QStringLiteral("3 files in the bundle"));
        QCOMPARE(form->selectedRow(), 0);
        QCOMPARE(tvtest::typeValue(*form)->text(), QStringLiteral("Set description"));
        QCOMPARE(tvtest::offsetValue(*form)->text(), QString::fromStdString(tv::offsetText(std::int32_t(b.dataPos()))));

        // Cut inside its name table, it fits neither layout: the open fails
        // as any damaged bundle does, and the message says so in words.
        std::vector<std::uint8_t> cut = b.bytes();
        cut.resize(b.nameTablePos() + 4);
        dialogs->reset();
        open(write("cut.lab", cut));
        const auto errors = dialogs->callsOf(DialogCall::Error);
        QCOMPARE(errors.size(), std::size_t(1));
        QVERIFY2(errors[0].text.startsWith(QStringLiteral("This bundle is damaged, or its layout is not one this "
                                                          "viewer knows.")),
                 qPrintable(errors[0].text));
        QVERIFY2(errors[0].text.contains(QStringLiteral("its name table of")), qPrintable(errors[0].text));
        QCOMPARE(tvtest::entryList(*form)->count(), 0);
        QVERIFY(!form->document().isComplete());
        QCOMPARE(form->statusText(0), QStringLiteral("3 files in the bundle"));
        QCOMPARE(form->statusText(1), QString());
    }

    void checkEntrySize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("one byte") << 1 << true;
        QTest::newRow("empty") << 0 << false;
        QTest::newRow("negative") << -5 << false;
    }

    void checkEntrySize()
    {
        QFETCH(int, size);
        QFETCH(bool, accepted);
        QCOMPARE(form->commands().checkEntrySize(tv::EntryRecord{0, 0, size, 0}), accepted);
        const auto errors = dialogs->callsOf(DialogCall::Error);
        QCOMPARE(errors.size(), std::size_t(accepted ? 0 : 1));
        if (!accepted)
            QCOMPARE(errors[0].text, QStringLiteral("Hmm..the filesize is lesser or equal to 0. That's is odd."));
    }

    void enterInEmptyListDoesNothing()
    {
        QTest::keyClick(tvtest::entryList(*form), Qt::Key_Return);
        QTest::keyClick(tvtest::entryList(*form), Qt::Key_Enter);
        QTest::mouseDClick(tvtest::entryList(*form)->viewport(), Qt::LeftButton);
        QVERIFY(dialogs->calls.empty());
        QCOMPARE(tvtest::entryList(*form)->count(), 0);
        QVERIFY(tvtest::nameValue(*form)->text().isEmpty());
    }

    void closeStep_data()
    {
        QTest::addColumn<bool>("audioOpen");
        QTest::addColumn<bool>("audioPresent");
        QTest::addColumn<QStringList>("playerCalls");
        QTest::newRow("audio file, player idle") << false << true << QStringList();
        QTest::newRow("audio file, player open") << true << true << QStringList{"Stop", "Close"};
        QTest::newRow("no audio file, player open") << true << false << QStringList();
    }

    void closeStep()
    {
        QFETCH(bool, audioOpen);
        QFETCH(bool, audioPresent);
        QFETCH(QStringList, playerCalls);
        QStringList log;
        form->setMediaPlayer(new RecordingPlayer(&log));
        open(write("good.lab", twoEntryBundle()));

        auto &tmp = form->tempFiles();
        const std::string paths[] = {tmp.tilePath(), tmp.tgaImagePath(), tmp.audioPath()};
        const std::string tempDir = tmp.directory();
        QVERIFY(tempDir.rfind(dir->file("tmp").string(), 0) == 0);
        tvtest::writeFile(paths[0], {1});
        tvtest::writeFile(paths[1], {2});
        if (audioPresent)
            tvtest::writeFile(paths[2], {3});
        form->document().setAudioOpen(audioOpen);

        form->show();
        QVERIFY(form->close());
        QCOMPARE(log, playerCalls);
        for (const auto &p : paths)
            QVERIFY2(!std::filesystem::exists(p), p.c_str());
        QVERIFY(!std::filesystem::exists(tempDir));
        QVERIFY(!form->document().bundle().isOpen());
        QVERIFY(dialogs->callsOf(DialogCall::Error).empty());
    }

    void closeRightAfterStartTouchesNothing()
    {
        QStringList log;
        form->setMediaPlayer(new RecordingPlayer(&log));
        form->show();
        QVERIFY(form->close());
        QVERIFY(log.isEmpty());
        QVERIFY(!form->tempFiles().hasDirectory());
        QVERIFY(std::filesystem::is_empty(dir->file("tmp")));
        QVERIFY(dialogs->calls.empty());
    }

    void closeGoesOnWhenADeletionFails()
    {
        auto &tmp = form->tempFiles();
        // A directory where a file is expected cannot be unlinked.
        std::filesystem::create_directory(tmp.tilePath());
        tvtest::writeFile(tmp.tgaImagePath(), {1});
        form->show();
        QVERIFY(form->close());
        QVERIFY(!std::filesystem::exists(tmp.tgaImagePath()));
        QVERIFY(dialogs->callsOf(DialogCall::Error).empty());
    }

    void exitAndShortcuts()
    {
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));

        dialogs->cancel();
        QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dialogs->callsOf(DialogCall::Open).size(), std::size_t(1));

        tvtest::writeFile(form->tempFiles().tilePath(), {1});
        tvtest::entryList(*form)->setFocus();
        QTest::keyClick(tvtest::entryList(*form), Qt::Key_X, Qt::ControlModifier);
        QVERIFY(!form->isVisible());
        QVERIFY(!form->tempFiles().hasDirectory()); // the close step ran
    }

    void aboutIsAnInformationBox()
    {
        tvtest::aboutAction(*form)->trigger();
        QCOMPARE(dialogs->calls.size(), std::size_t(1));
        QCOMPARE(dialogs->calls[0].kind, DialogCall::Information);
        QCOMPARE(dialogs->calls[0].caption, kTitle);
        QVERIFY(dialogs->calls[0].text.contains(QStringLiteral("Tovrin resource viewer 2.1")));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
