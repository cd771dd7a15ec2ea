// The File menu of the image and text windows, built in one place.
#pragma once

#include <QString>

#include <functional>

class Dialogs;
class QAction;
class QMenu;
class QMenuBar;
class QWidget;

struct FileMenu {
    QMenuBar *bar = nullptr; // MainMenu1
    QMenu *file = nullptr; // File1
    QAction *saveAs = nullptr;
    QAction *exit = nullptr; // Exit1
};

// A menu bar inside `window` on every desktop (so what lies below it is in
// the same place everywhere) with "&File": the save action (`saveCaption`,
// object name `saveName`, Ctrl+S, which the window takes itself too, wherever
// the focus is) and "E&xit". The save runs through the general error handler
// of the dialogs that `dialogs()` gives, while it gives any.
FileMenu buildFileMenu(QWidget &window, const QString &saveCaption, const QString &saveName,
                       const std::function<Dialogs *()> &dialogs, const std::function<void()> &save,
                       const std::function<void()> &exit);
