#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

class QUrl;

namespace rododav {

// Mirrors the network access manager's connection limit: it opens at most
// six HTTP/1.1 connections per origin and keeps further requests in a queue
// (oldest first) until one of them is free. A request in that queue is not
// connecting, so the transport starts its connect time-out only once this
// admits it.
//
//   ConnectionSlots::Ticket ticket = slots.enter(origin, [&] { tracker.connectionFree(now()); });
//   bool free = slots.isAdmitted(ticket);   // false: wait for the callback
//   ...
//   slots.leave(ticket);                    // the request finished
class ConnectionSlots {
public:
    using Ticket = quint64;
    static constexpr int qtConnectionsPerOrigin = 6;

    explicit ConnectionSlots(int perOrigin = qtConnectionsPerOrigin);

    // The slots of the shared network access manager, and of the separate one.
    static ConnectionSlots& shared();
    static ConnectionSlots& separate();
    // "scheme://host:port", the key the manager keeps its connections under.
    static QString originOf(const QUrl& url);

    // Registers a request to `origin`. `admitted` runs once, from a later
    // leave(), when the request moves from the queue onto a connection; it
    // does not run when the request is admitted at once.
    Ticket enter(const QString& origin, std::function<void()> admitted);
    bool isAdmitted(Ticket ticket) const;
    // The request ended (or gave up waiting); admits the next in line.
    void leave(Ticket ticket);

    int activeCount(const QString& origin) const;

private:
    struct Entry {
        Ticket ticket = 0;
        bool admitted = false;
        std::function<void()> onAdmitted;
    };

    int m_perOrigin;
    Ticket m_next = 1;
    QHash<QString, QList<Entry>> m_byOrigin; // in order of entry
    QHash<Ticket, QString> m_originOf;
};

} // namespace rododav
