/*
 * Keeps the toasts shown on screen as a Qt list model. `show` gives each toast an id, appends it,
 * trims the list to the limit and starts a one-shot timer that later calls `dismiss`. `dismiss`
 * and `clear` cancel the timers and drop the toasts. Every change passes through `publish`, which
 * turns the old list and the new one into row removals and appends, so views keep their delegates.
 * `m_timerIds` holds a timer only for toasts still on screen, keyed by toast id.
 */
#include "core/toasts/toast_notifier.h"

#include "core/container/container.h"

#include <algorithm>

namespace rododav {

// `m_ownTimers` is declared before `m_timers`, so it is built first and the reference can bind to
// it when no timers are given.
ToastNotifier::ToastNotifier(OneShotTimers* timers, Clock clock, QObject* parent)
    : QAbstractListModel(parent), m_ownTimers(timers ? nullptr : std::make_unique<QtOneShotTimers>()),
      m_timers(timers ? *timers : *m_ownTimers), m_clock(std::move(clock))
{
}

// Cancelling every pending timer keeps a callback from calling `dismiss` on a destroyed notifier.
ToastNotifier::~ToastNotifier()
{
    for (OneShotTimers::Id id : std::as_const(m_timerIds)) {
        m_timers.cancel(id);
    }
    m_timerIds.clear();
}

// For example, two calls at the same clock reading of 5000 µs give ids "5000" and "5001". A clock
// set back below 5001 still gives "5002".
QString ToastNotifier::nextId()
{
    // Two toasts in the same clock tick (or after the clock was set back)
    // still get distinct, increasing ids.
    m_lastId = std::max(nowFrom(m_clock).microsecondsSinceEpoch(), m_lastId + 1);
    return QString::number(m_lastId);
}

// Builds the whole new list first, then publishes once. With three toasts on screen, a fourth
// pushes out the oldest, and that toast's timer is cancelled so it never fires for a row that is
// gone.
void ToastNotifier::show(const QString& message, ToastType type, std::chrono::milliseconds duration)
{
    const Toast toast { nextId(), message, type };
    QList<Toast> next = m_toasts;
    next.append(toast);
    while (next.size() > kMaxToasts) {
        const QString oldest = next.takeFirst().id;
        if (auto it = m_timerIds.find(oldest); it != m_timerIds.end()) {
            m_timers.cancel(*it);
            m_timerIds.erase(it);
        }
    }
    publish(std::move(next));
    const QString id = toast.id;
    // The timer starts after `publish`, and the callback captures the id, not a row, so rows
    // shifting in between do not matter.
    m_timerIds.insert(id, m_timers.start(duration, [this, id] { dismiss(id); }));
}

void ToastNotifier::show(const QString& message, const QString& type, int durationMs)
{
    // A duration of 0 or less means 4000 ms, and an unknown type name means info.
    const auto duration = durationMs > 0 ? std::chrono::milliseconds(durationMs) : kDefaultDuration;
    show(message, toastTypeFromName(type).value_or(ToastType::info), duration);
}

// An id that is not shown finds no timer and removes no row, but `changed` is still emitted.
void ToastNotifier::dismiss(const QString& id)
{
    if (auto it = m_timerIds.find(id); it != m_timerIds.end()) {
        m_timers.cancel(*it);
        m_timerIds.erase(it);
    }
    QList<Toast> next;
    for (const Toast& toast : std::as_const(m_toasts)) {
        if (toast.id != id) {
            next.append(toast);
        }
    }
    publish(std::move(next));
}

void ToastNotifier::clear()
{
    for (OneShotTimers::Id timer : std::as_const(m_timerIds)) {
        m_timers.cancel(timer);
    }
    m_timerIds.clear();
    publish({});
}

void ToastNotifier::publish(QList<Toast> next)
{
    // New toasts only ever join at the end, so the change is: some rows
    // removed, then some appended. Rows that stay keep their delegates.
    auto inNext = [&](const QString& id) { return std::any_of(next.begin(), next.end(), [&](const Toast& t) { return t.id == id; }); };
    // Walks backwards so that `removeAt` never shifts a row that has yet to be checked, and
    // signals each removal on its own.
    for (qsizetype row = m_toasts.size() - 1; row >= 0; --row) {
        if (!inNext(m_toasts.at(row).id)) {
            beginRemoveRows({}, int(row), int(row));
            m_toasts.removeAt(row);
            endRemoveRows();
        }
    }
    const qsizetype kept = m_toasts.size();
    // After the removals, the kept rows match the start of `next` in order, so every row past
    // `kept` is new and is signalled as one appended range.
    if (next.size() > kept) {
        beginInsertRows({}, int(kept), int(next.size() - 1));
        m_toasts = std::move(next);
        endInsertRows();
    } else {
        m_toasts = std::move(next);
    }
    emit changed();
}

int ToastNotifier::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invalid root index has rows.
    return parent.isValid() ? 0 : int(m_toasts.size());
}

QVariant ToastNotifier::data(const QModelIndex& index, int role) const
{
    // Out-of-range rows give an empty value instead of reading past the list.
    if (!index.isValid() || index.row() >= m_toasts.size()) {
        return {};
    }
    const Toast& toast = m_toasts.at(index.row());
    switch (role) {
    case IdRole:
        return toast.id;
    case MessageRole:
        return toast.message;
    case TypeRole:
        return toastTypeName(toast.type);
    default:
        return {};
    }
}

QHash<int, QByteArray> ToastNotifier::roleNames() const
{
    // The names QML delegates use for the three roles. The id role is "toastId".
    return { { IdRole, "toastId" }, { MessageRole, "message" }, { TypeRole, "type" } };
}

// The container's notifier uses real event-loop timers and the system clock.
const Provider<ToastNotifier> toastProvider { "toastProvider", [](Container&) { return std::make_unique<ToastNotifier>(); } };

} // namespace rododav
