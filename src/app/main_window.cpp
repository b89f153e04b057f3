/*
 * Sizes, bounds, colours and places the main window at start-up: the screens are gathered into
 * DisplayArea values, placementArea picks a work area, and centredIn gives the window's corner
 * inside it.
 */
#include "app/main_window.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

namespace rododav {

namespace {
    constexpr QSize kDefaultSize(380, 680);
    constexpr QSize kMinimumSize(340, 580);
    constexpr QSize kMaximumSize(450, 850);
    constexpr QRgb kBackground = 0xFF0D1117;
} // namespace

// The first display whose whole area holds the pointer wins, even when areas overlap; a primary
// index out of range falls back to the first display.
QRect placementArea(const QList<DisplayArea>& displays, int primary, QPoint pointer)
{
    for (const DisplayArea& display : displays) {
        if (display.geometry.contains(pointer)) {
            return display.workArea;
        }
    }
    if (primary >= 0 && primary < displays.size()) {
        return displays.at(primary).workArea;
    }
    return displays.isEmpty() ? QRect() : displays.constFirst().workArea;
}

// For a 1920 x 1040 area at (0, 0) and a 380 x 680 window, the corner is (770, 180); a window
// larger than the area gets a negative offset.
QPoint centredIn(QRect area, QSize size)
{
    // QRect::center() rounds towards the top left of an even-sized area, which
    // put the window one pixel off; compute from the width and height instead.
    return QPoint(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

void configureMainWindow(QQuickWindow& window)
{
    window.setFlags(window.flags() | Qt::FramelessWindowHint | Qt::Window);
    window.setWindowStates(Qt::WindowNoState);
    window.resize(kDefaultSize);

    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<DisplayArea> displays;
    int primary = -1;
    for (QScreen* screen : screens) {
        if (screen == QGuiApplication::primaryScreen()) {
            // Recorded as an index into displays, the form placementArea expects.
            primary = displays.size();
        }
        displays.append(DisplayArea { screen->geometry(), screen->availableGeometry() });
    }
    const QRect area = placementArea(displays, primary, QCursor::pos());
    if (!area.isEmpty()) {
        for (QScreen* screen : screens) {
            // The screen is found again by its work area, so two screens with equal work areas
            // resolve to the first.
            if (screen->availableGeometry() == area) {
                window.setScreen(screen);
                break;
            }
        }
        window.setPosition(centredIn(area, kDefaultSize));
    }
    window.setMinimumSize(kMinimumSize);
    window.setMaximumSize(kMaximumSize);
    window.setColor(QColor::fromRgba(kBackground));
    window.setTitle(QStringLiteral("Talvo Rododav"));
}

} // namespace rododav
