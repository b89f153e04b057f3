/*
 * Saves PNG pictures of a QQuickWindow under the build folder once consecutive grabs agree, and
 * repeats one picture in the dark and the light theme of a FixedColorScheme before restoring the
 * theme it found.
 */
#include "support/screenshots.h"

#include "core/platform/color_scheme/color_scheme_source.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QQuickWindow>
#include <QTest>

namespace rododav::test {

namespace {
    QImage grab(QQuickWindow& window, const QRectF& area)
    {
        const QImage whole = window.grabWindow();
        // An empty area means the whole window; toAlignedRect rounds a fractional area outward to
        // whole pixels.
        return area.isEmpty() ? whole : whole.copy(area.toAlignedRect());
    }
} // namespace

QString suiteName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QDir screenshotFolder(const QString& suite)
{
    QDir folder(QStringLiteral(RODODAV_BUILD_DIR "/screenshots/") + suite);
    folder.mkpath(QStringLiteral("."));
    return folder;
}

QString savePng(QQuickWindow& window, const QString& name, const QRectF& area, const QString& suite)
{
    QImage image = grab(window, area);
    // Each poll waits 50 ms, grabs again and compares with the grab before it. qWaitFor stops at
    // the first match or after 3000 ms, and `image` holds the latest grab either way.
    const bool settled = QTest::qWaitFor(
        [&] {
            QTest::qWait(50);
            QImage next = grab(window, area);
            const bool same = next == image;
            image = std::move(next);
            return same;
        },
        3000);
    if (!settled) {
        qInfo("still moving: %s", qPrintable(name)); // a spinner never settles: its frame is saved as it is
    }
    const QString file = screenshotFolder(suite).absoluteFilePath(name + QStringLiteral(".png"));
    if (image.isNull() || !image.save(file)) {
        qWarning("screenshot not saved: %s", qPrintable(file));
        return QString();
    }
    qInfo("screenshot: %s", qPrintable(file));
    return file;
}

bool savePngInBothThemes(QQuickWindow& window, FixedColorScheme& scheme, const QString& name, const std::function<void(bool dark)>& each,
    const QRectF& area, const QString& suite)
{
    const bool before = scheme.prefersDark();
    bool saved = true;
    for (const bool dark : { true, false }) {
        scheme.set(dark);
        // `saved` comes last in the && so that a failed dark picture does not skip taking the
        // light one.
        saved = !savePng(window, name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")), area, suite).isEmpty() && saved;
        if (each) {
            each(dark);
        }
    }
    scheme.set(before);
    return saved;
}

} // namespace rododav::test
