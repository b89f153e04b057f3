#pragma once

#include <QByteArray>

#include <functional>

namespace rododav {

// Whether Qt Quick should draw with its own software renderer instead of
// OpenGL. Without a graphics processor (no DRM render node) or with Mesa told
// to rasterise in software (LIBGL_ALWAYS_SOFTWARE), OpenGL is Mesa's software
// rasteriser: it redraws the whole window on every frame, a full core for any
// animation, and compiles every shader state to machine code, tens of MB a
// process. Qt Quick's software renderer repaints only the changed region (the
// clock's figures once a second). A renderer the user picked (QT_QUICK_BACKEND,
// QSG_RHI_BACKEND) is left alone. `variable` reads the environment.
bool prefersSoftwareSceneGraph(const std::function<QByteArray(const char*)>& variable, bool hasRenderNode);

// Applies that choice for this machine; call before the first window.
void chooseSceneGraphBackend();

} // namespace rododav
