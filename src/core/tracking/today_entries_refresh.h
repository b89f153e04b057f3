#pragma once

namespace rododav {

class Container;

// Today's entries feed views alone (the timer screen's list, totals and
// goal). While the window is hidden or minimised (`windowShownProvider`) a
// refresh of them is held, and one refresh runs when the window is shown
// again; while it is shown the refresh runs at once. `container` is the
// identity scope whose entries they are.
void refreshTodayEntriesWhenShown(Container& container);

} // namespace rododav
