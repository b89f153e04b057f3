/*
 * Turns SIGTERM and SIGINT into a call of a quit function on the Qt event loop through a local
 * socket pair. The signal handler writes one byte into one end, and a socket notifier on the other
 * end reads it and calls quit.
 */
#include "app/termination_signal.h"

#include "core/util/log.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace rododav {

#ifdef Q_OS_UNIX
namespace {
    int g_signalPipe[2] = { -1, -1 };

    void onSignal(int)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(g_signalPipe[0], &byte, 1);
    }
} // namespace

void quitOnTerminationSignal(std::function<void()> quit)
{
    // A second call, or a failed socketpair, returns at once, so a second call's quit is dropped.
    if (g_signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [quit = std::move(quit)] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(g_signalPipe[1], &byte, 1);
        log::info("App", QStringLiteral("Termination signal received; quitting"));
        quit();
    });
    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}
#else
void quitOnTerminationSignal(std::function<void()>)
{
    // Windows ends a process without a signal to catch.
}
#endif

} // namespace rododav
