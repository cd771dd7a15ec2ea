// tovrinview: the bundle viewer. It takes no command-line arguments of its own.
#include "Application.h"
#include "Dialogs.h"
#include "Main.h"

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    QtDialogs dialogs;
    app.setDialogs(&dialogs);
    Forms forms(dialogs);
    forms.MainForm->show();
    return app.exec();
}
