// tovrinview: the bundle viewer. `tovrinview [BUNDLE]` opens BUNDLE at start.
#include "Application.h"
#include "CommandLine.h"
#include "Dialogs.h"
#include "Main.h"
#include "SignalClose.h"

#include <QIcon>

#include <cstdio>

namespace {
// The name under which the install puts the desktop entry and the icon.
const QString kDesktopId = QStringLiteral("io.github.tovrin.TovrinView");
} // namespace

int main(int argc, char **argv)
{
    // Before the application object, which needs a display.
    if (tv::helpRequested(argc, argv)) {
        std::fputs(tv::viewerHelpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (tv::versionRequested(argc, argv)) {
        std::fputs(tv::viewerVersionText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    TApplication app(argc, argv);
    // Qt has taken its own options out of the arguments by now.
    const tv::ViewerArguments arguments = tv::parseViewerArguments(QCoreApplication::arguments());
    if (arguments.kind == tv::ViewerArguments::Usage) {
        std::fprintf(stderr, "%s\n", arguments.message.toLocal8Bit().constData());
        return tv::kUsageExitCode;
    }
    QGuiApplication::setDesktopFileName(kDesktopId);
    // Found once installed; run from the build folder the windows go without.
    QApplication::setWindowIcon(QIcon::fromTheme(kDesktopId));
    QtDialogs dialogs;
    app.setDialogs(&dialogs);
    Forms forms(dialogs);
    tv::startViewer(*forms.MainForm, arguments);
    // A terminal's Ctrl+C or a session's SIGTERM closes every window normally.
    SignalClose signalClose([] { QApplication::closeAllWindows(); });
    return app.exec();
}
