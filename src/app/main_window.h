#pragma once

class QQuickWindow;

namespace rododav {

// The window options of start-up: 380 x 680, 340 x 580 to 450 x 850, centred
// on the display under the pointer, dark background, own title bar.
void configureMainWindow(QQuickWindow& window);

} // namespace rododav
