// tovrinview: the bundle viewer. It takes no command-line arguments of its own.
#include "Application.h"
#include "Dialogs.h"
#include "Main.h"
#include "SignalClose.h"

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    QtDialogs dialogs;
    app.setDialogs(&dialogs);
    Forms forms(dialogs);
    forms.MainForm->show();
    // A terminal's Ctrl+C or a session's SIGTERM closes every window normally.
    SignalClose signalClose([] { QApplication::closeAllWindows(); });
    return app.exec();
}
