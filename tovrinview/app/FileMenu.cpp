#include "FileMenu.h"

#include "GeneralErrorHandler.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

FileMenu buildFileMenu(QWidget &window, const QString &saveCaption, const QString &saveName,
                       const std::function<Dialogs *()> &dialogs, const std::function<void()> &save,
                       const std::function<void()> &exit)
{
    FileMenu menu;
    menu.bar = new QMenuBar(&window);
    menu.bar->setObjectName(QStringLiteral("MainMenu1"));
    menu.bar->setNativeMenuBar(false);
    menu.file = menu.bar->addMenu(QStringLiteral("&File"));
    menu.file->setObjectName(QStringLiteral("File1"));
    menu.saveAs = menu.file->addAction(saveCaption);
    menu.saveAs->setObjectName(saveName);
    menu.saveAs->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    menu.exit = menu.file->addAction(QStringLiteral("E&xit"));
    menu.exit->setObjectName(QStringLiteral("Exit1"));
    window.addAction(menu.saveAs);

    QObject::connect(menu.saveAs, &QAction::triggered, &window, [&window, dialogs, save] {
        if (Dialogs *d = dialogs())
            tv::runCommand(*d, &window, save);
        else
            save();
    });
    QObject::connect(menu.exit, &QAction::triggered, &window, exit);
    return menu;
}
