/*
 * Captures one JPEG frame from the first V4L2 capture node with ffmpeg and reads the image from
 * ffmpeg's standard output. isCameraAvailable() and capture() rescan sysfs through captureNodes()
 * on each call, so nothing about devices is cached. Before running ffmpeg under captureTimeout,
 * capture() checks in order that a node exists, that its device file exists, that the file is
 * readable and writable, and that ffmpeg resolves to an executable. Each failure maps onto a
 * CameraCaptureResult.
 */
#include "core/platform/webcam/linux/v4l2_webcam.h"

#include "core/platform/process/child_process.h"
#include "core/platform/webcam/camera_output_rules.h"
#include "core/util/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace rododav {

namespace {

    QString deniedText(const QString& devicePath)
    {
        return QStringLiteral("Webcam access denied (no permission on %1)").arg(devicePath);
    }

} // namespace

V4l2Webcam::V4l2Webcam() : V4l2Webcam(Options {})
{
}

V4l2Webcam::V4l2Webcam(Options options) : m_options(std::move(options))
{
}

QStringList V4l2Webcam::captureNodes(const QString& sysfsRoot)
{
    QList<QPair<int, QString>> nodes;
    const QDir root(sysfsRoot);
    for (const QString& name : root.entryList({ QStringLiteral("video*") }, QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numbered = false;
        // mid(5) drops "video". Entries with no number after it are skipped.
        const int number = name.mid(5).toInt(&numbered);
        if (!numbered) {
            continue;
        }
        QFile index(root.filePath(name + QStringLiteral("/index")));
        // Only nodes whose index reads 0 are kept, and an unreadable index also skips the node.
        if (!index.open(QIODevice::ReadOnly) || index.readAll().trimmed() != "0") {
            continue;
        }
        nodes.append({ number, name });
    }
    // Sorting by number rather than by name puts video2 before video10.
    std::sort(nodes.begin(), nodes.end());
    QStringList names;
    for (const auto& node : nodes) {
        names.append(node.second);
    }
    return names;
}

QStringList V4l2Webcam::ffmpegArguments(const QString& devicePath)
{
    return { QStringLiteral("-hide_banner"), QStringLiteral("-f"), QStringLiteral("v4l2"), QStringLiteral("-i"), devicePath,
        QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-q:v"), QStringLiteral("2"), QStringLiteral("-f"),
        QStringLiteral("image2pipe"), QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("pipe:1") };
}

QCoro::Task<bool> V4l2Webcam::isCameraAvailable()
{
    co_return !captureNodes(m_options.sysfsRoot).isEmpty();
}

QCoro::Task<CameraCaptureResult> V4l2Webcam::capture()
{
    const QStringList nodes = captureNodes(m_options.sysfsRoot);
    if (nodes.isEmpty()) {
        co_return CameraCaptureResult::missing(QStringLiteral("No V4L2 camera"));
    }
    // The lowest-numbered node is used, for example /dev/video0 with the default roots.
    const QString devicePath = m_options.deviceRoot + QLatin1Char('/') + nodes.first();
    if (!QFileInfo::exists(devicePath)) {
        co_return CameraCaptureResult::missing(QStringLiteral("No V4L2 camera"));
    }
    // Only EACCES and EPERM count as a refusal. Other access() errors fall through and leave the
    // outcome to ffmpeg.
    if (::access(QFile::encodeName(devicePath).constData(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM)) {
        co_return CameraCaptureResult::denied(deniedText(devicePath));
    }
    // A relative name is looked up on PATH, and findExecutable returns an empty string when
    // nothing is found.
    const QString ffmpeg = QFileInfo(m_options.ffmpeg).isAbsolute() ? m_options.ffmpeg : QStandardPaths::findExecutable(m_options.ffmpeg);
    if (ffmpeg.isEmpty() || !QFileInfo(ffmpeg).isExecutable()) {
        co_return CameraCaptureResult::failure(QStringLiteral("ffmpeg not installed"));
    }
    try {
        auto run = runChildProcess(ffmpeg, ffmpegArguments(devicePath), m_options.captureTimeout);
        const ChildProcessResult result = co_await std::move(run);
        if (result.exitCode != 0) {
            // A failed run whose output reads as a refusal is reported as denied, with the same
            // text as the access check.
            if (camera_rules::looksLikePermissionDenied(camera_rules::joinedOutput(result.standardOutput, result.standardError))) {
                co_return CameraCaptureResult::denied(deniedText(devicePath));
            }
            co_return CameraCaptureResult::failure(QStringLiteral("ffmpeg exit %1").arg(result.exitCode));
        }
        // Exit 0 with no bytes still counts as a failure, since ok() needs non-empty bytes.
        if (result.standardOutput.isEmpty()) {
            co_return CameraCaptureResult::failure(QStringLiteral("ffmpeg produced no image"));
        }
        co_return CameraCaptureResult::success(result.standardOutput);
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        log::warning("CameraService", QStringLiteral("ffmpeg capture failed: ") + text);
        co_return CameraCaptureResult::failure(text);
    }
}

} // namespace rododav
