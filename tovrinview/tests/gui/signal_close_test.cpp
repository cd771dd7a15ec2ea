// SIGTERM and SIGINT close the viewer the normal way: every window closes,
// the close step runs and the private temporary directory is gone, also
// while a modal window is open.
#include "Application.h"
#include "GuiFixture.h"
#include "ImageViewer.h"
#include "SignalClose.h"

#include <QtTest>

#include <csignal>
#include <filesystem>
#include <fstream>

class SignalCloseTest : public QObject, protected tvtest::GuiFixture<Forms> {
    Q_OBJECT

    // Makes the run's temporary directory and puts a file into it, as a
    // picture action that unpacked an entry would.
    std::string fillTemporaryDirectory()
    {
        const std::string tga = form->MainForm->tempFiles().tgaImagePath();
        std::ofstream(tga) << "packed";
        return form->MainForm->tempFiles().directory();
    }

private slots:
    void init() { setUpWindow(); }
    void cleanup() { tearDownWindow(); }

    void signalClosesTheWindowsAndRemovesTheTemporaryDirectory_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void signalClosesTheWindowsAndRemovesTheTemporaryDirectory()
    {
        QFETCH(int, signal);
        const std::string tmp = fillTemporaryDirectory();
        QVERIFY(std::filesystem::is_directory(tmp));
        form->MainForm->show();
        SignalClose handler([] { QApplication::closeAllWindows(); });

        ::raise(signal);
        QTRY_VERIFY(!form->MainForm->isVisible());
        QVERIFY(!std::filesystem::exists(tmp));
    }

    void signalDuringAModalWindowClosesBoth()
    {
        const std::string tmp = fillTemporaryDirectory();
        form->MainForm->show();
        SignalClose handler([] { QApplication::closeAllWindows(); });

        QTimer::singleShot(50, [] { ::raise(SIGTERM); });
        // Returns only once the signal has closed the modal window.
        form->ImageForm->ShowModal();
        QTRY_VERIFY(!form->MainForm->isVisible());
        QVERIFY(!form->ImageForm->isVisible());
        QVERIFY(!std::filesystem::exists(tmp));
    }

    void handlersAreRestoredAfterwards()
    {
        struct sigaction before {};
        ::sigaction(SIGTERM, nullptr, &before);
        {
            SignalClose handler([] {});
            struct sigaction during {};
            ::sigaction(SIGTERM, nullptr, &during);
            QVERIFY(during.sa_handler != before.sa_handler);
        }
        struct sigaction after {};
        ::sigaction(SIGTERM, nullptr, &after);
        QVERIFY(after.sa_handler == before.sa_handler);
    }
};

QTEST_MAIN(SignalCloseTest)
#include "signal_close_test.moc"
