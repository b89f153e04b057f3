#pragma once

#include "core/services/socket/socket_service.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace rododav::test {

// A token store for the socket tests: the current token (none when empty),
// how often it was read, and an optional delay before each read answers.
struct TokenFixture {
    struct State {
        QString token = QStringLiteral("test-token");
        int reads = 0;
        std::chrono::milliseconds delay { 0 };
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    static QCoro::Task<std::optional<QString>> read(std::shared_ptr<State> state)
    {
        ++state->reads;
        if (state->delay.count() > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(state->delay);
            co_await timer;
        }
        // Copied first: QCoro moves from the operand of "co_return state->token;".
        std::optional<QString> token;
        if (!state->token.isEmpty()) {
            token = state->token;
        }
        co_return token;
    }

    SocketService::AccessTokenSource source() const
    {
        return [state = state] { return read(state); };
    }
};

// Turns the event loop until `done` holds (checked every millisecond) or
// `timeoutMs` passes; QTest::qWaitFor sleeps 10 ms between checks, which
// would dominate a test of hundreds of reconnections.
template <class Predicate> bool waitUntil(Predicate done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Client timing shrunk for tests: reconnection from `minDelayMs`, capped at
// `maxDelayMs`, no random move (a draw of 0).
inline SocketIoClient::Options fastOptions(const QUrl& url, qint64 minDelayMs = 10, qint64 maxDelayMs = 80, int connectTimeoutMs = 2000)
{
    SocketIoClient::Options options;
    options.url = url;
    options.reconnect.minDelayMs = minDelayMs;
    options.reconnect.maxDelayMs = maxDelayMs;
    options.connectTimeoutMs = connectTimeoutMs;
    options.random = [] { return 0.0; };
    return options;
}

} // namespace rododav::test

namespace rododav {
// For QCOMPARE's failure messages.
inline char* toString(SocketState state)
{
    return qstrdup(toText(state).toUtf8().constData());
}
} // namespace rododav
