/*
 * Builds a container for consent tests. Its API points at a local scripted server through an
 * environment variable, tokens go to an in-memory secret store, and the app's service wiring is
 * installed with a fake system info, a gated fake camera and a SQLite file in a temporary home.
 * GatedWebcam lets a test hold the camera's presence check or a capture until the test emits the
 * matching release signal. Tests can then look at a dialog in its waiting state.
 */
#pragma once

#include "core/container/container.h"
#include "core/database/app_database.h"
#include "core/network/token_storage.h"
#include "core/platform/system_info/system_info.h"
#include "core/services/consent/consent_service.h"
#include "core/storage/memory_secret_store.h"
#include "core/wiring/service_wiring.h"
#include "support/fakes/fake_system_info.h"
#include "support/fakes/fake_webcam.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"

#include <QCoroSignal>
#include <QObject>

#include <memory>

namespace rododav::test {

// A fake camera whose answers can be held back: the presence check (and, when
// asked, a capture) waits until the test releases it.
class GatedWebcam : public QObject, public FakeWebcam {
    Q_OBJECT
public:
    // Counts every call, held or not. When held, it waits on checkReleased with no timeout, so a
    // test that never releases it leaves the check pending.
    QCoro::Task<bool> isCameraAvailable() override
    {
        ++checks;
        if (holdCheck) {
            auto released = qCoro(this, &GatedWebcam::checkReleased, std::chrono::milliseconds(-1));
            co_await std::move(released);
        }
        co_return available;
    }
    // After any hold, it hands off to FakeWebcam::capture, so the result a test set there
    // beforehand is what comes back.
    QCoro::Task<CameraCaptureResult> capture() override
    {
        if (holdCapture) {
            auto released = qCoro(this, &GatedWebcam::captureReleased, std::chrono::milliseconds(-1));
            co_await std::move(released);
        }
        auto inner = FakeWebcam::capture();
        co_return co_await std::move(inner);
    }

    void releaseCheck() { emit checkReleased(); }
    void releaseCapture() { emit captureReleased(); }

    bool holdCheck = false;
    bool holdCapture = false;
    int checks = 0;

signals:
    void checkReleased();
    void captureReleased();
};

// A container whose API talks to a scripted server on 127.0.0.1, with a
// signed-in user's consent store, a fake camera and a real SQLite file.
class ConsentFixture {
public:
    ConsentFixture()
    {
        qputenv("RODODAV_API_ENDPOINT", server.origin().toUtf8());
        TokenStorage::instance().replaceSecretStore(std::make_unique<MemorySecretStore>());
        installServiceWiring(container);
        container.overrideWith(systemInfoProvider, [](Container&) { return std::unique_ptr<SystemInfo>(new FakeSystemInfo); });
        // Keeps a raw pointer to the camera it builds; the container owns the object.
        container.overrideWith(webcamProvider, [this](Container&) {
            auto fake = std::make_unique<GatedWebcam>();
            webcam = fake.get();
            return std::unique_ptr<Webcam>(std::move(fake));
        });
        database = std::make_shared<AppDatabase>(home.file(QStringLiteral("queue/rododav.sqlite")));
        // The container gets a copy of the same shared database, so tests can query the rows the
        // dialogs stored.
        container.overrideWith(databaseProvider, [this](Container&) { return std::make_unique<std::shared_ptr<AppDatabase>>(database); });
        // Reading the provider here runs the factory above, so webcam is set as soon as the
        // fixture exists.
        container.read(webcamProvider);
    }
    ~ConsentFixture() { qunsetenv("RODODAV_API_ENDPOINT"); }

    ConsentService& consent() { return container.read(consentServiceProvider); }

    // Declared first, so it is destroyed last, after the database and container that use its file.
    TempHome home;
    ScriptedHttpServer server;
    Container container;
    GatedWebcam* webcam = nullptr;
    std::shared_ptr<AppDatabase> database;
};

} // namespace rododav::test
