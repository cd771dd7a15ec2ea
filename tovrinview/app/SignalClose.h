// SIGTERM and SIGINT end the viewer the way closing its window does, so the
// close step runs and the private temporary directory goes with it. A second
// signal finds the default action again and ends the program at once.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class SignalClose : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; `onSignal` runs on the GUI thread, once.
    explicit SignalClose(std::function<void()> onSignal, QObject *parent = nullptr);
    // Restores the handlers that were there before.
    ~SignalClose() override;

private:
    void received();

    std::function<void()> m_onSignal;
    QSocketNotifier *m_notifier = nullptr;
};
