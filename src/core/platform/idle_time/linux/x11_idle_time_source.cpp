#include "core/platform/idle_time/linux/x11_idle_time_source.h"

#include "core/platform/linux/x11_display.h"
#include "core/util/log.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace rododav {

void X11IdleTimeSource::XFreeDeleter::operator()(void* record) const
{
    XFree(record);
}

void X11IdleTimeSource::setBoth(bool working, const QString& reason)
{
    for (FacilityStatus* facility : { &status(), &inputCountStatus() }) {
        if (working) {
            facility->setWorking(QStringLiteral("X11 screen-saver extension"));
        } else {
            facility->setNotAvailable(reason);
        }
    }
}

QCoro::Task<> X11IdleTimeSource::check()
{
    idleMilliseconds();
    co_return;
}

std::optional<quint64> X11IdleTimeSource::idleMilliseconds()
{
    Display* display = X11Display::get("NativeIdleTime");
    if (!display) {
        setBoth(false, QStringLiteral("there is no X display to ask"));
        return std::nullopt;
    }
    if (!m_checked) {
        m_checked = true;
        int eventBase = 0;
        int errorBase = 0;
        m_available = XScreenSaverQueryExtension(display, &eventBase, &errorBase);
        if (m_available) {
            m_info.reset(XScreenSaverAllocInfo());
            m_available = m_info != nullptr;
        }
        if (!m_available) {
            log::warning("NativeIdleTime", QStringLiteral("The X server has no MIT-SCREEN-SAVER extension; idle time is unknown"));
        }
        setBoth(m_available, QStringLiteral("the X server has no screen-saver extension (MIT-SCREEN-SAVER), so it gives no idle time"));
    }
    if (!m_available) {
        return std::nullopt;
    }
    auto* info = static_cast<XScreenSaverInfo*>(m_info.get());
    if (!XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) {
        return std::nullopt;
    }
    return static_cast<quint64>(info->idle);
}

} // namespace rododav
