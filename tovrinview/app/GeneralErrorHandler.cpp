#include "GeneralErrorHandler.h"

#include "Dialogs.h"

#include <QCoreApplication>

#include <exception>

namespace tv {

void setApplicationTitle()
{
    // Only the application name: a display name would be appended to every
    // window caption by the window system integration.
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
}

QString applicationTitle() { return QCoreApplication::applicationName(); }

void runCommand(Dialogs &dialogs, QWidget *parent, const std::function<void()> &command)
{
    QString text;
    try {
        command();
        return;
    } catch (const std::exception &e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    dialogs.error(parent, applicationTitle(), text);
}

} // namespace tv
