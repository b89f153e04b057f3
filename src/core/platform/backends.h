#pragma once

namespace rododav {

class Container;

// Puts the desktop backends of this build (Linux/X11 here, Windows on Windows
// builds) behind the platform providers of `container`. The app's start
// (startApp) calls it once, before the first read; tests override the providers with fakes instead.
void installPlatformBackends(Container& container);

} // namespace rododav
