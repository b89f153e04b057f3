/*
 * Exposes the container's window state cells and request counters to QML as properties. The
 * constructor binds a reference to each cell once and forwards each cell's changed signal to the
 * matching notify signal, so a write from QML, a C++ view or a service reaches every listener the
 * same way. Setters and request methods only write to the cells; the notify signal then comes from
 * the cell, not from the bridge.
 */
#include "app/window_state_bridge.h"

#include "core/container/container.h"
#include "core/identity/session_control.h"
#include "core/wiring/window_state.h"

namespace rododav {

// The references bind at construction, so the container's cells must outlive the bridge.
WindowStateBridge::WindowStateBridge(Container& c, QObject* parent)
    : QObject(parent), m_container(c), m_miniMode(c.read(miniModeProvider)), m_normalWindowSize(c.read(normalWindowSizeProvider)),
      m_viewIndex(c.read(viewIndexProvider)), m_trackingActive(c.read(isTrackingActiveProvider)),
      m_trackingPaused(c.read(isTrackingPausedProvider)), m_windowFocus(c.read(windowFocusCountProvider)),
      m_timerToggle(c.read(timerToggleRequestProvider)), m_commandPalette(c.read(commandPaletteRequestProvider)),
      m_stop(c.read(stopRequestProvider)), m_pauseAndHide(c.read(pauseAndHideRequestProvider))
{
    connect(&m_miniMode, &StateCellBase::changed, this, &WindowStateBridge::miniModeChanged);
    connect(&m_normalWindowSize, &StateCellBase::changed, this, &WindowStateBridge::normalWindowSizeChanged);
    connect(&m_viewIndex, &StateCellBase::changed, this, &WindowStateBridge::viewIndexChanged);
    connect(&m_trackingActive, &StateCellBase::changed, this, &WindowStateBridge::isTrackingActiveChanged);
    connect(&m_trackingPaused, &StateCellBase::changed, this, &WindowStateBridge::isTrackingPausedChanged);
    connect(&m_windowFocus, &StateCellBase::changed, this, &WindowStateBridge::windowFocusCountChanged);
    // The counters use the Requested signals as their NOTIFY, so each change of a counter reaches
    // QML as a request event.
    connect(&m_timerToggle, &StateCellBase::changed, this, &WindowStateBridge::timerToggleRequested);
    connect(&m_commandPalette, &StateCellBase::changed, this, &WindowStateBridge::commandPaletteRequested);
    connect(&m_stop, &StateCellBase::changed, this, &WindowStateBridge::stopRequested);
    connect(&m_pauseAndHide, &StateCellBase::changed, this, &WindowStateBridge::pauseAndHideRequested);
}

bool WindowStateBridge::miniMode() const
{
    return m_miniMode.value();
}
void WindowStateBridge::setMiniMode(bool on)
{
    m_miniMode.set(on);
}
QSize WindowStateBridge::normalWindowSize() const
{
    return m_normalWindowSize.value();
}
void WindowStateBridge::setNormalWindowSize(QSize size)
{
    m_normalWindowSize.set(size);
}
int WindowStateBridge::viewIndex() const
{
    return m_viewIndex.value();
}
void WindowStateBridge::setViewIndex(int index)
{
    m_viewIndex.set(index);
}
bool WindowStateBridge::isTrackingActive() const
{
    return m_trackingActive.value();
}
void WindowStateBridge::setTrackingActive(bool active)
{
    m_trackingActive.set(active);
}
// Paused has no setter, so QML can read it but only other holders of the cell can change it.
bool WindowStateBridge::isTrackingPaused() const
{
    return m_trackingPaused.value();
}
int WindowStateBridge::windowFocusCount() const
{
    return m_windowFocus.value();
}
int WindowStateBridge::timerToggleRequest() const
{
    return m_timerToggle.value();
}
int WindowStateBridge::commandPaletteRequest() const
{
    return m_commandPalette.value();
}
int WindowStateBridge::stopRequest() const
{
    return m_stop.value();
}
int WindowStateBridge::pauseAndHideRequest() const
{
    return m_pauseAndHide.value();
}

// Each of these calls request() on its counter, whose changed signal then fires the matching
// signal wired in the constructor.
void WindowStateBridge::noteWindowFocus()
{
    m_windowFocus.request();
}
void WindowStateBridge::requestTimerToggle()
{
    m_timerToggle.request();
}
void WindowStateBridge::requestCommandPalette()
{
    m_commandPalette.request();
}
void WindowStateBridge::requestStop()
{
    m_stop.request();
}
// Unlike the others this touches no counter here: the stop-then-quit sequence is left to
// requestStopThenQuit, which gets the whole container.
void WindowStateBridge::requestStopAndQuit()
{
    requestStopThenQuit(m_container);
}
void WindowStateBridge::requestPauseAndHide()
{
    m_pauseAndHide.request();
}

// The provider builds the bridge without a parent and hands it over as a unique_ptr.
const Provider<WindowStateBridge> windowStateBridgeProvider { "windowStateBridgeProvider",
    [](Container& c) { return std::make_unique<WindowStateBridge>(c); } };

} // namespace rododav
