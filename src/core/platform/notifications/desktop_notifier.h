#pragma once

#include "core/container/provider.h"

#include <QString>

namespace rododav {

// Desktop notifications under the application's name ("Talvo Rododav").
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    // Fire and forget; a missing notification service is logged once.
    virtual void show(const QString& title, const QString& body, bool silent = true) = 0;
};

extern const Provider<DesktopNotifier> desktopNotifierProvider;

} // namespace rododav
