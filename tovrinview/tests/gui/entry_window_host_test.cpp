// The text and image windows on their own, with a small host instead of the
// main window: their saves use the host's dialog state and name the entry
// they were given, "Save into bundle" hands that entry's place and the
// window's text to the host, and failures reach the host's error boxes.
#include "BMPTools.h"
#include "Dialogs.h"
#include "EntryWindowHost.h"
#include "Errors.h"
#include "GeneralErrorHandler.h"
#include "ImageViewer.h"
#include "ScriptedDialogs.h"
#include "TextViewer.h"
#include "testsupport/Files.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QtTest>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

class FakeHost : public EntryWindowHost {
public:
    struct Replace {
        int entry;
        Bytes bytes;
        QString fromText;
    };

    ScriptedDialogs scripted;
    FileDialogState save;
    std::vector<Replace> replaces;
    std::vector<QString> errors;
    // Thrown by the next replace instead of recording it.
    std::optional<std::string> replaceFailure;

    Dialogs &dialogs() override { return scripted; }
    FileDialogState &saveDialog() override { return save; }
    bool ReplaceEntryInBundle(int entry, tv::EntryBytes newBytes, const QString &fromText) override
    {
        if (replaceFailure)
            throw tv::FileError(*replaceFailure);
        replaces.push_back({entry, newBytes.bytes, fromText});
        return true;
    }
    void showError(const QString &text) override { errors.push_back(text); }
};

const QString kTitle = QStringLiteral("Tovrin resource viewer");

} // namespace

class EntryWindowHostTest : public QObject {
    Q_OBJECT

    std::optional<testsupport::TempDir> dir;
    std::optional<FakeHost> host;

    QString path(const char *name) const { return QString::fromStdString(dir->file(name).string()); }

private slots:
    void initTestCase() { tv::setApplicationTitle(); }
    void init()
    {
        dir.emplace();
        host.emplace();
        host->save.Filter = QStringLiteral("Bitmap Images (*.bmp)|*.bmp");
        host->save.DefaultExt = QStringLiteral("bmp");
    }
    void cleanup()
    {
        host.reset();
        dir.reset();
    }

    void textWindowSavesTheEntryItWasGiven()
    {
        TTextViewerForm w(&*host);
        QCOMPARE(w.MainForm, static_cast<EntryWindowHost *>(&*host));
        w.LoadText(bytesOf("one\r\ntwo"), ShownEntry{"data\\credits.tab", 7});
        QTest::keyClicks(w.RichEdit1, "zero ");

        host->scripted.answer(path("out.txt"));
        w.Saveas1->trigger();
        const auto saves = host->scripted.callsOf(DialogCall::Save);
        QCOMPARE(saves.size(), std::size_t(1));
        QCOMPARE(saves[0].fileName, QStringLiteral("credits.tab"));
        QCOMPARE(saves[0].filter, QStringLiteral("Text files (*.txt)|*.txt"));
        QCOMPARE(saves[0].defaultExt, QStringLiteral("bmp"));
        // The dialog's state stays with the host for the next save command.
        QCOMPARE(host->save.Filter, QStringLiteral("Text files (*.txt)|*.txt"));
        QCOMPARE(host->save.FileName, path("out.txt"));
        QCOMPARE(testsupport::readFile(dir->file("out.txt")), bytesOf("zero one\r\ntwo"));

        w.SaveintoBundle1->trigger();
        QCOMPARE(host->replaces.size(), std::size_t(1));
        QCOMPARE(host->replaces[0].entry, 7);
        QCOMPARE(host->replaces[0].bytes, bytesOf("zero one\r\ntwo"));
        QCOMPARE(host->replaces[0].fromText, QStringLiteral("the text of this window"));
        QVERIFY(host->errors.empty());
        QVERIFY(host->scripted.callsOf(DialogCall::Error).empty());
    }

    void textWindowWithoutAnEntryReplacesNothing()
    {
        TTextViewerForm w(&*host);
        w.SaveintoBundle1->trigger();
        QVERIFY(host->replaces.empty());
        QVERIFY(host->scripted.calls.empty());
    }

    void textWindowFailuresReachTheHost()
    {
        TTextViewerForm w(&*host);
        w.LoadText(bytesOf("text"), ShownEntry{"a.tab", 2});

        // A character the code page cannot hold: the host says so, nothing is replaced.
        w.RichEdit1->setPlainText(QString::fromUtf16(u"text \u263A"));
        w.SaveintoBundle1->trigger();
        QVERIFY(host->replaces.empty());
        QCOMPARE(host->errors.size(), std::size_t(1));
        QVERIFY2(host->errors[0].contains(QStringLiteral("Nothing was written")), qPrintable(host->errors[0]));

        // A replace that fails ends in the general error box of the host's dialogs.
        w.RichEdit1->setPlainText(QStringLiteral("text"));
        host->replaceFailure = "The bundle changed on disk";
        w.SaveintoBundle1->trigger();
        const auto boxes = host->scripted.callsOf(DialogCall::Error);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].caption, kTitle);
        QCOMPARE(boxes[0].text, QStringLiteral("The bundle changed on disk"));
        QCOMPARE(host->errors.size(), std::size_t(1));
    }

    void imageWindowSavesThePictureOfItsEntry()
    {
        const Bytes pixels(3 * 2 * 4, 0x7F);
        tv::BmpStream bmp;
        tv::WriteBMP32ToStream(bmp, pixels, 3, 2);
        TImageForm w(&*host);
        QCOMPARE(w.MainForm, static_cast<EntryWindowHost *>(&*host));
        w.LoadPicture(bmp, ShownEntry{"textures\\sky.til", 4});

        // A stream that is no bitmap leaves the picture and its entry as they were.
        QVERIFY_THROWS_EXCEPTION(tv::FormatError, w.LoadPicture(bytesOf("not a bitmap"), ShownEntry{"b.bmp", 5}));
        QCOMPARE(w.shownEntry().name, std::string("textures\\sky.til"));

        host->save.Filter = QStringLiteral("All files (*.*)|*.*");
        host->scripted.answer(path("sky.bmp"));
        w.SaveasBMP1->trigger();
        const auto saves = host->scripted.callsOf(DialogCall::Save);
        QCOMPARE(saves.size(), std::size_t(1));
        QCOMPARE(saves[0].fileName, QStringLiteral("sky.bmp"));
        // The image window sets no filter of its own.
        QCOMPARE(saves[0].filter, QStringLiteral("All files (*.*)|*.*"));
        QCOMPARE(testsupport::readFile(dir->file("sky.bmp")), bmp);

        // A file that cannot be written ends in the host's general error box.
        const QString missing = path("missing") + QStringLiteral("/sky.bmp");
        host->scripted.answer(missing);
        w.SaveasBMP1->trigger();
        const auto boxes = host->scripted.callsOf(DialogCall::Error);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].caption, kTitle);
        QVERIFY2(boxes[0].text.contains(missing), qPrintable(boxes[0].text));
        QVERIFY(host->errors.empty());
    }
};

QTEST_MAIN(EntryWindowHostTest)
#include "entry_window_host_test.moc"
