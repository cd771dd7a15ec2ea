// The entry filter of the main window: typing narrows the list, clearing
// restores it, and every action works on the entry selected in what is shown.
#include "BundleBuilder.h"
#include "EntryList.h"
#include "ExtractAll.h"
#include "GeneralErrorHandler.h"
#include "GuiFixture.h"
#include "MainWindowParts.h"
#include "ScriptedDialogs.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <filesystem>
#include <memory>

using tvtest::BundleBuilder;

namespace {

QStringList listTexts(const EntryList *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

// Records which action the dispatch chose instead of running it.
class RecordingForm : public TMainForm {
public:
    using TMainForm::TMainForm;
    QStringList ran;
    void viewText() override { ran << QStringLiteral("text"); }
    void viewBitmap() override { ran << QStringLiteral("bmp"); }
    void viewTgaImage() override { ran << QStringLiteral("tga"); }
};

} // namespace

class EntryFilterTest : public QObject, protected tvtest::GuiFixture<RecordingForm> {
    Q_OBJECT

    std::unique_ptr<TExtractForm> extractForm;

    BundleBuilder sample()
    {
        BundleBuilder b;
        b.add("data\\credits.tab", "credits").add("LOGO.BMP", "logo").add("textures\\sky.tga", "sky");
        b.add("Data\\Readme.TXT", "readme").add("textures\\sea.tga", "sea");
        return b;
    }

    void type(const QString &text)
    {
        tvtest::entryFilter(*form)->clear();
        QTest::keyClicks(tvtest::entryFilter(*form), text);
    }

private slots:
    void initTestCase() { tv::setApplicationTitle(); }
    void init()
    {
        setUpWindow();
        extractForm = std::make_unique<TExtractForm>(form.get());
        form->setForms(nullptr, nullptr, extractForm.get());
        BundleBuilder b = sample();
        openBundle(*form, b);
    }
    void cleanup()
    {
        extractForm.reset();
        tearDownWindow();
    }

    void typingNarrowsTheList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        const QString credits = QStringLiteral("data\\credits.tab"), logo = QStringLiteral("LOGO.BMP"),
                      sky = QStringLiteral("textures\\sky.tga"), readme = QStringLiteral("Data\\Readme.TXT"),
                      sea = QStringLiteral("textures\\sea.tga");
        QTest::newRow("part of a name") << "s\\s" << QStringList{sky, sea};
        QTest::newRow("letter case ignored") << "DATA" << QStringList{credits, readme};
        QTest::newRow("slash for backslash") << "data/r" << QStringList{readme};
        QTest::newRow("star") << "t*.t" << QStringList{credits, sky, readme, sea};
        QTest::newRow("question mark") << "s?a" << QStringList{sea};
        QTest::newRow("nothing") << "zzz" << QStringList{};
        // Typed key by key, "[ls" shows nothing until "]" makes it a set.
        QTest::newRow("set closed by the last key") << "[ls]" << QStringList{credits, logo, sky, sea};
    }

    void typingNarrowsTheList()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        type(text);
        QCOMPARE(listTexts(tvtest::entryList(*form)), shown);
        QCOMPARE(form->statusText(0), QStringLiteral("%1 of 5 files shown").arg(shown.size()));
    }

    void selectionFollowsWhatIsShown()
    {
        QCOMPARE(form->selectedRow(), 0);
        // The selected entry hidden: the first shown one is selected and shown.
        type(QStringLiteral(".tga"));
        QCOMPARE(form->selectedRow(), 2);
        QCOMPARE(tvtest::nameValue(*form)->text(), QStringLiteral("textures\\sky.tga"));
        QCOMPARE(tvtest::typeValue(*form)->text(), QStringLiteral("TGA image"));

        // A click on the second shown row selects the fifth entry.
        tvtest::entryList(*form)->setCurrentRow(1);
        QCOMPARE(form->selectedRow(), 4);
        QCOMPARE(form->document().selectedEntry()->name, std::string("textures\\sea.tga"));
        QCOMPARE(tvtest::nameValue(*form)->text(), QStringLiteral("textures\\sea.tga"));
        QCOMPARE(form->document().selectedEntry()->record.Size, 3);

        // It stays selected while it is shown, and after the filter is cleared.
        type(QStringLiteral("sea"));
        QCOMPARE(form->selectedRow(), 4);
        tvtest::entryFilter(*form)->clear();
        QCOMPARE(tvtest::entryList(*form)->count(), 5);
        QCOMPARE(form->selectedRow(), 4);
        QCOMPARE(tvtest::entryList(*form)->currentRow(), 4);
        QCOMPARE(form->statusText(0), QStringLiteral("5 files in the bundle"));

        // Nothing shown, nothing selected: the facts stay, the actions do nothing.
        type(QStringLiteral("zzz"));
        QCOMPARE(form->selectedRow(), -1);
        QVERIFY(!form->document().selectedEntry());
        QCOMPARE(tvtest::nameValue(*form)->text(), QStringLiteral("textures\\sea.tga"));
        dialogs->reset();
        form->runEntryAction();
        form->saveEntryFile();
        QVERIFY(form->ran.isEmpty());
        QVERIFY(dialogs->calls.empty());

        // Shown again, it is selected again: the facts describe what is selected.
        tvtest::entryFilter(*form)->clear();
        QCOMPARE(form->selectedRow(), 4);
        QCOMPARE(form->document().selectedEntry()->name, std::string("textures\\sea.tga"));
        tvtest::entryFilter(*form)->setText(QStringLiteral("zzz"));
        tvtest::entryFilter(*form)->setText(QStringLiteral("s"));
        QCOMPARE(form->selectedRow(), 4);
    }

    void actionsWorkOnTheShownSelection()
    {
        type(QStringLiteral("readme"));
        QCOMPARE(tvtest::typeValue(*form)->text(), QStringLiteral("Text file"));
        form->runEntryAction();
        QCOMPARE(form->ran, QStringList{QStringLiteral("text")});

        // Save file... writes the selected entry's bytes.
        dialogs->answer(path("out.txt"));
        form->saveEntryFile();
        QCOMPARE(tvtest::readFile(dir->file("out.txt")), tvtest::bytesOf("readme"));

        // Enter in the list runs the action of the selected shown entry.
        type(QStringLiteral("logo"));
        form->ran.clear();
        QTest::keyClick(tvtest::entryList(*form), Qt::Key_Return);
        QCOMPARE(form->ran, QStringList{QStringLiteral("bmp")});
    }

    void extractAllTakesTheWholeBundleAndSaysSo()
    {
        type(QStringLiteral(".tga"));
        const QString target = path("out");
        std::filesystem::create_directory(dir->file("out"));
        dialogs->answer(target);
        tvtest::extractAllAction(*form)->trigger();
        const auto folders = dialogs->callsOf(DialogCall::Folder);
        QCOMPARE(folders.size(), std::size_t(1));
        QCOMPARE(folders[0].caption, QStringLiteral("Select the directory to extract the files to. The filter does "
                                                    "not apply: all 5 entries are extracted, not only the 2 shown."));
        QVERIFY(std::filesystem::exists(dir->file("out") / "test" / "data" / "credits.tab"));
        QVERIFY(std::filesystem::exists(dir->file("out") / "test" / "LOGO.BMP"));

        // Without a filter, the title is the usual one.
        tvtest::entryFilter(*form)->clear();
        dialogs->reset();
        dialogs->cancel();
        tvtest::extractAllAction(*form)->trigger();
        QCOMPARE(dialogs->callsOf(DialogCall::Folder)[0].caption,
                 QStringLiteral("Select the directory to extract the files to."));
    }

    void ctrlFFocusesTheFilterAndEscClearsIt()
    {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        tvtest::entryList(*form)->setFocus();
        QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(tvtest::entryFilter(*form)->hasFocus());
        QTest::keyClicks(tvtest::entryFilter(*form), QStringLiteral("logo"));
        QCOMPARE(tvtest::entryList(*form)->count(), 1);
        // Down goes to the list, Esc in the filter shows everything again.
        QTest::keyClick(tvtest::entryFilter(*form), Qt::Key_Down);
        QTRY_VERIFY(tvtest::entryList(*form)->hasFocus());
        QTest::keyClick(tvtest::entryFilter(*form), Qt::Key_Escape);
        QCOMPARE(tvtest::entryFilter(*form)->text(), QString());
        QCOMPARE(tvtest::entryList(*form)->count(), 5);
    }

    void openingAnotherBundleClearsTheFilter()
    {
        type(QStringLiteral("tga"));
        openThroughDialog(*form, write("two.lab", BundleBuilder().add("a.tab", "a").add("b.tga", "b").bytes()));
        QCOMPARE(tvtest::entryFilter(*form)->text(), QString());
        QCOMPARE(listTexts(tvtest::entryList(*form)), (QStringList{QStringLiteral("a.tab"), QStringLiteral("b.tga")}));
        QCOMPARE(form->statusText(0), QStringLiteral("2 files in the bundle"));
        QCOMPARE(form->selectedRow(), 0);
    }
};

QTEST_MAIN(EntryFilterTest)
#include "entry_filter_test.moc"
