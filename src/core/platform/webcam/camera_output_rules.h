#pragma once

#include "core/platform/webcam/camera_capture_result.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace rododav {

// The texts and output rules of the camera's child processes, shared by the
// backends (and tested on every platform).
namespace camera_rules {

    // Whether ffmpeg's or a script's output reads as a refused camera: any of
    // "permission denied", "access denied", "access is denied", "not authorized",
    // "not authorised", "privacy setting", "not permitted", "-1308",
    // "camera privacy", in any case.
    bool looksLikePermissionDenied(const QString& text);

    // Standard output, a line break, standard error.
    QString joinedOutput(const QByteArray& standardOutput, const QByteArray& standardError);

    // Windows: the first name in double quotes on a line that goes on to say
    // "video" (case-sensitive, within the line) in ffmpeg's DirectShow listing.
    std::optional<QString> dshowVideoDevice(const QString& listing);

    // Windows: the camera presence script (three lines, each ending in a line break).
    QString cameraCheckScript();

    // Windows: the Windows Image Acquisition script saving one JPEG to `path`,
    // which it gets as a single-quoted literal with any ' doubled.
    QString wiaCaptureScript(const QString& path);
    QString powerShellQuoted(const QString& text);

    // Windows: what the WIA script's trimmed output means. "OK" with the file
    // present is handled by the caller (it reads the file).
    CameraCaptureResult wiaFailureFor(const QString& trimmedOutput);

} // namespace camera_rules

} // namespace rododav
