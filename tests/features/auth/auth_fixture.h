#pragma once

#include "core/controls/dialog_opener.h"
#include "core/services/api/api_fixture.h"
#include "core/signin/auth_provider.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace rododav::test {

// A container over the scripted server with a signed-in state on demand and
// a dialog opener whose answers the test scripts.
struct AuthFixture : ApiFixture {
    AuthFixture()
    {
        qputenv("RODODAV_PORTAL_URL", "http://127.0.0.1:9/portal/");
        auth(); // the first restore finds no token: signed out
        QTRY_VERIFY(auth().state().hasValue());
    }

    AuthNotifier& auth() { return container.read(authStateProvider); }
    DialogOpener& dialogs() { return container.read(dialogOpenerProvider); }

    // Signs in with an answer carrying these organisations (and the chosen one).
    void signIn(const QJsonArray& organizations, const QJsonValue& organization = QJsonValue())
    {
        QJsonObject data { { "accessToken", "a1" }, { "refreshToken", "r1" },
            { "user", QJsonObject { { "_id", "u1" }, { "email", "ana@x.io" } } }, { "organizations", organizations } };
        if (organization.isObject()) {
            data.insert("organization", organization);
        }
        server.on("POST", "/api/auth/login", ScriptedResponse::envelope(data));
        await(auth().login("ana@x.io", "secret1"));
    }

    // Records each dialog opened and answers with `answer`.
    struct OpenedDialog {
        QUrl component;
        QVariantMap properties;
        int pendingAtOpening = -1; // organisations still pending when it opened
    };
    QList<OpenedDialog> opened;
    QVariant answer = QVariant(true);

    void scriptDialogs()
    {
        dialogs().setHandler([this](QUrl component, QVariantMap properties) -> QCoro::Task<QVariant> {
            const auto pending = auth().current().pendingOrganizations();
            opened.append({ component, properties, pending ? int(pending->size()) : -1 });
            co_return answer;
        });
    }
};

inline QJsonArray organizations(int count)
{
    QJsonArray list;
    for (int i = 1; i <= count; ++i) {
        list.append(QJsonObject { { "_id", QStringLiteral("o%1").arg(i) }, { "name", QStringLiteral("Org %1").arg(i) } });
    }
    return list;
}

} // namespace rododav::test
