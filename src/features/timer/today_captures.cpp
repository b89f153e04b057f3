/*
 * Keeps one person's count of today's uploaded screenshots and the sum of their activity levels,
 * stored as a compact JSON object in the preference store under a key built from the user and
 * organisation ids. The constructor loads the last stored day, recordUpload updates it and writes
 * it back, and count and activityPercent read through current(). current() treats any stored day
 * other than today as zeros, so the figures restart at local midnight without a write. The
 * provider builds one per identity scope and connects it to the screenshot uploads' uploaded
 * signal.
 */
#include "features/timer/today_captures.h"

#include "core/container/container.h"
#include "core/identity/identity_scope.h"
#include "core/storage/preference_store.h"
#include "core/util/fire_and_forget.h"
#include "core/wiring/screenshot_uploads.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace rododav {

TodayCaptures::TodayCaptures(PreferenceStore& store, RowOwner owner, Clock clock, QObject* parent)
    : QObject(parent), m_store(store), m_owner(std::move(owner)),
      m_key(QStringLiteral("today_captures_%1_%2").arg(m_owner.userId, m_owner.organizationId)), m_clock(std::move(clock))
{
    // A missing or unparsable value gives an empty object, so every field falls back to an empty
    // date and zero counts.
    const QJsonObject stored = QJsonDocument::fromJson(m_store.getString(m_key).value_or(QString()).toUtf8()).object();
    m_day.date = stored.value(QStringLiteral("date")).toString();
    // Negative stored numbers are raised to 0.
    m_day.count = std::max<qint64>(0, stored.value(QStringLiteral("count")).toInteger());
    m_day.activityTotal = std::max<qint64>(0, stored.value(QStringLiteral("activityTotal")).toInteger());
    // Days stored before uploads could lack a level had every one measured.
    m_day.measured = std::max<qint64>(0, stored.value(QStringLiteral("measured")).toInteger(m_day.count));
}

QString TodayCaptures::todayKey() const
{
    // Today's local calendar day in yyyy-MM-dd form, the same form as the capture day in
    // recordUpload, so the two compare as strings.
    return nowFrom(m_clock).toDateTime().toLocalTime().date().toString(Qt::ISODate);
}

TodayCaptures::Day TodayCaptures::current() const
{
    // A stale day reads as zeros without touching m_day or the store; the first upload of the new
    // day resets it.
    if (m_day.date != todayKey()) {
        return Day { todayKey(), 0, 0, 0 };
    }
    return m_day;
}

void TodayCaptures::recordUpload(const std::optional<RowOwner>& owner, const QDateTime& capturedAt, std::optional<qint64> activityLevel)
{
    // A capture made before midnight but replayed after it has yesterday's day here and is dropped
    // below.
    const QString captureDay = capturedAt.toLocalTime().date().toString(Qt::ISODate);
    // Yesterday's replayed capture, nobody's, or someone else's.
    if (m_owner.isNobody() || !owner || *owner != m_owner || captureDay != todayKey()) {
        return;
    }
    if (m_day.date != captureDay) {
        m_day = Day { captureDay, 0, 0, 0 };
    }
    ++m_day.count;
    if (activityLevel) {
        ++m_day.measured;
        // Clamped so one out-of-range level cannot push the mean past 0..100; 150 counts as 100.
        m_day.activityTotal += std::clamp<qint64>(*activityLevel, 0, 100);
    }
    const QJsonObject stored { { QStringLiteral("date"), m_day.date }, { QStringLiteral("count"), m_day.count },
        { QStringLiteral("activityTotal"), m_day.activityTotal }, { QStringLiteral("measured"), m_day.measured } };
    // The write is not awaited: m_day is already updated and changed is emitted before the store
    // finishes.
    fireAndForget(
        m_store.setString(m_key, QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact))), QStringLiteral("TodayCaptures"));
    emit changed();
}

int TodayCaptures::count() const
{
    return int(current().count);
}

std::optional<int> TodayCaptures::activityPercent() const
{
    const Day day = current();
    if (day.measured == 0) {
        return std::nullopt;
    }
    // Rounded mean: a total of 250 over 3 measured uploads gives 83.33, shown as 83; lround rounds
    // halves away from zero, so 2.5 becomes 3.
    return int(std::lround(double(day.activityTotal) / double(day.measured)));
}

const Provider<TodayCaptures> todayCapturesProvider { "todayCapturesProvider",
    [](Container& c) {
        // Only an identity scope knows whose captures these are; any other container throws.
        const auto* scope = qobject_cast<IdentityScope*>(&c);
        if (!scope) {
            throw std::logic_error("a person's captures outside an identity scope");
        }
        auto captures = std::make_unique<TodayCaptures>(
            c.read(preferenceStoreProvider), RowOwner { scope->identity().userId, scope->identity().orgId });
        // The captures object is the receiver, so the connection ends when it is destroyed.
        QObject::connect(&c.read(screenshotUploadsProvider), &ScreenshotUploads::uploaded, captures.get(), &TodayCaptures::recordUpload);
        return captures;
    },
    ProviderScope::identity };

} // namespace rododav
