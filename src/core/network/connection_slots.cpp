/*
 * Keeps one list of tickets per origin, in order of entry: the first perOrigin are admitted and
 * the rest wait. leave removes a ticket, admits the oldest waiters and runs their callbacks. A
 * second map from ticket to origin lets isAdmitted and leave find a ticket's list. shared and
 * separate are two independent instances with the default limit of six.
 */
#include "core/network/connection_slots.h"

#include <QUrl>

namespace rododav {

ConnectionSlots::ConnectionSlots(int perOrigin) : m_perOrigin(perOrigin)
{
}

ConnectionSlots& ConnectionSlots::shared()
{
    static ConnectionSlots instance;
    return instance;
}

ConnectionSlots& ConnectionSlots::separate()
{
    static ConnectionSlots instance;
    return instance;
}

QString ConnectionSlots::originOf(const QUrl& url)
{
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    return url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char(':') + QString::number(url.port(defaultPort));
}

ConnectionSlots::Ticket ConnectionSlots::enter(const QString& origin, std::function<void()> admitted)
{
    QList<Entry>& entries = m_byOrigin[origin];
    Entry entry;
    entry.ticket = m_next++;
    // The size includes waiters, but because leave keeps the first perOrigin entries admitted, a
    // newcomer is admitted only when nobody waits ahead of it. With six admitted, the seventh
    // waits and keeps its callback.
    entry.admitted = entries.size() < m_perOrigin;
    if (!entry.admitted) {
        entry.onAdmitted = std::move(admitted);
    }
    entries.append(std::move(entry));
    m_originOf.insert(entries.constLast().ticket, origin);
    return entries.constLast().ticket;
}

bool ConnectionSlots::isAdmitted(Ticket ticket) const
{
    const auto origin = m_originOf.constFind(ticket);
    if (origin == m_originOf.constEnd()) {
        return false;
    }
    for (const Entry& entry : m_byOrigin.value(*origin)) {
        if (entry.ticket == ticket) {
            return entry.admitted;
        }
    }
    return false;
}

void ConnectionSlots::leave(Ticket ticket)
{
    const QString origin = m_originOf.take(ticket);
    // take returns a null string for an unknown ticket, so a second leave of the same ticket does
    // nothing.
    if (origin.isNull()) {
        return;
    }
    auto found = m_byOrigin.find(origin);
    if (found == m_byOrigin.end()) {
        return;
    }
    QList<Entry>& entries = *found;
    entries.removeIf([ticket](const Entry& entry) { return entry.ticket == ticket; });
    // The oldest waiting requests take the connections that are free now.
    std::vector<std::function<void()>> toRun;
    // With six admitted and one waiting, the first leaving shifts the waiter to index 5, where it
    // is admitted and its callback is collected.
    for (int i = 0; i < entries.size() && i < m_perOrigin; ++i) {
        if (!entries[i].admitted) {
            entries[i].admitted = true;
            // The exchange empties the stored callback, so it cannot run twice.
            toRun.push_back(std::exchange(entries[i].onAdmitted, {}));
        }
    }
    if (entries.isEmpty()) {
        // Done before the callbacks, because an enter from a callback may insert into the hash and
        // invalidate this iterator.
        m_byOrigin.erase(found);
    }
    // Run after the bookkeeping: a callback may enter or leave in turn.
    for (auto& admitted : toRun) {
        // enter may have been given an empty function.
        if (admitted) {
            admitted();
        }
    }
}

int ConnectionSlots::activeCount(const QString& origin) const
{
    int count = 0;
    for (const Entry& entry : m_byOrigin.value(origin)) {
        // Waiting entries are not counted; an unknown origin gives 0.
        count += entry.admitted ? 1 : 0;
    }
    return count;
}

} // namespace rododav
