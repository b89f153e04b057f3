/*
 * Holds the pure text rules that the camera backends use around their child processes. They
 * classify output as a permission refusal, join the two output streams, pick a DirectShow device
 * name from an ffmpeg listing, and build and quote the PowerShell scripts. None of these functions
 * runs a process itself.
 */
#include "core/platform/webcam/camera_output_rules.h"

#include <QRegularExpression>

#include <algorithm>

namespace rododav::camera_rules {

bool looksLikePermissionDenied(const QString& text)
{
    // The signs are all lowercase and the text is lowercased below, so matching ignores case.
    static const QStringList signs = { QStringLiteral("permission denied"), QStringLiteral("access denied"),
        QStringLiteral("access is denied"), QStringLiteral("not authorized"), QStringLiteral("not authorised"),
        QStringLiteral("privacy setting"), QStringLiteral("not permitted"), QStringLiteral("-1308"), QStringLiteral("camera privacy") };
    const QString lower = text.toLower();
    return std::any_of(signs.begin(), signs.end(), [&](const QString& sign) { return lower.contains(sign); });
}

QString joinedOutput(const QByteArray& standardOutput, const QByteArray& standardError)
{
    // Decoded with the local 8-bit codec. The line break keeps the last line of standard output
    // from running into the first line of standard error.
    return QString::fromLocal8Bit(standardOutput) + QLatin1Char('\n') + QString::fromLocal8Bit(standardError);
}

std::optional<QString> dshowVideoDevice(const QString& listing)
{
    // [^"\n]: the name stays within its line, and so does the rest of the match.
    static const QRegularExpression pattern(QStringLiteral("\"([^\"\\n]+)\"[^\\n]*video"));
    // Example: the listing line [dshow @ 0] "Cam A" (video) gives "Cam A". A quoted name followed
    // only by (audio) on its line does not match, and the first matching line wins.
    const QRegularExpressionMatch match = pattern.match(listing);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1);
}

QString cameraCheckScript()
{
    return QStringLiteral("Get-CimInstance Win32_PnPEntity | Where-Object {\n"
                          "  $_.PNPClass -eq 'Camera' -or $_.PNPClass -eq 'Image'\n"
                          "} | Select-Object -First 1 -ExpandProperty Name\n");
}

QString powerShellQuoted(const QString& text)
{
    QString quoted = text;
    // Example: it's becomes 'it''s', the single-quoted form that PowerShell reads literally.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// %1 takes the quoted path, so a path with spaces or quotes stays one argument to SaveFile. The
// script prints OK, NO_DEVICE, DENIED, or FAILED: followed by the message.
QString wiaCaptureScript(const QString& path)
{
    return QStringLiteral("Add-Type -AssemblyName System.Windows.Forms\n"
                          "Add-Type -AssemblyName System.Drawing\n"
                          "try {\n"
                          "  $wia = New-Object -ComObject WIA.CommonDialog\n"
                          "  $device = $wia.ShowSelectDevice(3, $false, $false)\n"
                          "  if ($device) {\n"
                          "    $item = $device.Items[1]\n"
                          "    $image = $item.Transfer(\"{B96B3CAE-0728-11D3-9D7B-0000F81EF32E}\")\n"
                          "    $image.SaveFile(%1)\n"
                          "    Write-Output \"OK\"\n"
                          "  } else {\n"
                          "    Write-Output \"NO_DEVICE\"\n"
                          "  }\n"
                          "} catch {\n"
                          "  $msg = $_.Exception.Message\n"
                          "  if ($msg -match \"access|denied|permission\") {\n"
                          "    Write-Output \"DENIED\"\n"
                          "  } else {\n"
                          "    Write-Output \"FAILED: $msg\"\n"
                          "  }\n"
                          "}\n")
        .arg(powerShellQuoted(path));
}

CameraCaptureResult wiaFailureFor(const QString& trimmedOutput)
{
    // DENIED is checked first, so output holding both words counts as a refusal. Anything else,
    // including empty output, becomes a failure carrying the output.
    if (trimmedOutput.contains(QLatin1String("DENIED"))) {
        return CameraCaptureResult::denied(QStringLiteral("Webcam access denied (WIA)"));
    }
    if (trimmedOutput.contains(QLatin1String("NO_DEVICE"))) {
        return CameraCaptureResult::missing(QStringLiteral("No WIA video device"));
    }
    return CameraCaptureResult::failure(QStringLiteral("WIA: ") + trimmedOutput);
}

} // namespace rododav::camera_rules
