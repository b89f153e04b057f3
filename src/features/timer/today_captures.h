#pragma once

#include "core/container/provider.h"
#include "core/database/row_owner.h"
#include "core/util/clock.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

namespace rododav {

class PreferenceStore;

// Today's screenshots of one person in one organisation as the app itself
// uploaded them — live, or replayed from the offline queue — and the
// activity levels those uploads reported, for today's summary. Kept in the
// preference store under that person and organisation with the local day of
// the capture, so a restart keeps the day's figures and another day starts
// at 0; uploads of anyone else are not counted.
class TodayCaptures : public QObject {
    Q_OBJECT

public:
    TodayCaptures(PreferenceStore& store, RowOwner owner, Clock clock = {}, QObject* parent = nullptr);

    // One upload that went through: counted when it is this person's and its
    // capture falls on today.
    // An upload without an activity level counts, but not towards the mean.
    void recordUpload(const std::optional<RowOwner>& owner, const QDateTime& capturedAt, std::optional<qint64> activityLevel);

    // Today's, for this person.
    int count() const;
    // The mean of the uploads' activity levels (0..100), none without uploads
    // that had one.
    std::optional<int> activityPercent() const;

signals:
    void changed();

private:
    struct Day {
        QString date; // local yyyy-MM-dd
        qint64 count = 0;
        qint64 activityTotal = 0;
        qint64 measured = 0; // uploads with an activity level
    };
    Day current() const;
    QString todayKey() const;

    PreferenceStore& m_store;
    RowOwner m_owner;
    QString m_key; // in the preference store
    Clock m_clock;
    Day m_day; // the last day written
};

// The identity scope's own, over the preference store and every upload that
// reached the server (screenshotUploadsProvider), on the system's clock.
extern const Provider<TodayCaptures> todayCapturesProvider;

} // namespace rododav
