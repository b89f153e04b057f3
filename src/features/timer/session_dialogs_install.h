#pragma once

namespace rododav {

class Container;

// Puts the idle-return dialog, the webcam verification dialog, the consent
// wizard and the window's hide behind sessionDialogsProvider, so the
// sessions and their background work can reach them.
void installSessionDialogs(Container& container);

} // namespace rododav
