#include "core/services/consent/consent_service.h"

#include "core/container/container.h"
#include "core/storage/preference_store.h"
#include "core/util/json_fields.h"
#include "core/util/log.h"

#include <QJsonDocument>
#include <QPointer>

namespace rododav {

namespace {
    constexpr const char* kComponent = "ConsentService";
}

const QString ConsentService::kLegacyKey = QStringLiteral("user_consent_state");

ConsentService::ConsentService(PreferenceStore& store, Clock clock, QObject* parent)
    : QObject(parent), m_store(store), m_clock(std::move(clock))
{
}

QString ConsentService::prefsKey() const
{
    if (!m_owner) {
        return kLegacyKey;
    }
    const QString personal = kLegacyKey + QLatin1Char('_') + m_owner->userId;
    return m_owner->orgId.isEmpty() ? personal : personal + QLatin1Char('_') + m_owner->orgId;
}

QStringList ConsentService::legacyKeys() const
{
    if (!m_owner) {
        return {};
    }
    QStringList keys;
    if (!m_owner->orgId.isEmpty()) {
        keys << kLegacyKey + QLatin1Char('_') + m_owner->userId;
    }
    keys << kLegacyKey;
    return keys;
}

void ConsentService::setState(ConsentState state)
{
    if (state == m_state) {
        return;
    }
    m_state = std::move(state);
    emit changed();
}

QCoro::Task<> ConsentService::loadForUser(QString userId, QString orgId)
{
    std::optional<ConsentOwner> owner;
    if (!userId.isEmpty()) {
        owner = ConsentOwner { std::move(userId), std::move(orgId) };
    }
    if (m_owner != owner) {
        setState(ConsentState {});
    }
    m_owner = std::move(owner);
    return load();
}

QCoro::Task<> ConsentService::loadFor(ConsentOwner who)
{
    if (!who.userId.isEmpty()) {
        return loadForUser(std::move(who.userId), std::move(who.orgId));
    }
    return load();
}

QCoro::Task<> ConsentService::load()
{
    // Without a user there is nobody to read for: a value of before must
    // neither become this session's consent nor be spent on it.
    if (!m_owner) {
        co_return;
    }
    QPointer<ConsentService> self(this);
    const std::optional<ConsentOwner> owner = m_owner;
    const QString key = prefsKey();
    try {
        if (m_store.contains(key) && !m_store.getString(key)) {
            throw JsonTypeError(QStringLiteral("stored consent is not text"));
        }
        std::optional<QString> text = m_store.getString(key);
        for (const QString& legacyKey : text ? QStringList {} : legacyKeys()) {
            const auto legacy = m_store.getString(legacyKey);
            if (!legacy) {
                continue;
            }
            // Both changes reach memory before the first wait, so a load
            // for another owner can never see the value of before again.
            QCoro::Task<> copied = m_store.setString(key, *legacy);
            QCoro::Task<> removed = m_store.remove(legacyKey);
            text = legacy;
            log::info(kComponent,
                legacyKey == kLegacyKey ? QStringLiteral("Moved the unscoped consent to the signed-in user")
                                        : QStringLiteral("Moved the user's consent of before to this organisation"));
            co_await copied;
            co_await removed;
            if (!self) {
                co_return;
            }
            break;
        }
        if (!text) {
            co_return;
        }
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            throw JsonTypeError(QStringLiteral("stored consent is not a JSON object"));
        }
        ConsentState loaded = ConsentState::fromJson(document.object());
        // A load that finishes after a switch to another user or
        // organisation must not hand this consent to the next one.
        if (m_owner != owner) {
            co_return;
        }
        setState(std::move(loaded));
    } catch (const std::exception& e) {
        if (self) {
            log::error(kComponent, QStringLiteral("Load error: ") + QString::fromUtf8(e.what()));
        }
    }
}

QCoro::Task<> ConsentService::completeWizard(
    bool screenshots, bool activityTracking, bool idleDetection, bool webcamVerification, bool dataUsage)
{
    ConsentState state { screenshots, activityTracking, idleDetection, webcamVerification, dataUsage, nowFrom(m_clock).toLocal() };
    return save(std::move(state));
}

QCoro::Task<bool> ConsentService::recordWaiver(ConsentOwner who)
{
    if (who.userId.isEmpty() || m_owner != who || m_state.hasConsented()) {
        co_return false;
    }
    auto record = completeWizard(true, true, true, false, true);
    co_await std::move(record);
    co_return true;
}

QCoro::Task<bool> ConsentService::changeChoice(Evidence evidence, bool on)
{
    if (!m_owner || !m_state.hasConsented()) {
        log::warning(kComponent, QStringLiteral("Change refused: no consent recorded yet"));
        co_return false;
    }
    ConsentState next = m_state;
    switch (evidence) {
    case Evidence::screenshots:
        next.screenshots = on;
        break;
    case Evidence::activityTracking:
        next.activityTracking = on;
        break;
    case Evidence::idleDetection:
        next.idleDetection = on;
        break;
    case Evidence::webcamVerification:
        next.webcamVerification = on;
        break;
    }
    next.consentedAt = nowFrom(m_clock).toLocal();
    auto saved = save(std::move(next));
    co_await std::move(saved);
    co_return true;
}

QCoro::Task<> ConsentService::save(ConsentState state)
{
    if (!m_owner) {
        log::warning(kComponent, QStringLiteral("Save refused: no user is loaded"));
        co_return;
    }
    setState(state);
    const QString text = QString::fromUtf8(state.toJson());
    QCoro::Task<> written = m_store.setString(prefsKey(), text);
    try {
        co_await written;
    } catch (const std::exception& e) {
        log::error(kComponent, QStringLiteral("Save error: ") + QString::fromUtf8(e.what()));
    }
}

const Provider<ConsentService> consentServiceProvider { "consentServiceProvider",
    [](Container& c) { return std::make_unique<ConsentService>(c.read(preferenceStoreProvider)); } };

namespace {
    // A free coroutine with its parameter by value: the fetch closure may go
    // (invalidate) while the load waits.
    QCoro::Task<ConsentState> loadConsentState(QPointer<ConsentService> service)
    {
        if (!service) {
            co_return ConsentState {};
        }
        QCoro::Task<> loaded = service->load();
        co_await loaded;
        co_return service ? service->state() : ConsentState {};
    }
} // namespace

const Provider<AsyncValue<ConsentState>> consentStateProvider { "consentStateProvider", [](Container& c) {
                                                                   QPointer<ConsentService> service(&c.read(consentServiceProvider));
                                                                   return std::make_unique<AsyncValue<ConsentState>>(
                                                                       [service] { return loadConsentState(service); });
                                                               } };

} // namespace rododav
