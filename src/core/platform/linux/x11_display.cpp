#include "core/platform/linux/x11_display.h"

#include "core/util/log.h"

#include <X11/Xlib.h>

namespace rododav {

namespace {

    int g_trappedErrors = 0;

    int trapHandler(Display*, XErrorEvent*)
    {
        ++g_trappedErrors;
        return 0;
    }

} // namespace

Display* X11Display::get(const char* component)
{
    static Display* display = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        display = XOpenDisplay(nullptr);
        if (!display) {
            log::warning(component,
                QStringLiteral("No X display (DISPLAY=%1); desktop readings are unavailable")
                    .arg(QString::fromLocal8Bit(qgetenv("DISPLAY"))));
        }
    }
    return display;
}

X11ErrorTrap::X11ErrorTrap(Display* display) : m_display(display)
{
    XSync(m_display, False);
    g_trappedErrors = 0;
    m_previous = reinterpret_cast<void*>(XSetErrorHandler(trapHandler));
}

X11ErrorTrap::~X11ErrorTrap()
{
    XSync(m_display, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(m_previous));
}

bool X11ErrorTrap::failed()
{
    XSync(m_display, False);
    return g_trappedErrors > 0;
}

} // namespace rododav
