// The text window: text and surface entries shown modally for reading and
// editing, saved back as 8-bit text byte for byte, the keys and the menu,
// the save dialog's filter and suggested name, and the refusals that show
// no window or write nothing.
#include "Application.h"
#include "BMPTools.h"
#include "BundleBuilder.h"
#include "EntryList.h"
#include "GeneralErrorHandler.h"
#include "GuiFixture.h"
#include "ImageViewer.h"
#include "MainWindowParts.h"
#include "ModalWatch.h"
#include "ScriptedDialogs.h"
#include "TextViewer.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <string>

using tvtest::BundleBuilder;
using Bytes = std::vector<std::uint8_t>;

Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(std::function<void(TTextViewerForm *)>)

namespace {

const QString kTitle = QStringLiteral("Tovrin resource viewer");
const QString kSizeMessage = QStringLiteral("Hmm..the filesize is lesser or equal to 0. That's is odd.");
const QString kTextFilter = QStringLiteral("Text files (*.txt)|*.txt");

Bytes bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

Bytes allBytes()
{
    Bytes b;
    for (int i = 0; i < 256; ++i)
        b.push_back(std::uint8_t(i));
    return b;
}

// The zero byte, the range where Windows-1252 differs from Latin-1 (its
// five undefined bytes among them) and a Latin-1 letter.
Bytes codePageBytes()
{
    Bytes b = bytesOf("zero:");
    b.push_back(0x00);
    b.push_back('\r'), b.push_back('\n');
    for (int i = 0x80; i <= 0x9F; ++i)
        b.push_back(std::uint8_t(i));
    b.push_back('\r'), b.push_back('\n');
    b.push_back(0xE9);
    return b;
}

} // namespace

class TextWindowTest : public QObject, protected tvtest::GuiFixture<Forms> {
    Q_OBJECT

    TMainForm *main() { return form->MainForm; }
    TTextViewerForm *window() { return form->TextViewerForm; }
    QString shownText() { return QString::fromStdU16String(window()->windowText()); }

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

    void activate()
    {
        window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window()));
    }

    // Selects `row`, shows it and presses Ctrl+S in the text area, the save
    // dialog answering with `target`. Returns whether the window was still
    // open after the save.
    bool showAndSave(int row, const std::filesystem::path &target, const std::function<void()> &edit = {})
    {
        tvtest::entryList(*main())->setCurrentRow(row);
        dialogs->answer(QString::fromStdString(target.string()));
        bool openAfterSave = false;
        const bool shown = whileShown([&] { tvtest::actionButton(*main())->click(); },
                                      [&] {
                                          activate();
                                          if (edit)
                                              edit();
                                          QTest::keyClick(window()->RichEdit1, Qt::Key_S, Qt::ControlModifier);
                                          openAfterSave = window()->isVisible();
                                      });
        return shown && openAfterSave;
    }

private slots:
    void initTestCase() { tv::setApplicationTitle(); }

    void init() { setUpWindow(); }
    void cleanup() { tearDownWindow(); }

    void windowParts()
    {
        TTextViewerForm *w = window();
        QCOMPARE(w->windowTitle(), QStringLiteral("Text viewer"));
        QCOMPARE(w->MainMenu1->actions(), QList<QAction *>{w->File1->menuAction()});
        QCOMPARE(w->File1->title(), QStringLiteral("&File"));
        QCOMPARE(w->File1->actions(), (QList<QAction *>{w->Saveas1, w->SaveintoBundle1, w->Exit1}));
        QCOMPARE(w->SaveintoBundle1->text(), QStringLiteral("Save &into bundle"));
        QCOMPARE(w->Saveas1->text(), QStringLiteral("Save &as..."));
        QCOMPARE(w->Saveas1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
        QCOMPARE(w->Exit1->text(), QStringLiteral("E&xit"));
        QCOMPARE(w->Exit1->shortcut(), QKeySequence());
        QCOMPARE(w->RichEdit1->toPlainText(), QStringLiteral("RichEdit1"));
        QVERIFY(!w->RichEdit1->isReadOnly());
        QCOMPARE(w->RichEdit1->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(w->RichEdit1->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(w->RichEdit1->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QVERIFY(!w->isVisible());
    }

    void entryShowsInTheWindow_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("text table") << QByteArray("data\\credits.tab") << bytesOf("credits\tCredits\r\nquit\tQuit\r\n")
                                    << QStringLiteral("credits\tCredits\nquit\tQuit\n");
        QTest::newRow("surface") << QByteArray("models\\crate.sur") << bytesOf("surface crate\n  shininess 0.2")
                                 << QStringLiteral("surface crate\n  shininess 0.2");
        QTest::newRow("zero and control bytes") << QByteArray("ctl.tab") << Bytes{'a', 0, 'b', 0x1B, 0x7F, 0xE9}
                                                << QString::fromUtf16(u"a\u2400b\u241B\u2421\u00E9");
        QTest::newRow("undefined bytes") << QByteArray("undef.tab") << Bytes{0x80, 0x81, 0x9D}
                                         << QString::fromUtf16(u"\u20AC\u27E881\u27E9\u27E89D\u27E9");
    }

    void entryShowsInTheWindow()
    {
        QFETCH(QByteArray, name);
        QFETCH(Bytes, bytes);
        QFETCH(QString, text);
        BundleBuilder b;
        b.add("first.lua", "x").add(name.toStdString(), bytes);
        open(b);
        tvtest::entryList(*main())->setCurrentRow(1);

        const bool shown =
            whileShown([&] { tvtest::actionButton(*main())->click(); },
                       [&] {
                           TTextViewerForm *w = window();
                           QVERIFY(w->isModal());
                           QCOMPARE(w->RichEdit1->toPlainText(), text);
                           QCOMPARE(w->focusWidget(), static_cast<QWidget *>(w->RichEdit1));
                           QCOMPARE(w->RichEdit1->textCursor().position(), 0);
                           // 691 x 524 outside: a text area of 683 x 478 right below the menu bar.
                           QCOMPARE(w->RichEdit1->size(), QSize(683, 478));
                           QCOMPARE(w->RichEdit1->pos(), QPoint(0, w->MainMenu1->height()));
                           QCOMPARE(w->outerSize(), QSize(691, 524));
                           const QSize screen = w->screen()->geometry().size();
                           QCOMPARE(w->pos(), QPoint((screen.width() - 691) / 2, (screen.height() - 524) / 2));
                           QVERIFY(w->minimumSize() != w->maximumSize());
                           QCOMPARE(main()->statusText(1), QString());
                           QVERIFY(!QGuiApplication::overrideCursor());
                       });
        QVERIFY(shown);
        QVERIFY(dialogs->calls.empty());
        QVERIFY(!window()->isVisible());
        // The text outlives the window.
        QCOMPARE(window()->RichEdit1->toPlainText(), text);
    }

    void longLinesScrollBothWays()
    {
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += "line " + std::to_string(i) + " " + std::string(400, 'x') + "\r\n";
        BundleBuilder b;
        b.add("long.tab", text);
        open(b);
        QVERIFY(whileShown([&] { tvtest::actionButton(*main())->click(); },
                           [&] {
                               QVERIFY(window()->RichEdit1->horizontalScrollBar()->isVisible());
                               QVERIFY(window()->RichEdit1->verticalScrollBar()->isVisible());
                           }));
    }

    void resizedWindowKeepsItsSize()
    {
        BundleBuilder b;
        b.add("a.tab", "a");
        open(b);
        QVERIFY(whileShown([&] { tvtest::actionButton(*main())->click(); },
                           [&] {
                               window()->resize(300, 200);
                               QTRY_COMPARE(window()->size(), QSize(300, 200));
                           }));
        QVERIFY(whileShown([&] { tvtest::actionButton(*main())->click(); },
                           [&] {
                               TTextViewerForm *w = window();
                               QCOMPARE(w->size(), QSize(300, 200));
                               const QSize outer = w->outerSize();
                               const QSize screen = w->screen()->geometry().size();
                               QCOMPARE(w->pos(), QPoint((screen.width() - outer.width()) / 2,
                                                         (screen.height() - outer.height()) / 2));
                           }));
    }

    void uneditedSaveGivesTheEntryBack_data()
    {
        QTest::addColumn<Bytes>("bytes");
        QTest::newRow("CR LF") << bytesOf("first line\r\nsecond\tcolumn\r\n\r\nlast\r\n");
        QTest::newRow("LF, no last line end") << bytesOf("first\nsecond");
        QTest::newRow("lone CR") << bytesOf("first\rsecond\r");
        QTest::newRow("mixed") << bytesOf("a\r\nb\nc\rd\n\r\r\n");
        QTest::newRow("zero, 80-9F and E9") << codePageBytes();
        QTest::newRow("every byte") << allBytes();
        QTest::newRow("no-break space and soft hyphen") << Bytes{'a', 0xA0, 'b', 0xAD, 'c'};
    }

    void uneditedSaveGivesTheEntryBack()
    {
        QFETCH(Bytes, bytes);
        BundleBuilder b;
        b.add("text\\credits.tab", bytes);
        open(b);
        const auto target = dir->file("out.txt");
        tvtest::writeFile(target, Bytes(500, 0xEE)); // replaced without a question

        QVERIFY(showAndSave(0, target));
        const auto saves = dialogs->callsOf(DialogCall::Save);
        QCOMPARE(saves.size(), std::size_t(1));
        QCOMPARE(saves[0].filter, kTextFilter);
        QCOMPARE(saves[0].defaultExt, QStringLiteral("bmp"));
        QCOMPARE(saves[0].fileName, QStringLiteral("credits.tab"));
        QVERIFY(dialogs->callsOf(DialogCall::Error).empty());
        QCOMPARE(tvtest::readFile(target), bytes);
    }

    void editedTextIsSavedWithItsEdits()
    {
        const Bytes entry = bytesOf("one\r\ntwo\r\n");
        BundleBuilder b;
        b.add("a.tab", entry);
        const Bytes bundle = b.bytes();
        open(b);
        const auto target = dir->file("edited.txt");
        QVERIFY(showAndSave(0, target, [&] {
            QTest::keyClicks(window()->RichEdit1, "zero");
            QTest::keyClick(window()->RichEdit1, Qt::Key_Return); // a line break, not the end
            QVERIFY(window()->isVisible());
            QTest::keyClick(window()->RichEdit1, Qt::Key_End);
            QTest::keyClicks(window()->RichEdit1, "!");
        }));
        QVERIFY(dialogs->callsOf(DialogCall::Error).empty());
        QCOMPARE(tvtest::readFile(target), bytesOf("zero\r\none!\r\ntwo\r\n"));

        // The bundle is untouched, and the next showing has its text again.
        QCOMPARE(tvtest::readFile(dir->file("test.lab")), bundle);
        QVERIFY(whileShown([&] { tvtest::actionButton(*main())->click(); },
                           [&] { QCOMPARE(shownText(), QStringLiteral("one\ntwo\n")); }));
    }

    void typedControlPicturesAreBytes()
    {
        BundleBuilder b;
        b.add("a.tab", "ab");
        open(b);
        const auto target = dir->file("ctl.txt");
        QVERIFY(showAndSave(0, target, [&] {
            QTest::keyClick(window()->RichEdit1, Qt::Key_End);
            window()->RichEdit1->insertPlainText(QString::fromUtf16(u"\u2400\u241B\u27E88D\u27E9"));
        }));
        QCOMPARE(tvtest::readFile(target), (Bytes{'a', 'b', 0x00, 0x1B, 0x8D}));
    }

    void charactersOutsideTheCodePageAreNotWritten_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("inMessage");
        QTest::addColumn<QString>("selected");
        QTest::newRow("one") << QString::fromUtf16(u"\u263A") << 7
                             << QString::fromUtf16(u"\"\u263A\" (U+263A), in line 2") << QString::fromUtf16(u"\u263A");
        QTest::newRow("beyond 16 bits") << QString::fromUtf16(u"\U0001F600") << 4
                                        << QStringLiteral("(U+1F600), in line 1") << QString::fromUtf16(u"\U0001F600");
        QTest::newRow("several") << QString::fromUtf16(u"\u4E2D\u6587\u4E2D") << 0
                                 << QString::fromUtf16(u"3 characters that the Windows-1252 code page cannot hold, "
                                                       u"among them \"\u4E2D\" (U+4E2D), \"\u6587\" (U+6587). "
                                                       u"The first, in line 1")
                                 << QString::fromUtf16(u"\u4E2D");
    }

    void charactersOutsideTheCodePageAreNotWritten()
    {
        QFETCH(QString, typed);
        QFETCH(int, at);
        QFETCH(QString, inMessage);
        QFETCH(QString, selected);
        BundleBuilder b;
        b.add("a.tab", "line\r\nsecond");
        open(b);
        const auto target = dir->file("never.txt");
        QString selection;
        QVERIFY(showAndSave(0, target, [&] {
            QTextCursor c = window()->RichEdit1->textCursor();
            c.setPosition(at);
            c.insertText(typed);
            c.movePosition(QTextCursor::End);
            window()->RichEdit1->setTextCursor(c);
        }));
        // Said before any dialog: nothing is written, the window stays with
        // its text and the offending character selected.
        QVERIFY(dialogs->callsOf(DialogCall::Save).empty());
        const auto errors = dialogs->callsOf(DialogCall::Error);
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(errors[0].caption, kTitle);
        QVERIFY2(errors[0].text.contains(inMessage), qPrintable(errors[0].text));
        QVERIFY2(errors[0].text.contains(QStringLiteral("Nothing was written")), qPrintable(errors[0].text));
        QVERIFY(!std::filesystem::exists(target));
        QCOMPARE(window()->RichEdit1->textCursor().selectedText(), selected);
        QVERIFY(window()->RichEdit1->toPlainText().contains(typed));
        // The dialog's settings are those of a text save all the same.
        QCOMPARE(main()->saveDialog().Filter, kTextFilter);
    }

    void closingKeys_data()
    {
        QTest::addColumn<std::function<void(TTextViewerForm *)>>("act");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("text"); // afterwards
        auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}) {
            return std::function<void(TTextViewerForm *)>(
                [k, m](TTextViewerForm *w) { QTest::keyClick(w->RichEdit1, k, m); });
        };
        QTest::newRow("Esc") << key(Qt::Key_Escape) << true << QStringLiteral("ab");
        QTest::newRow("Enter") << key(Qt::Key_Return) << false << QStringLiteral("\nab");
        QTest::newRow("keypad Enter") << key(Qt::Key_Enter, Qt::KeypadModifier) << false << QStringLiteral("\nab");
        QTest::newRow("Space") << key(Qt::Key_Space) << false << QStringLiteral(" ab");
        QTest::newRow("letter") << key(Qt::Key_Q) << false << QStringLiteral("qab");
        QTest::newRow("menu Exit") << std::function<void(TTextViewerForm *)>([](TTextViewerForm *w) {
            w->Exit1->trigger();
        }) << true << QStringLiteral("ab");
    }

    void closingKeys()
    {
        QFETCH(std::function<void(TTextViewerForm *)>, act);
        QFETCH(bool, closes);
        QFETCH(QString, text);
        BundleBuilder b;
        b.add("a.tab", "ab");
        open(b);
        bool closed = false;
        QVERIFY(whileShown([&] { tvtest::actionButton(*main())->click(); },
                           [&] {
                               activate();
                               act(window());
                               closed = !window()->isVisible();
                           }));
        QCOMPARE(closed, closes);
        QCOMPARE(shownText(), text);
        QVERIFY(dialogs->calls.empty());
    }

    void suggestedName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("suggested");
        const QByteArray longPart(300, 'n');
        QTest::newRow("plain") << QByteArray("credits.tab") << QStringLiteral("credits.tab");
        QTest::newRow("folders") << QByteArray("data\\menu\\credits.tab") << QStringLiteral("credits.tab");
        QTest::newRow("surface") << QByteArray("models\\crate.sur") << QStringLiteral("crate.sur");
        QTest::newRow("long last part") << QByteArray("dir\\" + longPart + ".tab")
                                        << QString::fromLatin1(longPart + ".tab");
        QTest::newRow("code-page letters") << QByteArray("caf\xE9.tab") << QString::fromUtf16(u"caf\u00E9.tab");
        QTest::newRow("control byte") << QByteArray("a\x01z.tab") << QString::fromUtf16(u"a\u2401z.tab");
    }

    void suggestedName()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, suggested);
        BundleBuilder b;
        b.add(name.toStdString(), "x");
        open(b);
        dialogs->cancel();
        QVERIFY(whileShown([&] { tvtest::actionButton(*main())->click(); }, [&] { window()->Saveas1->trigger(); }));
        const auto saves = dialogs->callsOf(DialogCall::Save);
        QCOMPARE(saves.size(), std::size_t(1));
        QCOMPARE(saves[0].fileName, suggested);
        QVERIFY(!saves[0].fileName.contains(QChar(0)));
        // A cancelled dialog writes nothing.
        QCOMPARE(dialogs->calls.size(), std::size_t(1));
        QCOMPARE(std::distance(std::filesystem::directory_iterator(dir->path()), std::filesystem::directory_iterator()),
                 std::ptrdiff_t(2)); // test.lab, tmp
    }

    void theFilterStaysForTheImageWindow_data()
    {
        QTest::addColumn<bool>("cancelTextSave");
        QTest::newRow("saved") << false;
        QTest::newRow("cancelled") << true;
    }

    void theFilterStaysForTheImageWindow()
    {
        QFETCH(bool, cancelTextSave);
        std::vector<std::uint8_t> pixels(4 * 4 * 4, 0x80);
        tv::BmpStream bmp;
        tv::WriteBMP32ToStream(bmp, pixels, 4, 4);
        BundleBuilder b;
        b.add("a.tab", "text").add("pic.bmp", bmp);
        open(b);

        if (cancelTextSave)
            dialogs->cancel();
        else
            dialogs->answer(path("a.txt"));
        QVERIFY(whileShown([&] { tvtest::actionButton(*main())->click(); }, [&] { window()->Saveas1->trigger(); }));
        QCOMPARE(std::filesystem::exists(dir->file("a.txt")), !cancelTextSave);

        tvtest::entryList(*main())->setCurrentRow(1);
        dialogs->cancel();
        bool imageShown = false;
        QTimer::singleShot(0, this, [&] {
            imageShown = form->ImageForm->isVisible();
            form->ImageForm->SaveasBMP1->trigger();
            form->ImageForm->close();
        });
        tvtest::actionButton(*main())->click();
        QVERIFY(imageShown);
        const auto saves = dialogs->callsOf(DialogCall::Save);
        QCOMPARE(saves.size(), std::size_t(2));
        QCOMPARE(saves[1].filter, kTextFilter);
        QCOMPARE(saves[1].defaultExt, QStringLiteral("bmp"));
        QCOMPARE(saves[1].fileName, QStringLiteral("pic.bmp"));
    }

    void failedWriteKeepsTheWindowAndItsText()
    {
        BundleBuilder b;
        b.add("a.tab", "text");
        open(b);
        const auto target = dir->file("missing") / "a.txt";
        QVERIFY(showAndSave(0, target, [&] { QTest::keyClicks(window()->RichEdit1, "my "); }));
        const auto errors = dialogs->callsOf(DialogCall::Error);
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(errors[0].caption, kTitle);
        QVERIFY2(errors[0].text.contains(QString::fromStdString(target.string())), qPrintable(errors[0].text));
        QCOMPARE(shownText(), QStringLiteral("my text"));
    }

    void nextTextReplacesTheLastWithItsEdits()
    {
        BundleBuilder b;
        b.add("a.tab", "first\r\n").add("b.sur", "second\n");
        open(b);
        QVERIFY(whileShown([&] { tvtest::actionButton(*main())->click(); },
                           [&] {
                               QCOMPARE(shownText(), QStringLiteral("first\n"));
                               QTest::keyClicks(window()->RichEdit1, "edited ");
                           }));
        QCOMPARE(shownText(), QStringLiteral("edited first\n"));

        tvtest::entryList(*main())->setCurrentRow(1);
        QVERIFY(whileShown([&] { tvtest::actionButton(*main())->click(); },
                           [&] { QCOMPARE(shownText(), QStringLiteral("second\n")); }));

        // Each text is saved with its own line ends.
        QVERIFY(showAndSave(0, dir->file("a.txt")));
        QCOMPARE(tvtest::readFile(dir->file("a.txt")), bytesOf("first\r\n"));
        QVERIFY(showAndSave(1, dir->file("b.txt")));
        QCOMPARE(tvtest::readFile(dir->file("b.txt")), bytesOf("second\n"));
    }

    void refusedEntriesShowNoWindow_data()
    {
        QTest::addColumn<int>("size"); // stored size; -2: the data's own
        QTest::addColumn<int>("offset"); // stored offset; -1: where the data lies
        QTest::addColumn<QString>("message");
        QTest::newRow("size 0") << 0 << -1 << kSizeMessage;
        QTest::newRow("negative size") << -5 << -1 << kSizeMessage;
        QTest::newRow("beyond the bundle") << -2 << 1000000 << QStringLiteral("Read beyond end of file");
    }

    void refusedEntriesShowNoWindow()
    {
        QFETCH(int, size);
        QFETCH(int, offset);
        QFETCH(QString, message);
        BundleBuilder b;
        b.add("shown.tab", "kept").add("bad.tab", "data");
        if (size != -2)
            b.last().size = size;
        if (offset != -1)
            b.last().offset = offset;
        open(b);
        QVERIFY(whileShown([&] { tvtest::actionButton(*main())->click(); }));

        tvtest::entryList(*main())->setCurrentRow(1);
        QVERIFY(!whileShown([&] { tvtest::actionButton(*main())->click(); }));
        const auto errors = dialogs->callsOf(DialogCall::Error);
        QCOMPARE(dialogs->calls.size(), std::size_t(1));
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(errors[0].caption, kTitle);
        QVERIFY2(errors[0].text.startsWith(message), qPrintable(errors[0].text));
        QCOMPARE(shownText(), QStringLiteral("kept"));
        QCOMPARE(main()->statusText(1), QString());
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void emptyListDoesNothing()
    {
        main()->viewText();
        QVERIFY(dialogs->calls.empty());
        QVERIFY(!window()->isVisible());
        QCOMPARE(window()->RichEdit1->toPlainText(), QStringLiteral("RichEdit1"));
    }
};

QTEST_MAIN(TextWindowTest)
#include "text_window_test.moc"
