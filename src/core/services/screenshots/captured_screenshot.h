#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <optional>

namespace rododav {

// One finished capture, held in memory until it has been uploaded or queued.
struct CapturedScreenshot {
    QByteArray bytes; // JPEG
    QString filename; // "screenshot_<ms since epoch>.jpg"
    QDateTime capturedAt; // local time
    bool isBlurred = false;
    bool isFlagged = false;
    std::optional<QString> flagReason; // "flagged_<flag type>"
};

} // namespace rododav

Q_DECLARE_METATYPE(rododav::CapturedScreenshot)
