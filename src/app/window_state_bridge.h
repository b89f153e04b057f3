#pragma once

#include "core/container/provider.h"

#include <QObject>
#include <QSize>

namespace rododav {

class Container;
class RequestCounter;
template <class T> class StateCell;

// The window state cells and request counters as one object with properties,
// for QML. It holds no state of its own: every read and write goes to the
// container's cells, which C++ views and services share.
class WindowStateBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool miniMode READ miniMode WRITE setMiniMode NOTIFY miniModeChanged)
    Q_PROPERTY(QSize normalWindowSize READ normalWindowSize WRITE setNormalWindowSize NOTIFY normalWindowSizeChanged)
    Q_PROPERTY(int viewIndex READ viewIndex WRITE setViewIndex NOTIFY viewIndexChanged)
    Q_PROPERTY(bool isTrackingActive READ isTrackingActive WRITE setTrackingActive NOTIFY isTrackingActiveChanged)
    Q_PROPERTY(bool isTrackingPaused READ isTrackingPaused NOTIFY isTrackingPausedChanged)
    Q_PROPERTY(int windowFocusCount READ windowFocusCount NOTIFY windowFocusCountChanged)
    Q_PROPERTY(int timerToggleRequest READ timerToggleRequest NOTIFY timerToggleRequested)
    Q_PROPERTY(int commandPaletteRequest READ commandPaletteRequest NOTIFY commandPaletteRequested)
    Q_PROPERTY(int stopRequest READ stopRequest NOTIFY stopRequested)
    Q_PROPERTY(int pauseAndHideRequest READ pauseAndHideRequest NOTIFY pauseAndHideRequested)

public:
    explicit WindowStateBridge(Container& container, QObject* parent = nullptr);

    bool miniMode() const;
    void setMiniMode(bool on);
    QSize normalWindowSize() const;
    void setNormalWindowSize(QSize size);
    int viewIndex() const;
    void setViewIndex(int index);
    bool isTrackingActive() const;
    void setTrackingActive(bool active);
    bool isTrackingPaused() const;
    int windowFocusCount() const;
    int timerToggleRequest() const;
    int commandPaletteRequest() const;
    int stopRequest() const;
    int pauseAndHideRequest() const;

    // Writers of the counters: each call is one request.
    Q_INVOKABLE void noteWindowFocus();
    Q_INVOKABLE void requestTimerToggle();
    Q_INVOKABLE void requestCommandPalette();
    Q_INVOKABLE void requestStop();
    // "Stop & Close": the timer screen stops, then quits; with no session
    // to stop the app quits at once.
    Q_INVOKABLE void requestStopAndQuit();
    Q_INVOKABLE void requestPauseAndHide();

signals:
    void miniModeChanged();
    void normalWindowSizeChanged();
    void viewIndexChanged();
    void isTrackingActiveChanged();
    void isTrackingPausedChanged();
    void windowFocusCountChanged();
    void timerToggleRequested();
    void commandPaletteRequested();
    void stopRequested();
    void pauseAndHideRequested();

private:
    Container& m_container;
    StateCell<bool>& m_miniMode;
    StateCell<QSize>& m_normalWindowSize;
    StateCell<int>& m_viewIndex;
    StateCell<bool>& m_trackingActive;
    StateCell<bool>& m_trackingPaused;
    RequestCounter& m_windowFocus;
    RequestCounter& m_timerToggle;
    RequestCounter& m_commandPalette;
    RequestCounter& m_stop;
    RequestCounter& m_pauseAndHide;
};

extern const Provider<WindowStateBridge> windowStateBridgeProvider;

} // namespace rododav
