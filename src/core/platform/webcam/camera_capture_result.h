#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace rododav {

// The outcome of one webcam capture: the JPEG bytes, or why there are none.
// Lives with the platform layer because its backends produce it; the camera
// service hands it to the views unchanged.
struct CameraCaptureResult {
    std::optional<QByteArray> bytes; // present only on success
    bool permissionDenied = false; // the system refused access to the camera
    bool noDevice = false; // no camera device was found
    std::optional<QString> error; // a short technical description

    bool ok() const { return bytes && !bytes->isEmpty(); }

    static CameraCaptureResult success(QByteArray jpeg) { return { std::move(jpeg), false, false, std::nullopt }; }
    static CameraCaptureResult failure(QString text) { return { std::nullopt, false, false, std::move(text) }; }
    static CameraCaptureResult denied(QString text) { return { std::nullopt, true, false, std::move(text) }; }
    static CameraCaptureResult missing(QString text) { return { std::nullopt, false, true, std::move(text) }; }

    friend bool operator==(const CameraCaptureResult&, const CameraCaptureResult&) = default;
};

} // namespace rododav
