#include "core/platform/screen_capture/powershell_screen_capture.h"

#include "core/platform/process/child_process.h"
#include "core/storage/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace rododav {

PowerShellScreenCapture::PowerShellScreenCapture(QString folder, QString program, std::chrono::milliseconds timeout)
    : m_folder(std::move(folder)), m_program(std::move(program)), m_timeout(timeout)
{
}

QString PowerShellScreenCapture::script(bool blur, int quality, const QString& path)
{
    QString quotedPath = path;
    quotedPath.replace(QLatin1Char('\''), QStringLiteral("''"));
    QString text = QStringLiteral(
        "Add-Type -AssemblyName System.Windows.Forms; Add-Type -AssemblyName System.Drawing; "
        "$blur = %1; $quality = %2; $path = '%3'; "
        "$screens = [System.Windows.Forms.Screen]::AllScreens; "
        "$left = ($screens | ForEach-Object { $_.Bounds.Left } | Measure-Object -Minimum).Minimum; "
        "$top = ($screens | ForEach-Object { $_.Bounds.Top } | Measure-Object -Minimum).Minimum; "
        "$right = ($screens | ForEach-Object { $_.Bounds.Right } | Measure-Object -Maximum).Maximum; "
        "$bottom = ($screens | ForEach-Object { $_.Bounds.Bottom } | Measure-Object -Maximum).Maximum; "
        "$width = $right - $left; $height = $bottom - $top; "
        "$bmp = New-Object System.Drawing.Bitmap $width, $height; "
        "$g = [System.Drawing.Graphics]::FromImage($bmp); "
        "$g.CopyFromScreen($left, $top, 0, 0, $bmp.Size); $g.Dispose(); "
        "if ($width -gt 3840 -or $height -gt 1080) { "
        "$ratio = [Math]::Min(3840 / $width, 1080 / $height); "
        "$nw = [int]($width * $ratio); $nh = [int]($height * $ratio); "
        "$resized = New-Object System.Drawing.Bitmap $nw, $nh; "
        "$g = [System.Drawing.Graphics]::FromImage($resized); "
        "$g.InterpolationMode = [System.Drawing.Drawing2D.InterpolationMode]::HighQualityBicubic; "
        "$g.DrawImage($bmp, 0, 0, $nw, $nh); $g.Dispose(); $bmp.Dispose(); $bmp = $resized; "
        "$width = $nw; $height = $nh } "
        "if ($blur) { foreach ($s in @(@(64, 36), @(32, 18), @(16, 9))) { "
        "$small = New-Object System.Drawing.Bitmap $s[0], $s[1]; "
        "$g = [System.Drawing.Graphics]::FromImage($small); "
        "$g.InterpolationMode = [System.Drawing.Drawing2D.InterpolationMode]::Bilinear; "
        "$g.DrawImage($bmp, 0, 0, $s[0], $s[1]); $g.Dispose(); "
        "$full = New-Object System.Drawing.Bitmap $width, $height; "
        "$g = [System.Drawing.Graphics]::FromImage($full); "
        "$g.InterpolationMode = [System.Drawing.Drawing2D.InterpolationMode]::Bilinear; "
        "$g.DrawImage($small, 0, 0, $width, $height); $g.Dispose(); $small.Dispose(); $bmp.Dispose(); $bmp = $full } } "
        "$codec = [System.Drawing.Imaging.ImageCodecInfo]::GetImageEncoders() | Where-Object { $_.MimeType -eq 'image/jpeg' }; "
        "$params = New-Object System.Drawing.Imaging.EncoderParameters 1; "
        "$params.Param[0] = New-Object System.Drawing.Imaging.EncoderParameter ([System.Drawing.Imaging.Encoder]::Quality, "
        "[long]$quality); "
        "$bmp.Save($path, $codec, $params); $bmp.Dispose()");
    return text.arg(blur ? QStringLiteral("$true") : QStringLiteral("$false")).arg(quality).arg(quotedPath);
}

QStringList PowerShellScreenCapture::arguments(const QString& script)
{
    return { QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
        QStringLiteral("-Command"), script };
}

QCoro::Task<QByteArray> PowerShellScreenCapture::captureJpeg(bool blur, int quality)
{
    if (!ensurePrivateFolder(m_folder)) {
        throw std::runtime_error("cannot create the private capture folder");
    }
    const QString path = QDir(m_folder).filePath(QStringLiteral("screenshot_%1_%2.jpg")
                                                     .arg(QDateTime::currentMSecsSinceEpoch())
                                                     .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    const QStringList args = arguments(script(blur, quality, QDir::toNativeSeparators(path)));
    auto run = runChildProcess(m_program, args, m_timeout);
    ChildProcessResult result;
    try {
        result = co_await run;
    } catch (...) {
        QFile::remove(path); // a killed child may have left half a file
        throw;
    }
    if (result.exitCode != 0) {
        QFile::remove(path);
        throw ScreenCaptureError(ScreenCaptureError::Kind::ProgramFailed, QString::fromUtf8(result.standardError).trimmed());
    }
    QFile file(path);
    if (!file.exists()) {
        throw ScreenCaptureError(ScreenCaptureError::Kind::FileMissing, QStringLiteral("no file was written"));
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(QStringLiteral("cannot read the capture: %1").arg(file.errorString()).toStdString());
    }
    QByteArray bytes = file.readAll();
    file.close();
    file.remove(); // a failed delete is ignored: the folder is the user's own
    co_return bytes;
}

} // namespace rododav
