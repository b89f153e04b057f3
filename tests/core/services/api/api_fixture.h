#pragma once

#include "core/container/container.h"
#include "core/network/api_client.h"
#include "core/network/http_client.h"
#include "core/network/network_access.h"
#include "core/network/token_storage.h"
#include "core/platform/system_info/system_info.h"
#include "core/storage/memory_secret_store.h"
#include "core/wiring/service_wiring.h"
#include "support/await.h"
#include "support/fakes/fake_system_info.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <memory>

namespace rododav::test {

// A container whose configured client talks to a scripted server on
// 127.0.0.1, with a fake machine and tokens in memory.
class ApiFixture {
public:
    ApiFixture()
    {
        qputenv("RODODAV_API_ENDPOINT", server.origin().toUtf8());
        TokenStorage::instance().replaceSecretStore(std::make_unique<MemorySecretStore>());
        installServiceWiring(container);
        container.overrideWith(systemInfoProvider, [](Container&) { return std::unique_ptr<SystemInfo>(new FakeSystemInfo); });
    }
    ~ApiFixture() { qunsetenv("RODODAV_API_ENDPOINT"); }

    HttpClient& client() { return container.read(httpClientProvider); }
    TokenStorage& tokens() { return TokenStorage::instance(); }

    // Waits until no request is under way: their coroutines end while the
    // server still answers, not after the last event loop of the suite.
    static bool settleRequests()
    {
        return QTest::qWaitFor([] { return sharedNetworkAccessManager().findChildren<QNetworkReply*>().isEmpty(); });
    }

    TempHome home;
    ScriptedHttpServer server;
    Container container;
};

// JSON written with single quotes, which keeps tables readable.
inline QByteArray j(const char* text)
{
    QByteArray json(text);
    json.replace('\'', '"');
    return json;
}

inline QJsonValue jsonValue(const char* text)
{
    const QJsonDocument document = QJsonDocument::fromJson("[" + j(text) + "]");
    return document.array().at(0);
}

inline QJsonObject jsonObject(const char* text)
{
    return jsonValue(text).toObject();
}

} // namespace rododav::test
