#pragma once

#include "core/container/provider.h"
#include "core/platform/facility/facility_status.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

namespace rododav {

enum class Facility { IdleTime, InputCounts, ForegroundWindow, BusiestProcess, ScreenCapture, KeepAwake };

// What the running session gathers, and so which missing facilities the
// person has to hear about.
struct EvidenceAsk {
    QSet<Facility> facilities;
    bool asks(Facility facility) const { return facilities.contains(facility); }
};

// Every source of evidence of this session with its state, in the order the
// settings page lists them. At the start of tracking it logs one line per
// facility and tells the person, once per run, of each one the session asks
// for that this desktop cannot give.
class EvidenceFacilities : public QObject {
    Q_OBJECT

public:
    struct Entry {
        Facility facility;
        QString name; // "Idle detection"
        QPointer<FacilityStatus> status;
        std::function<QCoro::Task<>()> check; // asks the desktop; may be empty
    };

    explicit EvidenceFacilities(QList<Entry> entries, QObject* parent = nullptr);

    const QList<Entry>& entries() const { return m_entries; }

    // The state in plain words: "working", "not available on this desktop —
    // <reason>", "not checked yet — <note>".
    static QString stateText(const FacilityStatus& status);
    // The log's line: "Idle detection: working (X11 screen-saver extension)",
    // "Screenshots: not available — <reason>".
    static QString logLine(const QString& name, const FacilityStatus& status);

    // Asks each desktop interface once (each with its own time-out).
    QCoro::Task<> checkAll();

    // Tracking starts: checks, logs each facility, tells the missing ones the
    // session asks for, and goes on following changes (a capture the desktop
    // refuses shows only at the first try) until stopFollowing. Called again
    // while following, it only takes the new request.
    void follow(EvidenceAsk ask, std::function<void(const QString& message)> tell);
    void stopFollowing();

signals:
    // Any facility's state changed.
    void changed();

private:
    QCoro::Task<> startOfTracking(quint64 generation);
    void onStatusChanged(const Entry& entry);
    void tellMissing();

    QList<Entry> m_entries;
    EvidenceAsk m_ask;
    std::function<void(const QString&)> m_tell;
    bool m_following = false;
    bool m_started = false; // the start's lines are logged; later changes are logged as they come
    quint64 m_generation = 0;
    QSet<Facility> m_told; // this run: nobody hears twice of the same facility
};

extern const Provider<EvidenceFacilities> evidenceFacilitiesProvider;

} // namespace rododav
