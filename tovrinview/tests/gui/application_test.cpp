// Program start and the general error handler: the title, the four windows in
// order, errors shown in one box and never let across the event loop; and the
// file dialog rules kept outside Qt's dialogs.
#include "Application.h"
#include "Errors.h"
#include "ExtractAll.h"
#include "GeneralErrorHandler.h"
#include "ImageViewer.h"
#include "MainWindowParts.h"
#include "ScriptedDialogs.h"
#include "TextViewer.h"

#include <QtTest>

#include <functional>
#include <stdexcept>

namespace {

ScriptedDialogs *g_dialogs = nullptr;

// Throws from inside event delivery.
class Thrower : public QObject {
public:
    std::function<void()> toThrow;
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            toThrow();
        return QObject::event(e);
    }
};

} // namespace

Q_DECLARE_METATYPE(std::function<void()>)

class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void init() { g_dialogs->reset(); }

    void titleAndWindowsInOrder()
    {
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Tovrin resource viewer"));
        QCOMPARE(tv::applicationTitle(), QStringLiteral("Tovrin resource viewer"));

        Forms forms(*g_dialogs);
        QVERIFY(forms.MainForm && forms.ImageForm && forms.TextViewerForm && forms.ExtractForm);
        QCOMPARE(forms.MainForm->imageWindow(), forms.ImageForm);
        QCOMPARE(forms.MainForm->textWindow(), forms.TextViewerForm);
        QCOMPARE(forms.MainForm->extractWindow(), forms.ExtractForm);
        QCOMPARE(forms.ImageForm->MainForm, forms.MainForm);
        QCOMPARE(forms.ImageForm->windowTitle(), QStringLiteral("Image viewer"));
        QCOMPARE(forms.ExtractForm->windowTitle(), QStringLiteral("Extracting all files"));

        QCOMPARE(forms.TextViewerForm->windowTitle(), QStringLiteral("Text viewer"));
        // Only the main window's closing ends the program.
        QVERIFY(forms.MainForm->testAttribute(Qt::WA_QuitOnClose));
        QVERIFY(!forms.TextViewerForm->testAttribute(Qt::WA_QuitOnClose));
        QVERIFY(!forms.ImageForm->testAttribute(Qt::WA_QuitOnClose));
        QVERIFY(!forms.ExtractForm->testAttribute(Qt::WA_QuitOnClose));
        // Nothing shows before the program start shows the main window.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!w->isVisible());
    }

    void commandErrorsEndInOneBox_data()
    {
        QTest::addColumn<std::function<void()>>("command");
        QTest::addColumn<QString>("text");
        QTest::newRow("file error") << std::function<void()>([] { throw tv::FileError("No such file or directory"); })
                                    << "No such file or directory";
        QTest::newRow("format error") << std::function<void()>([] { throw tv::FormatError("bad table"); })
                                      << "bad table";
        QTest::newRow("other error") << std::function<void()>([] { throw std::runtime_error("out of range"); })
                                     << "out of range";
    }

    void commandErrorsEndInOneBox()
    {
        QFETCH(std::function<void()>, command);
        QFETCH(QString, text);

        tv::runCommand(*g_dialogs, nullptr, command);
        QCOMPARE(g_dialogs->calls.size(), std::size_t(1));
        QCOMPARE(g_dialogs->calls[0].kind, DialogCall::Error);
        QCOMPARE(g_dialogs->calls[0].caption, QStringLiteral("Tovrin resource viewer"));
        QCOMPARE(g_dialogs->calls[0].text, text);

        // The same error thrown while an event is delivered stops there too,
        // whether sent directly or through the event loop.
        Thrower t;
        t.toThrow = command;
        QEvent sent(QEvent::User);
        QCoreApplication::sendEvent(&t, &sent);
        QCoreApplication::postEvent(&t, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        QCOMPARE(g_dialogs->callsOf(DialogCall::Error).size(), std::size_t(3));
        QCOMPARE(g_dialogs->calls[2].text, text);
    }

    void successfulCommandShowsNothing()
    {
        bool ran = false;
        tv::runCommand(*g_dialogs, nullptr, [&] { ran = true; });
        QVERIFY(ran);
        QVERIFY(g_dialogs->calls.empty());
    }

    void defaultExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("result");
        QTest::newRow("no extension") << "/out/foo"
                                      << "bmp"
                                      << "/out/foo.bmp";
        QTest::newRow("has one") << "/out/foo.txt"
                                 << "bmp"
                                 << "/out/foo.txt";
        QTest::newRow("dot in a directory only") << "/out.d/foo"
                                                 << "bmp"
                                                 << "/out.d/foo.bmp";
        QTest::newRow("trailing dot") << "/out/foo."
                                      << "bmp"
                                      << "/out/foo.";
        QTest::newRow("no default") << "/out/foo"
                                    << ""
                                    << "/out/foo";
    }

    void defaultExtension()
    {
        QFETCH(QString, path);
        QFETCH(QString, ext);
        QFETCH(QString, result);
        QCOMPARE(withDefaultExt(path, ext), result);
    }

    void saveDialogAddsTheDefaultExtension()
    {
        FileDialogState state{QStringLiteral("All files (*.*)|*.*"), QStringLiteral("bmp"), QStringLiteral("x.tab")};
        g_dialogs->answer(QStringLiteral("/out/foo"));
        QVERIFY(executeSaveDialog(*g_dialogs, nullptr, state));
        QCOMPARE(state.FileName, QStringLiteral("/out/foo.bmp"));
        QCOMPARE(g_dialogs->calls[0].fileName, QStringLiteral("x.tab"));
        QCOMPARE(g_dialogs->calls[0].filter, QStringLiteral("All files (*.*)|*.*"));

        g_dialogs->cancel();
        QVERIFY(!executeSaveDialog(*g_dialogs, nullptr, state));
        QCOMPARE(state.FileName, QStringLiteral("/out/foo.bmp"));
    }

    void filtersForQt_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("qt");
        QTest::newRow("bundles") << "LucasArts Bundles (*.lab;*.m4b)|*.lab;*.m4b"
                                 << QStringList{"LucasArts Bundles (*.lab *.m4b)"};
        QTest::newRow("all files") << "All files (*.*)|*.*" << QStringList{"All files (*)"};
        QTest::newRow("two lines") << "Bitmap Images (*.bmp)|*.bmp|Text|*.txt"
                                   << QStringList{"Bitmap Images (*.bmp)", "Text (*.txt)"};
    }

    void filtersForQt()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, qt);
        QCOMPARE(qtNameFilters(filter), qt);
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    ScriptedDialogs dialogs;
    g_dialogs = &dialogs;
    app.setDialogs(&dialogs);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "application_test.moc"
