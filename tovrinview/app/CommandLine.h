// The viewer's command line, `tovrinview [BUNDLE]`: a file manager hands
// over the bundle to open at start.
#pragma once

#include <QString>
#include <QStringList>

class TMainForm;

namespace tv {

struct ViewerArguments {
    enum Kind {
        Run, // start the viewer, opening `bundle` when it is not empty
        Help, // print the help text and end
        Version, // print the version line and end
        Usage, // print `message` on standard error and end with kUsageExitCode
    };
    Kind kind = Run;
    QString bundle;
    QString message;
};

inline constexpr int kUsageExitCode = 2;

// `arguments` as QCoreApplication::arguments() gives them once Qt has taken
// its own options (-platform, -style, ...) out; the first is the program.
// "--" ends the options, so a bundle whose name starts with '-' can be named.
ViewerArguments parseViewerArguments(const QStringList &arguments);

// Whether the raw command line asks for help. Checked before the
// application object exists, so that --help works without a display.
bool helpRequested(int argc, const char *const *argv);
// Likewise for --version; help wins where both are asked for.
bool versionRequested(int argc, const char *const *argv);

QString viewerHelpText();
QString viewerVersionText();

// Shows the main window and, for a bundle on the command line, opens it as
// soon as the event loop runs, as File > Open bundle... would.
void startViewer(TMainForm &mainForm, const ViewerArguments &arguments);

} // namespace tv
