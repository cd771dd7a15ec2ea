// Selecting entries fills the "File info" box and sets the two buttons by
// the type table; the action button, a double click and Enter run the
// action that the action table gives for the name.
#include "BundleBuilder.h"
#include "EntryList.h"
#include "GeneralErrorHandler.h"
#include "GuiFixture.h"
#include "MainWindowParts.h"
#include "ScriptedDialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <optional>

using tvtest::BundleBuilder;

namespace {

// Notes which action the dispatch ran instead of running it.
class RecordingForm : public TMainForm {
public:
    using TMainForm::TMainForm;
    QStringList ran;
    void viewTileScreen() override { ran << QStringLiteral("viewTileScreen"); }
    void viewText() override { ran << QStringLiteral("viewText"); }
    void viewFont() override { ran << QStringLiteral("viewFont"); }
    void viewTgaImage() override { ran << QStringLiteral("viewTgaImage"); }
    void viewBitmap() override { ran << QStringLiteral("viewBitmap"); }
    void playAudio() override { ran << QStringLiteral("playAudio"); }
};

} // namespace

class EntryActionsTest : public QObject, protected tvtest::GuiFixture<RecordingForm> {
    Q_OBJECT

    void open(BundleBuilder &b) { openBundle(*form, b); }
    void select(int row)
    {
        // A click on the item, as a person would select it.
        const QRect r = tvtest::entryList(*form)->visualRowRect(row);
        QTest::mouseClick(tvtest::entryList(*form)->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(form->selectedRow(), row);
    }
    void doubleClick(int row)
    {
        const QRect r = tvtest::entryList(*form)->visualRowRect(row);
        QTest::mouseDClick(tvtest::entryList(*form)->viewport(), Qt::LeftButton, {}, r.center());
    }

private slots:
    void initTestCase() { tv::setApplicationTitle(); }

    void init()
    {
        setUpWindow();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void cleanup() { tearDownWindow(); }

    void selectionShowsTheEntry_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("offsetText");
        QTest::addColumn<QString>("sizeText");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("actionEnabled");
        QTest::addColumn<bool>("saveBmpEnabled");

        // The entry selected before has the caption "View surface", which
        // untyped entries keep.
        const QString kept = QStringLiteral("View surface");
        auto row = [](const char *tag, const char *name, int offset, int size, const char *offsetText,
                      const char *sizeText, const char *type, const QString &caption, bool action, bool saveBmp) {
            QTest::newRow(tag) << QByteArray(name) << offset << size << QString::fromLatin1(offsetText)
                               << QString::fromLatin1(sizeText) << QString::fromLatin1(type) << caption << action
                               << saveBmp;
        };
        const QString bmp = QStringLiteral("View BMP image");
        row("upper-case bitmap", "ROOM.BMP", 0, 1000, "0x00000000", "1.000 bytes", "Bitmap image", bmp, true, true);
        row("bitmap before tile", "x.bmp.til", 16, 999, "0x00000010", "999 bytes", "Bitmap image", bmp, true, true);
        row("bitmap before table", "x.tab.bmp", 0x1234ABCD, 65535, "0x1234ABCD", "65.535 bytes", "Bitmap image", bmp,
            true, true);
        row("extension inside the name", "a.bmp.old", 255, 0, "0x000000FF", "0 bytes", "Bitmap image", bmp, true, true);
        row("negative offset and size", "dir\\pic.bmp", -1, -1000, "0xFFFFFFFF", "-1.000 bytes", "Bitmap image", bmp,
            true, true);
        row("largest size", "big.bmp", INT32_MIN, INT32_MAX, "0x80000000", "2.147.483.647 bytes", "Bitmap image", bmp,
            true, true);
        row("tile", "textures\\sky.til", 0, -100, "0x00000000", "-100 bytes", "Tile", QStringLiteral("View image"),
            true, true);
        row("text table", "data\\Credits.TAB", 0, 1, "0x00000000", "1 bytes", "Text table", QStringLiteral("Show text"),
            true, false);
        row("audio", "a.aif", 0, 1, "0x00000000", "1 bytes", "Audio file", QStringLiteral("Play AIF"), true, false);
        row("TGA", "X.Tga", 0, 1, "0x00000000", "1 bytes", "TGA image", QStringLiteral("View TGA image"), true, true);
        row("font", "f.laf", 0, 1, "0x00000000", "1 bytes", "LucasArt font", QStringLiteral("View font"), true, true);
        row("surface", "m.sur", 0, 1, "0x00000000", "1 bytes", "Model surface description", kept, true, false);
        row("voice", "v.wvc", 0, 1, "0x00000000", "1 bytes", "Wave (voice compressed)", kept, false, false);
        row("animation", "a.anim", 0, 1, "0x00000000", "1 bytes", "Model animation", kept, false, false);
        row("script", "_system.lua", 0, 1, "0x00000000", "1 bytes", "Lua script", kept, false, false);
        row("costume", "c.cos", 0, 1, "0x00000000", "1 bytes", "Model costume", kept, false, false);
        row("mesh", "m.mesh", 0, 1, "0x00000000", "1 bytes", "Model mesh", kept, false, false);
        row("sprite", "s.spr", 0, 1, "0x00000000", "1 bytes", "Sprite", kept, false, false);
        row("skeleton", "s.skl", 0, 1, "0x00000000", "1 bytes", "Model skeleton", kept, false, false);
        row("lip sync", "l.lip", 0, 1, "0x00000000", "1 bytes", "Lip sync file", kept, false, false);
        row("no extension", "readme", 0, 1, "0x00000000", "1 bytes", "?", kept, false, false);
    }

    void selectionShowsTheEntry()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, offset);
        QFETCH(int, size);
        QFETCH(QString, offsetText);
        QFETCH(QString, sizeText);
        QFETCH(QString, type);
        QFETCH(QString, caption);
        QFETCH(bool, actionEnabled);
        QFETCH(bool, saveBmpEnabled);

        BundleBuilder b;
        b.add("before.sur", "s");
        b.add(name.toStdString(), "x");
        b.last().offset = offset;
        b.last().size = size;
        open(b);
        QCOMPARE(tvtest::actionButton(*form)->text(), QStringLiteral("View surface"));

        select(1);
        QCOMPARE(tvtest::nameValue(*form)->text(), TMainForm::displayName(name.toStdString()));
        QCOMPARE(tvtest::offsetValue(*form)->text(), offsetText);
        QCOMPARE(tvtest::sizeValue(*form)->text(), sizeText);
        QCOMPARE(tvtest::typeValue(*form)->text(), type);
        QCOMPARE(tvtest::actionButton(*form)->text(), caption);
        QCOMPARE(tvtest::actionButton(*form)->isEnabled(), actionEnabled);
        QCOMPARE(tvtest::saveBmpButton(*form)->isEnabled(), saveBmpEnabled);
        QVERIFY(tvtest::saveFileButton(*form)->isEnabled());
        QVERIFY(form->ran.isEmpty()); // selecting runs nothing
        QVERIFY(dialogs->callsOf(DialogCall::Error).empty());
    }

    void captionLastsOverUntypedEntries()
    {
        BundleBuilder b;
        b.add("x.lua", "1").add("ROOM.BMP", "2").add("y.lua", "3").add("data\\t.tab", "4").add("z.cos", "5");
        open(b);
        // Nothing typed was selected yet.
        QCOMPARE(tvtest::typeValue(*form)->text(), QStringLiteral("Lua script"));
        QCOMPARE(tvtest::actionButton(*form)->text(), QStringLiteral("[Action]"));
        QVERIFY(!tvtest::actionButton(*form)->isEnabled());
        QVERIFY(!tvtest::saveBmpButton(*form)->isEnabled());

        const std::tuple<int, const char *, bool, bool> steps[] = {
            {1, "View BMP image", true, true}, {2, "View BMP image", false, false}, {3, "Show text", true, false},
            {4, "Show text", false, false},    {0, "Show text", false, false},
        };
        for (const auto &[row, caption, action, saveBmp] : steps) {
            select(row);
            QCOMPARE(tvtest::actionButton(*form)->text(), QString::fromLatin1(caption));
            QCOMPARE(tvtest::actionButton(*form)->isEnabled(), action);
            QCOMPARE(tvtest::saveBmpButton(*form)->isEnabled(), saveBmp);
        }
    }

    void keyboardSelectionUpdatesTheLabels()
    {
        BundleBuilder b;
        b.add("a.tab", "aaa").add("b.bmp", "bbbb").add("c.lua", "c");
        open(b);
        const auto data = int(b.dataPos());
        tvtest::entryList(*form)->setFocus();

        const std::tuple<Qt::Key, const char *, int, const char *> steps[] = {
            {Qt::Key_Down, "b.bmp", data + 3, "Bitmap image"}, {Qt::Key_Down, "c.lua", data + 7, "Lua script"},
            {Qt::Key_Home, "a.tab", data, "Text table"},       {Qt::Key_End, "c.lua", data + 7, "Lua script"},
            {Qt::Key_Up, "b.bmp", data + 3, "Bitmap image"},
        };
        for (const auto &[key, name, offset, type] : steps) {
            QTest::keyClick(tvtest::entryList(*form), key);
            QCOMPARE(tvtest::nameValue(*form)->text(), QString::fromLatin1(name));
            QCOMPARE(tvtest::offsetValue(*form)->text(),
                     QStringLiteral("0x") + QStringLiteral("%1").arg(offset, 8, 16, QLatin1Char('0')).toUpper());
            QCOMPARE(tvtest::typeValue(*form)->text(), QString::fromLatin1(type));
        }
        QCOMPARE(tvtest::sizeValue(*form)->text(), QStringLiteral("4 bytes"));
        QVERIFY(form->ran.isEmpty());
    }

    void dispatchFollowsTheActionTable_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("action"); // empty: nothing runs
        QTest::newRow("upper-case bitmap") << QByteArray("ROOM.BMP") << "viewBitmap";
        QTest::newRow("tile before bitmap") << QByteArray("x.bmp.til") << "viewTileScreen";
        QTest::newRow("table before bitmap") << QByteArray("x.tab.bmp") << "viewText";
        QTest::newRow("table") << QByteArray("data\\credits.tab") << "viewText";
        QTest::newRow("surface as text") << QByteArray("models\\crate.sur") << "viewText";
        QTest::newRow("surface before TGA") << QByteArray("x.tga.sur") << "viewText";
        QTest::newRow("font before TGA") << QByteArray("x.tga.laf") << "viewFont";
        QTest::newRow("TGA before bitmap") << QByteArray("X.BMP.TGA") << "viewTgaImage";
        QTest::newRow("bitmap before audio") << QByteArray("a.aif.bmp") << "viewBitmap";
        QTest::newRow("audio") << QByteArray("voices\\a.aif") << "playAudio";
        QTest::newRow("script") << QByteArray("_system.lua") << "";
        QTest::newRow("no extension") << QByteArray("readme") << "";
        QTest::newRow("voice") << QByteArray("v.wvc") << "";
    }

    void dispatchFollowsTheActionTable()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, action);
        BundleBuilder b;
        b.add(name.toStdString(), "data");
        open(b);
        const QStringList once = action.isEmpty() ? QStringList() : QStringList{action};

        // The action button, a double click and Enter all run the same action;
        // the dispatch ignores the button's state, so it is called directly
        // when the type leaves the button disabled.
        if (tvtest::actionButton(*form)->isEnabled()) {
            QTest::mouseClick(tvtest::actionButton(*form), Qt::LeftButton);
            QCOMPARE(form->ran, once);
        }
        form->ran.clear();
        form->runEntryAction();
        QCOMPARE(form->ran, once);

        form->ran.clear();
        doubleClick(0);
        QCOMPARE(form->ran, once);

        form->ran.clear();
        tvtest::entryList(*form)->setFocus();
        QTest::keyClick(tvtest::entryList(*form), Qt::Key_Return);
        QCOMPARE(form->ran, once);

        QVERIFY(dialogs->calls.size() == 1); // the open dialog alone
        QCOMPARE(form->selectedRow(), 0);
    }

    void noSelectionRunsNothing()
    {
        BundleBuilder b;
        b.add("a.bmp", "x");
        open(b);
        tvtest::entryList(*form)->clearSelection();
        QCOMPARE(form->selectedRow(), -1);
        form->runEntryAction();
        QTest::keyClick(tvtest::entryList(*form), Qt::Key_Return);
        QVERIFY(form->ran.isEmpty());
    }
};

QTEST_MAIN(EntryActionsTest)
#include "entry_actions_test.moc"
