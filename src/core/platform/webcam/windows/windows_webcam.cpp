/*
 * Takes one still photo on Windows by two routes, each writing a JPEG into a private folder; the
 * file is read and then deleted. capture() tries ffmpeg with DirectShow first and falls back to
 * the WIA PowerShell script only when ffmpeg neither succeeded nor reported a refusal. Both routes
 * use the same timestamped path. Presence is checked by a separate PowerShell query. Each child
 * process runs under its own timeout from m_timeouts, child-process errors become results, and
 * only a failure to create the folder is thrown.
 */
#include "core/platform/webcam/windows/windows_webcam.h"

#include "core/platform/process/child_process.h"
#include "core/platform/webcam/camera_output_rules.h"
#include "core/storage/private_files.h"
#include "core/util/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace rododav {

namespace {

    const QString kDenied = QStringLiteral("Webcam access denied by Windows privacy settings");

    // -NoProfile and -NonInteractive keep user profile scripts and prompts out of the scripted
    // run.
    QStringList powerShellArguments(const QString& script)
    {
        return { QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"), script };
    }

    QStringList ffmpegCaptureArguments(const QString& input, const QString& path)
    {
        // -y lets ffmpeg overwrite an existing file at path. A single frame is written.
        return { QStringLiteral("-f"), QStringLiteral("dshow"), QStringLiteral("-i"), input, QStringLiteral("-frames:v"),
            QStringLiteral("1"), QStringLiteral("-q:v"), QStringLiteral("2"), QStringLiteral("-y"), path };
    }

    std::optional<QByteArray> takeFile(const QString& path)
    {
        QFile file(path);
        // A missing or unreadable file gives nullopt. An empty file gives empty bytes, which ok()
        // still treats as a failure.
        if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        QByteArray bytes = file.readAll();
        file.close();
        // The photo is deleted once read, so it does not stay in the folder.
        QFile::remove(path); // a failure to delete is ignored
        return bytes;
    }

} // namespace

WindowsWebcam::WindowsWebcam(QString folder) : WindowsWebcam(std::move(folder), Timeouts {})
{
}

WindowsWebcam::WindowsWebcam(QString folder, Timeouts timeouts) : m_folder(std::move(folder)), m_timeouts(timeouts)
{
}

QCoro::Task<bool> WindowsWebcam::isCameraAvailable()
{
    try {
        auto run = runChildProcess(QStringLiteral("powershell"), powerShellArguments(camera_rules::cameraCheckScript()), m_timeouts.check);
        const ChildProcessResult result = co_await std::move(run);
        // A camera is present only if the script exited 0 and printed a device name. Any
        // std::exception is logged and yields false below.
        co_return result.exitCode == 0 && !QString::fromLocal8Bit(result.standardOutput).trimmed().isEmpty();
    } catch (const std::exception& error) {
        log::warning("CameraService", QStringLiteral("Camera check error: ") + QString::fromUtf8(error.what()));
    }
    co_return false;
}

QCoro::Task<CameraCaptureResult> WindowsWebcam::capture()
{
    if (!ensurePrivateFolder(m_folder)) {
        // The only throw in capture(): without the folder, neither route has a place to write.
        throw WebcamSetupError(QStringLiteral("cannot create %1").arg(m_folder).toStdString());
    }
    // Named by the current milliseconds since the epoch, so successive captures use distinct
    // files.
    const QString path = QDir(m_folder).filePath(QStringLiteral("verification_%1.jpg").arg(QDateTime::currentMSecsSinceEpoch()));
    auto ffmpeg = _tryFfmpegWindows(path);
    CameraCaptureResult first = co_await std::move(ffmpeg);
    // A refusal is returned as it stands rather than retried through WIA. A missing device and any
    // other failure fall back to WIA.
    if (first.ok() || first.permissionDenied) {
        co_return first;
    }
    auto wia = _tryPowerShellCapture(path);
    CameraCaptureResult second = co_await std::move(wia);
    co_return second;
}

QCoro::Task<CameraCaptureResult> WindowsWebcam::_tryFfmpegWindows(QString path)
{
    try {
        const QStringList whereArguments { QStringLiteral("ffmpeg") };
        auto where = runChildProcess(QStringLiteral("where"), whereArguments, m_timeouts.where);
        const ChildProcessResult found = co_await std::move(where);
        // where exits non-zero when ffmpeg is not on PATH. That failure result sends capture() on
        // to WIA.
        if (found.exitCode != 0) {
            co_return CameraCaptureResult::failure(QStringLiteral("ffmpeg not installed"));
        }
        // The first attempt uses the fixed video=@device_pnp_ input, without listing devices.
        auto firstRun = runChildProcess(
            QStringLiteral("ffmpeg"), ffmpegCaptureArguments(QStringLiteral("video=@device_pnp_"), path), m_timeouts.capture);
        ChildProcessResult run = co_await std::move(firstRun);
        // On failure, a refusal is returned. Otherwise the devices are listed and the capture is
        // retried with a named device.
        if (run.exitCode != 0) {
            if (camera_rules::looksLikePermissionDenied(camera_rules::joinedOutput(run.standardOutput, run.standardError))) {
                co_return CameraCaptureResult::denied(kDenied);
            }
            const QStringList listArguments { QStringLiteral("-f"), QStringLiteral("dshow"), QStringLiteral("-list_devices"),
                QStringLiteral("true"), QStringLiteral("-i"), QStringLiteral("dummy") };
            // Only the listing's output is read; its exit code is not checked.
            auto listing = runChildProcess(QStringLiteral("ffmpeg"), listArguments, m_timeouts.listing);
            const ChildProcessResult devices = co_await std::move(listing);
            const std::optional<QString> name
                = camera_rules::dshowVideoDevice(camera_rules::joinedOutput(devices.standardOutput, devices.standardError));
            // No quoted video device in the listing gives missing, which lets capture() try WIA.
            if (!name) {
                co_return CameraCaptureResult::missing(QStringLiteral("No DirectShow camera"));
            }
            auto secondRun = runChildProcess(
                QStringLiteral("ffmpeg"), ffmpegCaptureArguments(QStringLiteral("video=") + *name, path), m_timeouts.capture);
            run = co_await std::move(secondRun);
            if (run.exitCode != 0) {
                if (camera_rules::looksLikePermissionDenied(camera_rules::joinedOutput(run.standardOutput, run.standardError))) {
                    co_return CameraCaptureResult::denied(kDenied);
                }
                co_return CameraCaptureResult::failure(QStringLiteral("ffmpeg exit %1").arg(run.exitCode));
            }
        }
        // Reached after either successful run, when the file at path should hold the frame.
        std::optional<QByteArray> bytes = takeFile(path);
        if (!bytes) {
            co_return CameraCaptureResult::failure(QStringLiteral("ffmpeg produced no file"));
        }
        co_return CameraCaptureResult::success(std::move(*bytes));
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        log::warning("CameraService", QStringLiteral("ffmpeg capture failed: ") + text);
        co_return CameraCaptureResult::failure(text);
    }
}

QCoro::Task<CameraCaptureResult> WindowsWebcam::_tryPowerShellCapture(QString path)
{
    try {
        auto run = runChildProcess(QStringLiteral("powershell"), powerShellArguments(camera_rules::wiaCaptureScript(path)), m_timeouts.wia);
        const ChildProcessResult result = co_await std::move(run);
        const QString output = QString::fromLocal8Bit(result.standardOutput).trimmed();
        // OK alone is not enough: if the file cannot be read, the output is classified by
        // wiaFailureFor() instead.
        if (output.contains(QLatin1String("OK"))) {
            if (std::optional<QByteArray> bytes = takeFile(path)) {
                co_return CameraCaptureResult::success(std::move(*bytes));
            }
        }
        co_return camera_rules::wiaFailureFor(output);
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        log::warning("CameraService", QStringLiteral("PowerShell capture failed: ") + text);
        co_return CameraCaptureResult::failure(text);
    }
}

} // namespace rododav
