#pragma once

#include "core/config/qml_module.h"
#include "core/controls/dialog_opener.h"
#include "core/identity/session_control.h"
#include "core/services/api/api_fixture.h"
#include "core/services/api/rododav_api.h"
#include "core/toasts/toast_notifier.h"
#include "core/util/clock.h"
#include "support/test_identity.h"

#include <QDateTime>
#include <QQueue>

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

// A dialog host that answers each dialog with the next scripted answer (an
// empty one when none is left) and records what was opened.
class ScriptedDialogs {
public:
    struct Opened {
        QString component; // path in the module
        QVariantMap properties;
    };
    ScriptedDialogs()
    {
        opener.setHandler([this](QUrl url, QVariantMap properties) -> QCoro::Task<QVariant> {
            opened.append({ url.toString().mid(qmlModuleUrl(QString()).toString().size()), properties });
            const QVariant answer = answers.isEmpty() ? QVariant() : answers.dequeue();
            co_return answer;
        });
    }
    DialogOpener opener;
    QQueue<QVariant> answers;
    QList<Opened> opened;
};

// The API over a scripted server with a fixed local clock, working for one
// person (`identity`) whose scope holds the sources the pages show.
class PagesFixture : public ApiFixture {
public:
    explicit PagesFixture(QDateTime now = QDateTime(QDate(2026, 3, 5), QTime(14, 37, 12), Qt::LocalTime)) : now(now)
    {
        api = std::make_unique<RododavApi>(client(), [this]() { return Instant::fromDateTime(this->now); });
    }

    Clock clock()
    {
        return [this]() { return Instant::fromDateTime(this->now); };
    }
    IdentityScope& scope() { return identity.scope(); }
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
            if (request.method == method && request.path.startsWith(pathPrefix)) {
                found << request;
            }
        }
        return found;
    }

    TestIdentity identity { container };
    QDateTime now;
    std::unique_ptr<RododavApi> api;
    FakeSessionControl session;
    ScriptedDialogs dialogs;
};

} // namespace rododav::test
