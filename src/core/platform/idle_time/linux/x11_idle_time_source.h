#pragma once

#include "core/platform/idle_time/idle_time_source.h"

#include <memory>

namespace rododav {

// Idle time from the X server's MIT-SCREEN-SAVER extension: one round trip,
// no allocation beyond Xlib's reply record.
class X11IdleTimeSource : public IdleTimeSource {
public:
    std::optional<quint64> idleMilliseconds() override;
    QCoro::Task<> check() override;

private:
    void setBoth(bool working, const QString& reason);

    // Xlib allocates the record, so Xlib frees it (XFree).
    struct XFreeDeleter {
        void operator()(void* record) const;
    };
    std::unique_ptr<void, XFreeDeleter> m_info; // XScreenSaverInfo, allocated once
    bool m_checked = false;
    bool m_available = false;
};

} // namespace rododav
