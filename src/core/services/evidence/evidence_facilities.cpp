#include "core/services/evidence/evidence_facilities.h"

#include "core/container/container.h"
#include "core/platform/busiest_process/busiest_process_source.h"
#include "core/platform/foreground_window/foreground_window_source.h"
#include "core/platform/idle_time/idle_time_source.h"
#include "core/platform/keep_awake/keep_awake.h"
#include "core/platform/screen_capture/screen_capture.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"
#include "core/util/wakeup.h"

namespace rododav {

namespace {
    constexpr char kComponent[] = "Evidence";
    const QString kWhereToLook = QStringLiteral("See Settings → Evidence on this desktop.");

    QString sentence(QString text)
    {
        text = text.trimmed();
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('.'))) {
            text += QLatin1Char('.');
        }
        return text;
    }
} // namespace

EvidenceFacilities::EvidenceFacilities(QList<Entry> entries, QObject* parent) : QObject(parent), m_entries(std::move(entries))
{
    for (const Entry& entry : m_entries) {
        if (entry.status) {
            connect(entry.status, &FacilityStatus::changed, this, [this, entry] { onStatusChanged(entry); });
        }
    }
}

QString EvidenceFacilities::stateText(const FacilityStatus& status)
{
    switch (status.state()) {
    case FacilityState::Working:
        return QStringLiteral("working");
    case FacilityState::NotAvailable:
        return status.reason().isEmpty() ? QStringLiteral("not available on this desktop")
                                         : QStringLiteral("not available on this desktop — ") + status.reason();
    case FacilityState::Unchecked:
        break;
    }
    return status.reason().isEmpty() ? QStringLiteral("not checked yet") : QStringLiteral("not checked yet — ") + status.reason();
}

QString EvidenceFacilities::logLine(const QString& name, const FacilityStatus& status)
{
    switch (status.state()) {
    case FacilityState::Working:
        return status.source().isEmpty() ? name + QStringLiteral(": working")
                                         : name + QStringLiteral(": working (") + status.source() + QLatin1Char(')');
    case FacilityState::NotAvailable:
        return name + QStringLiteral(": not available — ")
            + (status.reason().isEmpty() ? QStringLiteral("no reason given") : status.reason());
    case FacilityState::Unchecked:
        break;
    }
    return name + QStringLiteral(": not checked yet") + (status.reason().isEmpty() ? QString() : QStringLiteral(" — ") + status.reason());
}

QCoro::Task<> EvidenceFacilities::checkAll()
{
    QPointer<EvidenceFacilities> alive(this);
    const QList<Entry> entries = m_entries;
    for (const Entry& entry : entries) {
        if (!entry.check) {
            continue;
        }
        try {
            co_await entry.check();
        } catch (const AwaitAbandoned&) {
            throw;
        } catch (...) {
            if (alive) {
                log::warning(
                    kComponent, QStringLiteral("Checking %1 failed: %2").arg(entry.name, describeException(std::current_exception())));
            }
        }
        if (!alive) {
            co_return;
        }
    }
}

void EvidenceFacilities::follow(EvidenceAsk ask, std::function<void(const QString&)> tell)
{
    m_ask = std::move(ask);
    m_tell = std::move(tell);
    if (m_following && m_started) {
        // The session now gathers something more (the person turned it on):
        // only what is newly asked for and missing is told.
        tellMissing();
        return;
    }
    m_following = true;
    m_started = false;
    fireAndForget(startOfTracking(++m_generation), QString::fromLatin1(kComponent));
}

void EvidenceFacilities::stopFollowing()
{
    m_following = false;
    m_started = false;
    m_tell = nullptr;
    ++m_generation;
}

QCoro::Task<> EvidenceFacilities::startOfTracking(quint64 generation)
{
    QPointer<EvidenceFacilities> alive(this);
    co_await checkAll();
    if (!alive || !m_following || generation != m_generation) {
        co_return;
    }
    m_started = true;
    for (const Entry& entry : m_entries) {
        if (entry.status) {
            log::info(kComponent, logLine(entry.name, *entry.status));
        }
    }
    tellMissing();
}

void EvidenceFacilities::onStatusChanged(const Entry& entry)
{
    emit changed();
    if (!m_following || !m_started || !entry.status) {
        return;
    }
    log::info(kComponent, logLine(entry.name, *entry.status));
    tellMissing();
}

void EvidenceFacilities::tellMissing()
{
    QList<const Entry*> missing;
    for (const Entry& entry : m_entries) {
        if (entry.status && entry.status->isNotAvailable() && m_ask.asks(entry.facility) && !m_told.contains(entry.facility)) {
            missing.append(&entry);
            m_told.insert(entry.facility);
        }
    }
    if (missing.isEmpty() || !m_tell) {
        return;
    }
    QString message;
    if (missing.size() == 1) {
        const Entry& entry = *missing.front();
        message = entry.name + QStringLiteral(": not available on this desktop — ") + sentence(entry.status->reason());
    } else {
        QStringList names;
        for (const Entry* entry : missing) {
            names.append(entry->name);
        }
        message = QStringLiteral("Not available on this desktop: ") + names.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    for (const Entry* entry : missing) {
        if (!entry->status->hint().isEmpty()) {
            message += QLatin1Char(' ') + sentence(entry->status->hint());
        }
    }
    message += QLatin1Char(' ') + kWhereToLook;
    m_tell(message);
}

const Provider<EvidenceFacilities> evidenceFacilitiesProvider { "evidenceFacilitiesProvider",
    [](Container& c) {
        IdleTimeSource& idle = c.read(idleTimeSourceProvider);
        ForegroundWindowSource& windows = c.read(foregroundWindowSourceProvider);
        BusiestProcessSource& processes = c.read(busiestProcessSourceProvider);
        ScreenCapture& capture = c.read(screenCaptureProvider);
        KeepAwake& keepAwake = c.read(keepAwakeProvider);
        QList<EvidenceFacilities::Entry> entries {
            { Facility::IdleTime, QStringLiteral("Idle detection"), &idle.status(), [&idle] { return idle.check(); } },
            { Facility::InputCounts, QStringLiteral("Input counts"), &idle.inputCountStatus(), {} },
            { Facility::ForegroundWindow, QStringLiteral("Window in front"), &windows.status(), [&windows] { return windows.check(); } },
            { Facility::BusiestProcess, QStringLiteral("Busiest program"), &processes.status(),
                [&processes] { return processes.check(); } },
            { Facility::ScreenCapture, QStringLiteral("Screenshots"), &capture.status(), {} },
            { Facility::KeepAwake, QStringLiteral("Keep awake"), &keepAwake.status(), {} },
        };
        return std::make_unique<EvidenceFacilities>(std::move(entries));
    } };

} // namespace rododav
