/*
 * Supplies test doubles for the page tests. FakeSessionControl logs each request in calls and
 * clears running. PagesFixture builds the API over the scripted server with a clock read from its
 * mutable now field. Its helpers read the current toast messages from the container and filter the
 * server's recorded requests by method and path prefix.
 */
#pragma once

#include "api/api_fixture.h"
#include "core/providers/session_control.h"
#include "core/services/api/rododav_api.h"
#include "providers/toast_notifier.h"

#include <QDateTime>

namespace rododav::test {

// A session that records what the pages ask of it.
class FakeSessionControl : public SessionControl {
public:
    std::optional<QString> running;
    QStringList calls;
    std::function<void()> onStop; // runs while the stop is "sent"

    std::optional<QString> runningEntryId() const override { return running; }
    QCoro::Task<> stopRunning() override
    {
        calls << QStringLiteral("stop");
        // onStop runs before running is cleared, so during the callback the entry still reads as
        // running.
        if (onStop) {
            onStop();
        }
        running.reset();
        co_return;
    }
    void endRunningLocally() override
    {
        calls << QStringLiteral("endLocally");
        running.reset();
    }
};

// The API over a scripted server with a fixed local clock.
class PagesFixture : public ApiFixture {
public:
    explicit PagesFixture(QDateTime now = QDateTime(QDate(2026, 3, 5), QTime(14, 37, 12), Qt::LocalTime)) : now(now)
    {
        // The lambda reads now on each call, so changing now later moves the API's clock. It
        // captures this, so the fixture must outlive api.
        api = std::make_unique<RododavApi>(client(), [this]() { return Instant::fromDateTime(this->now); });
    }

    std::function<QDateTime()> clock()
    {
        return [this]() { return this->now; };
    }
    QStringList toastTexts()
    {
        QStringList texts;
        for (const Toast& toast : container.read(toastProvider).toasts()) {
            texts << toast.message;
        }
        return texts;
    }
    QList<RecordedRequest> requestsTo(const QByteArray& method, const QString& pathPrefix) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : server.requests()) {
            // A prefix match: "/api/time-entries/" matches a request for any entry id.
            if (request.method == method && request.path.startsWith(pathPrefix)) {
                found << request;
            }
        }
        return found;
    }

    QDateTime now;
    std::unique_ptr<RododavApi> api;
    FakeSessionControl session;
};

} // namespace rododav::test
