#pragma once

#include "core/container/container_controller.h"
#include "core/services/sync/sync_status.h"
#include "core/util/clock.h"
#include "core/util/instant.h"
#include "core/util/one_shot_timers.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace rododav {

class Container;
class TrackingSession;

// The left-over entry banner: while the timer screen runs no session it asks
// the server once whether an entry still runs there (started on another
// device, or left over from a crash) and offers Resume and Stop.
//
// The banner's content lives only while it is shown: each time
// `hasActiveEntry` goes false a fresh check starts, and when it goes true
// everything found is dropped (a late answer is ignored).
//
// Resume reads the server's running entry again and hands it to the screen's
// session, which adopts it whatever the screen adopted before; Stop stops the
// entry on the server and reloads today's entries. A failed stop leaves the
// banner as it was with "Failed to stop: " and the failure's text.
//
// While the card shows, the time since the start follows the clock: it is
// looked at once a second and published only when its text changes, so the
// window draws the card again once a minute.
//
// QML sets `container` and `session` (the timer screen's); tests use the
// second constructor and may replace the two actions.
class OrphanedEntryBannerController : public ContainerController, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    Q_PROPERTY(bool hasActiveEntry READ hasActiveEntry WRITE setHasActiveEntry NOTIFY hasActiveEntryChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool stopping READ stopping NOTIFY changed)
    // The card is on screen: not loading and an entry was found.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString entryId READ entryId NOTIFY changed)
    // "<project> · Started HH:mm · 1h 3m", local time.
    Q_PROPERTY(QString detailText READ detailText NOTIFY changed)
    Q_PROPERTY(QString stopLabel READ stopLabel NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    using ResumeAction = std::function<QCoro::Task<>()>;
    using StopAction = std::function<QCoro::Task<>(QString entryId)>;

    struct Options {
        Clock clock; // the time since the start
        OneShotTimers* timers = nullptr; // its once-a-second look; real timers when empty
        ResumeAction onResume; // empty: adopt through the session
        StopAction onStop; // empty: RododavApi::stopTimer, then today's entries
    };

    explicit OrphanedEntryBannerController(QObject* parent = nullptr);
    // Starts at once: checks the server unless `hasActiveEntry`.
    OrphanedEntryBannerController(Container& container, Options options, bool hasActiveEntry = false, QObject* parent = nullptr);
    ~OrphanedEntryBannerController() override;

    void classBegin() override;
    void componentComplete() override;

    QObject* sessionObject() const;
    void setSessionObject(QObject* session);
    void setSession(TrackingSession* session);

    bool hasActiveEntry() const { return m_hasActiveEntry; }
    void setHasActiveEntry(bool on);
    bool loading() const { return m_loading; }
    bool stopping() const { return m_stopping; }
    bool shown() const { return m_alive && !m_loading && m_found.has_value(); }
    QString entryId() const { return m_found ? m_found->id : QString(); }
    QString detailText() const;
    QString stopLabel() const { return m_stopping ? QStringLiteral("Stopping...") : QStringLiteral("Stop"); }
    QString errorText() const { return m_errorText; }

    // "<project> · Started <HH:mm local> · <since>"; since is "42m" under one
    // hour, else "2h 5m" (0m for a start ahead of now).
    static QString detailLine(const QString& projectName, const Instant& start, const Instant& now);

    Q_INVOKABLE void resume();
    Q_INVOKABLE void stop();
    // The same, awaitable for tests.
    QCoro::Task<> _resume();
    QCoro::Task<> _stop();

signals:
    void sessionChanged();
    void hasActiveEntryChanged();
    void changed();

private:
    struct Found {
        QString id;
        Instant start;
        QString projectName;
    };

    void attach(Container* container) override;
    // emit changed(), then the clock's look on or off with the card.
    void publish();
    void followClock();
    OneShotTimers& timers();
    void update();
    QCoro::Task<> load(quint64 generation);
    // Asks the server again while the card is up (its state may have changed).
    void recheck();
    QCoro::Task<> adoptThroughSession();
    QCoro::Task<> stopOnServer(QString entryId);

    QPointer<TrackingSession> m_session;
    bool m_hadSession = false; // a later session is another person's
    Options m_options;
    bool m_complete = true;
    bool m_hasActiveEntry = false;
    bool m_alive = false; // the content exists
    quint64 m_generation = 0; // one per content
    bool m_loading = false;
    bool m_stopping = false;
    std::optional<Found> m_found;
    std::unique_ptr<OneShotTimers> m_ownTimers;
    std::optional<OneShotTimers::Id> m_clockLook;
    QString m_detailShown; // the detail text last published
    QString m_errorText;
    QMetaObject::Connection m_syncConnection;
    std::optional<SyncStatus> m_lastSync; // a recheck only when the queue or the connectivity moved
    QMetaObject::Connection m_eventsConnection;
    QMetaObject::Connection m_focusConnection;
};

} // namespace rododav
