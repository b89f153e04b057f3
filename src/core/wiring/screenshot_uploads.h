#pragma once

#include "core/container/provider.h"
#include "core/database/row_owner.h"

#include <QDateTime>
#include <QObject>

#include <optional>

namespace rododav {

// Every screenshot of this app that reached the server — uploaded live, or
// replayed from the offline queue by the sync service — with whom it was
// captured for and the activity level it reported. Shared: each person's
// own count (features/timer/today_captures.h) keeps only their own.
class ScreenshotUploads : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // `activityLevel` is none when the capture went out without one.
    void note(const std::optional<rododav::RowOwner>& owner, const QDateTime& capturedAt, std::optional<qint64> activityLevel)
    {
        emit uploaded(owner, capturedAt, activityLevel);
    }

signals:
    void uploaded(const std::optional<rododav::RowOwner>& owner, const QDateTime& capturedAt, std::optional<qint64> activityLevel);
};

// Also hears the sync service's replayed uploads.
extern const Provider<ScreenshotUploads> screenshotUploadsProvider;

} // namespace rododav
