#include "CommandLine.h"

#include "Main.h"
#include "ToolsVersion.h"

#include <QFileInfo>

namespace tv {

namespace {

const QString kUsage = QStringLiteral("usage: tovrinview [BUNDLE]");

bool isHelpOption(const QString &argument)
{
    return argument == QLatin1String("--help") || argument == QLatin1String("-h");
}

// Help, then version, win wherever they stand before "--", mistakes included.
ViewerArguments::Kind answerAsked(const QStringList &arguments)
{
    bool version = false;
    for (qsizetype i = 1; i < arguments.size() && arguments[i] != QLatin1String("--"); ++i) {
        if (isHelpOption(arguments[i]))
            return ViewerArguments::Help;
        version = version || arguments[i] == QLatin1String("--version");
    }
    return version ? ViewerArguments::Version : ViewerArguments::Run;
}

ViewerArguments::Kind answerAsked(int argc, const char *const *argv)
{
    QStringList arguments;
    for (int i = 0; i < argc && argv[i]; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return answerAsked(arguments);
}

ViewerArguments usageError(const QString &reason)
{
    ViewerArguments out;
    out.kind = ViewerArguments::Usage;
    out.message = QStringLiteral("tovrinview: ") + reason + QStringLiteral(" (") + kUsage + QLatin1Char(')');
    return out;
}

} // namespace

ViewerArguments parseViewerArguments(const QStringList &arguments)
{
    ViewerArguments out;
    out.kind = answerAsked(arguments);
    if (out.kind != ViewerArguments::Run)
        return out;
    bool optionsEnded = false;
    bool haveBundle = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is a name like any other, not an option.
        if (!optionsEnded && argument.size() > 1 && argument.startsWith(QLatin1Char('-')))
            return usageError(QStringLiteral("unknown option '") + argument + QLatin1Char('\''));
        if (argument.isEmpty())
            return usageError(QStringLiteral("the bundle's path is empty"));
        if (haveBundle)
            return usageError(QStringLiteral("only one bundle can be opened"));
        out.bundle = argument;
        haveBundle = true;
    }
    return out;
}

bool helpRequested(int argc, const char *const *argv) { return answerAsked(argc, argv) == ViewerArguments::Help; }

bool versionRequested(int argc, const char *const *argv) { return answerAsked(argc, argv) == ViewerArguments::Version; }

QString viewerHelpText()
{
    return QStringLiteral("Usage: tovrinview [BUNDLE]\n"
                          "Looks into the LAB bundles (.lab, .m4b) of LucasArts adventure games.\n"
                          "BUNDLE is opened at start, as File > Open bundle... would open it;\n"
                          "a bundle dropped on the main window opens the same way.\n"
                          "\n"
                          "  -h, --help  show this text and end\n"
                          "  --version   show the version and end\n"
                          "  --          what follows is the bundle, even when it starts with '-'\n"
                          "\n"
                          "Qt's own options (-platform NAME, -style NAME, ...) are understood too.\n");
}

QString viewerVersionText() { return QStringLiteral("tovrinview " TOOLS_VERSION "\n"); }

void startViewer(TMainForm &mainForm, const ViewerArguments &arguments)
{
    mainForm.show();
    if (arguments.kind == ViewerArguments::Run && !arguments.bundle.isEmpty())
        mainForm.openBundleLater(QFileInfo(arguments.bundle).absoluteFilePath());
}

} // namespace tv
