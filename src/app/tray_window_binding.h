#pragma once

class QWindow;

namespace rododav {

class Container;

// Gives the tray service the window actions (show, settings route, quit
// through the window's close flow) and creates the tray icon.
void startTray(Container& container, QWindow& window);

} // namespace rododav
