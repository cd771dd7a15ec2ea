// Changing the open bundle from the windows: "Replace entry..." in the main
// window and "Save into bundle" in the text window. Nothing is written
// without a yes to a question naming the bundle and the entry; afterwards
// the bundle shows again with the same entry selected.
#include "Application.h"
#include "BundleBuilder.h"
#include "EntryList.h"
#include "GeneralErrorHandler.h"
#include "GuiFixture.h"
#include "MainWindowParts.h"
#include "ModalWatch.h"
#include "ScriptedDialogs.h"
#include "TextViewer.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <string>

using tvtest::BundleBuilder;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

BundleBuilder threeEntries()
{
    BundleBuilder b;
    b.add("first.bin", "one").add("data\\credits.tab", "credits\tCredits\r\n").add("last.bin", "three");
    return b;
}

// The bytes of entry `row` of the bundle as the window lists it now.
Bytes entryBytes(TMainForm &main, int row)
{
    Bytes out;
    tv::MemorySink sink(out);
    main.document().bundle().copyEntry(main.document().entries().at(row).record, sink);
    return out;
}

using tvtest::filesIn;

} // namespace

class BundleChangeTest : public QObject, protected tvtest::GuiFixture<Forms> {
    Q_OBJECT

    TMainForm *main() { return form->MainForm; }
    QString bundle;
    Bytes original;

    void open()
    {
        BundleBuilder b = threeEntries();
        original = b.bytes();
        bundle = write("test.lab", original);
        openThroughDialog(*main(), bundle);
        QVERIFY(main()->document().isComplete());
        dialogs->reset();
    }

    Bytes bundleBytes() { return tvtest::readFile(bundle.toStdString()); }

    // Shows the text entry at `row`, changes its text and chooses Save into
    // bundle while the window is up; the question gets `yes`.
    void saveIntoBundle(int row, const QString &text, bool yes)
    {
        tvtest::entryList(*main())->setCurrentRow(row);
        if (yes)
            dialogs->answer(QStringLiteral("yes"));
        else
            dialogs->cancel();
        TTextViewerForm *w = form->TextViewerForm;
        QVERIFY(tvtest::whileModal(
            w, [&] { tvtest::actionButton(*main())->click(); },
            [&] {
                w->RichEdit1->setPlainText(text);
                w->SaveintoBundle1->trigger();
            }));
    }

private slots:
    void initTestCase() { tv::setApplicationTitle(); }
    void init() { setUpWindow(); }
    void cleanup() { tearDownWindow(); }

    void replaceEntryAsksWritesAndSelectsTheEntryAgain()
    {
        open();
        const QString file = write("new.bin", bytesOf("replaced bytes"));
        tvtest::entryList(*main())->setCurrentRow(2);
        dialogs->answer(file);
        dialogs->answer(QStringLiteral("yes"));
        tvtest::replaceAction(*main())->trigger();

        const auto questions = dialogs->callsOf(DialogCall::Question);
        QCOMPARE(questions.size(), std::size_t(1));
        QVERIFY(questions[0].text.contains(QStringLiteral("\"last.bin\"")));
        QVERIFY(questions[0].text.contains(bundle));
        QVERIFY(questions[0].text.contains(file));
        QVERIFY(questions[0].text.contains(QStringLiteral(".bak")));
        QVERIFY(dialogs->callsOf(DialogCall::Error).empty());

        QVERIFY(main()->document().isComplete());
        QCOMPARE(main()->selectedRow(), 2);
        QCOMPARE(tvtest::nameValue(*main())->text(), QStringLiteral("last.bin"));
        QCOMPARE(entryBytes(*main(), 2), bytesOf("replaced bytes"));
        QCOMPARE(entryBytes(*main(), 0), bytesOf("one"));
        QCOMPARE(tvtest::readFile(bundle.toStdString() + ".bak"), original);
        const auto done = dialogs->callsOf(DialogCall::Information);
        QCOMPARE(done.size(), std::size_t(1));
        QVERIFY(done[0].text.contains(QStringLiteral("test.lab.bak")));
    }

    void cancelWritesNothing()
    {
        open();
        const QString file = write("new.bin", bytesOf("replaced bytes"));
        tvtest::entryList(*main())->setCurrentRow(1);
        // No to the question, then cancel in the file dialog.
        dialogs->answer(file);
        dialogs->cancel();
        tvtest::replaceAction(*main())->trigger();
        dialogs->cancel();
        tvtest::replaceAction(*main())->trigger();
        QCOMPARE(dialogs->callsOf(DialogCall::Question).size(), std::size_t(1));

        saveIntoBundle(1, QStringLiteral("changed\n"), false);
        QCOMPARE(dialogs->callsOf(DialogCall::Question).size(), std::size_t(2));

        QCOMPARE(bundleBytes(), original);
        QCOMPARE(filesIn(dir->path()), (std::vector<std::string>{"new.bin", "test.lab", "tmp"}));
        QCOMPARE(main()->selectedRow(), 1);
    }

    void aBundleChangedOnDiskIsRefused()
    {
        open();
        // Another program rewrites the bundle after the window read it.
        Bytes other = original;
        other.back() ^= 1;
        tvtest::writeFile(bundle.toStdString(), other);
        const QString file = write("new.bin", bytesOf("x"));
        tvtest::entryList(*main())->setCurrentRow(0);
        dialogs->answer(file);
        dialogs->answer(QStringLiteral("yes"));
        tvtest::replaceAction(*main())->trigger();
        const auto errors = dialogs->callsOf(DialogCall::Error);
        QCOMPARE(errors.size(), std::size_t(1));
        QVERIFY(errors[0].text.contains(QStringLiteral("changed on disk")));
        QCOMPARE(bundleBytes(), other);
        QVERIFY(!std::filesystem::exists(bundle.toStdString() + ".bak"));
    }

    void saveIntoBundleWritesTheTextWithItsLineEnds()
    {
        open();
        saveIntoBundle(1, QStringLiteral("credits\tMerci\nquit\tFin\n"), true);
        const auto questions = dialogs->callsOf(DialogCall::Question);
        QCOMPARE(questions.size(), std::size_t(1));
        QVERIFY(questions[0].text.contains(QStringLiteral("\"data\\credits.tab\"")));
        QVERIFY(questions[0].text.contains(bundle));
        QVERIFY(dialogs->callsOf(DialogCall::Error).empty());
        QCOMPARE(main()->selectedRow(), 1);
        QCOMPARE(entryBytes(*main(), 1), bytesOf("credits\tMerci\r\nquit\tFin\r\n"));
        QCOMPARE(entryBytes(*main(), 2), bytesOf("three"));

        // A character the code page cannot hold stops the save before the question.
        saveIntoBundle(1, QStringLiteral("snow \u2603"), true);
        QCOMPARE(dialogs->callsOf(DialogCall::Question).size(), std::size_t(1));
        QCOMPARE(entryBytes(*main(), 1), bytesOf("credits\tMerci\r\nquit\tFin\r\n"));
    }
};

QTEST_MAIN(BundleChangeTest)
#include "bundle_change_test.moc"
