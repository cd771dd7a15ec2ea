// Runs a command that shows a window modally: while `w` is up as the active
// modal window, runs `inspect`, then closes `w` if it is still open. A
// watchdog closes it after a generous time so that a fault can never hang a
// test (the test then fails). Returns whether the window showed.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>

namespace tvtest {

inline bool whileModal(QWidget *w, const std::function<void()> &trigger, const std::function<void()> &inspect = {})
{
    bool shown = false, timedOut = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (!w->isVisible() || QApplication::activeModalWidget() != w)
            return;
        poll.stop();
        shown = true;
        if (inspect)
            inspect();
        if (w->isVisible())
            w->close();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [&] {
        timedOut = true;
        w->close();
    });
    poll.start();
    watchdog.start(20000);
    trigger();
    poll.stop();
    watchdog.stop();
    if (timedOut)
        QTest::qFail(qPrintable(w->windowTitle() + QStringLiteral(" stayed open")), __FILE__, __LINE__);
    return shown;
}

} // namespace tvtest
