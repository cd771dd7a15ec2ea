// The main window takes bundles from outside: a file dropped on it, or the
// path on the command line (CommandLine.cpp). Both open through openBundle.
#include "Main.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace {

// Opening must never be taken for a move: a file manager would delete the
// bundle it had offered. A copy is asked for where the drag allows it, a
// link otherwise; a drag that allows neither is refused.
bool chooseDropAction(QDropEvent *event)
{
    if (event->possibleActions() & Qt::CopyAction)
        event->setDropAction(Qt::CopyAction);
    else if (event->possibleActions() & Qt::LinkAction)
        event->setDropAction(Qt::LinkAction);
    else
        return false;
    return true;
}

} // namespace

QString TMainForm::draggedBundle(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && !QFileInfo(path).isDir())
            return path;
    }
    return {};
}

void TMainForm::openBundleLater(const QString &path)
{
    QTimer::singleShot(0, this, [this, path] { runCommand([this, &path] { openBundle(path); }); });
}

namespace {

// While a command runs its own window (the image window shown modally, a
// message box, the extract run that disables this window) the bundle in use
// must stay; a drop then is refused.
bool dropsAllowed(const QWidget *mainWindow)
{
    const QWidget *modal = QApplication::activeModalWidget();
    return mainWindow->isEnabled() && (!modal || modal == mainWindow);
}

} // namespace

// The whole window is one target, so entering and moving are judged alike.
void TMainForm::dragEnterEvent(QDragEnterEvent *event) { dragMoveEvent(event); }

void TMainForm::dragMoveEvent(QDragMoveEvent *event)
{
    if (dropsAllowed(this) && !draggedBundle(event->mimeData()).isEmpty() && chooseDropAction(event))
        event->accept();
    else
        event->ignore();
}

void TMainForm::dropEvent(QDropEvent *event)
{
    const QString path = draggedBundle(event->mimeData());
    if (path.isEmpty() || !dropsAllowed(this) || !chooseDropAction(event)) {
        event->ignore();
        return;
    }
    event->accept();
    openBundleLater(path);
}
