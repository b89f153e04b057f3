#pragma once

#include <QSize>

namespace rododav {

class Container;
class WindowControl;

inline constexpr QSize kMiniWindowSize { 380, 200 };
inline constexpr QSize kNormalMinimumSize { 340, 580 };

// The mini-mode toggle of the header button and the keyboard shortcut: the
// flag in miniModeProvider changes first, so the resize events of entering do
// not overwrite the stored normal size while those of leaving store it; then
// the window is sized without waiting for it. A window cannot be made smaller
// than its minimum size, so entering lowers the minimum before shrinking to
// 380 x 200 and leaving restores the 340 x 580 minimum after growing back to
// the stored normal size.
void toggleMiniMode(Container& container, WindowControl* window);

} // namespace rododav
