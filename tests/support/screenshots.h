#pragma once

// The PNGs GUI suites save of every screen they pass, for a person to look
// at: <build>/screenshots/<suite>/<name>.png, the suite being the test
// executable's name unless told otherwise.

#include <QDir>
#include <QRectF>
#include <QString>

#include <functional>

class QQuickWindow;

namespace rododav {
class FixedColorScheme;
}

namespace rododav::test {

// The running test executable's name ("test_timer_screen").
QString suiteName();

// <build>/screenshots/<suite>/, made when missing.
QDir screenshotFolder(const QString& suite = suiteName());

// Saves the window once it stopped changing (two grabs a frame apart agree:
// fades and a change of theme are over; a spinner never settles and is
// saved as it is after a few seconds) as <name>.png, only `area` of it (scene
// coordinates) when given. Gives the file, or "" when it could not be saved.
QString savePng(QQuickWindow& window, const QString& name, const QRectF& area = {}, const QString& suite = suiteName());

// The dark theme, then the light one, as <name>-dark.png and
// <name>-light.png, then the theme before; `each` runs in each theme once
// its picture is taken (checks of what the theme shows). False when a
// picture could not be saved.
bool savePngInBothThemes(QQuickWindow& window, FixedColorScheme& scheme, const QString& name,
    const std::function<void(bool dark)>& each = {}, const QRectF& area = {}, const QString& suite = suiteName());

} // namespace rododav::test
