#include "SignalClose.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler may only do async-signal-safe work: it writes one byte into a
// pipe whose other end the event loop watches.
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[2];
constexpr int kSignals[2] = {SIGTERM, SIGINT};

void onSignal(int sig)
{
    const int saved = errno;
    const char byte = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

SignalClose::SignalClose(std::function<void()> onSignal_, QObject *parent)
    : QObject(parent), m_onSignal(std::move(onSignal_))
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the program still runs; only a signal ends it the hard way
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalClose::received);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i)
        ::sigaction(kSignals[i], &sa, &g_previous[i]);
}

SignalClose::~SignalClose()
{
    if (!m_notifier)
        return;
    for (int i = 0; i < 2; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void SignalClose::received()
{
    char bytes[16];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {}
    // From now on a signal takes its default action: a close that hangs can
    // still be ended by a second Ctrl+C.
    for (int i = 0; i < 2; ++i)
        ::signal(kSignals[i], SIG_DFL);
    m_notifier->setEnabled(false);
    if (m_onSignal)
        m_onSignal();
}
