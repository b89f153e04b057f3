#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

class QQuickWindow;

namespace rododav {

// One display for the placement: its whole area and its work area (without
// panels and docks).
struct DisplayArea {
    QRect geometry;
    QRect workArea;
};

// The work area the window is centred in: that of the display holding the
// pointer, else that of the primary display (`primary` indexes `displays`);
// an empty rectangle when there is no display.
QRect placementArea(const QList<DisplayArea>& displays, int primary, QPoint pointer);
// The top-left corner that centres `size` in `area` (halves rounded down).
QPoint centredIn(QRect area, QSize size);

// The window options of start-up: 380 x 680, 340 x 580 to 450 x 850, centred
// on the display under the pointer, dark background, own title bar.
void configureMainWindow(QQuickWindow& window);

} // namespace rododav
