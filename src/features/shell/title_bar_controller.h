#pragma once

#include "features/shell/close_questions.h"
#include "features/shell/window_control.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace rododav {

// The size a window drag must give back: the size from before the drag when
// width or height changed by more than 1 logical pixel during it, else none.
std::optional<QSize> sizeToRestoreAfterDrag(QSize before, QSize after);

// The logic of the shell's title bar: the window drag with its size restore,
// minimise, and the close confirmation popover (which the view animates).
class TitleBarController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(rododav::WindowControl* window READ window WRITE setWindow NOTIFY windowChanged)
    // The tracking flag as the shell watches it.
    Q_PROPERTY(bool trackingActive READ trackingActive WRITE setTrackingActive NOTIFY trackingActiveChanged)
    // The session is on a break (read while the tracking flag is true).
    Q_PROPERTY(bool trackingPaused READ trackingPaused WRITE setTrackingPaused NOTIFY trackingPausedChanged)
    // Whether a tray host is there: without one, "Hide to tray" is a minimise.
    Q_PROPERTY(bool trayAvailable READ trayAvailable WRITE setTrayAvailable NOTIFY trayAvailableChanged)
    Q_PROPERTY(bool confirmationShown READ confirmationShown NOTIFY confirmationShownChanged)
    // The popover's question by the session: "none", "running" or "paused",
    // and its words (chooseNeutral() and chooseDestructive() answer it).
    Q_PROPERTY(QString sessionStanding READ sessionStandingName NOTIFY questionChanged)
    Q_PROPERTY(QString confirmationTitle READ confirmationTitle NOTIFY questionChanged)
    Q_PROPERTY(QString confirmationText READ confirmationText NOTIFY questionChanged)
    Q_PROPERTY(QString neutralLabel READ neutralLabel NOTIFY questionChanged)
    Q_PROPERTY(QString destructiveLabel READ destructiveLabel NOTIFY questionChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)

public:
    explicit TitleBarController(QObject* parent = nullptr);

    WindowControl* window() const { return m_window; }
    void setWindow(WindowControl* window);
    bool trackingActive() const { return m_tracking; }
    void setTrackingActive(bool active);
    bool trackingPaused() const { return m_paused; }
    void setTrackingPaused(bool paused);
    bool trayAvailable() const { return m_trayAvailable; }
    void setTrayAvailable(bool available);
    SessionStanding sessionStanding() const;
    QString sessionStandingName() const;
    QString confirmationTitle() const { return question().title; }
    QString confirmationText() const { return question().text; }
    QString neutralLabel() const { return question().neutral; }
    QString destructiveLabel() const { return question().destructive; }
    bool confirmationShown() const { return m_shown; }
    bool dragging() const { return m_dragging; }

    // A manual drag: press, moves, release (global pointer positions).
    Q_INVOKABLE void pressAt(QPointF globalPosition);
    Q_INVOKABLE void moveTo(QPointF globalPosition);
    Q_INVOKABLE void release();

    Q_INVOKABLE void minimize();
    Q_INVOKABLE void _handleClose();
    Q_INVOKABLE void _dismissConfirmation();
    // The view calls this when the closing animation has ended.
    Q_INVOKABLE void confirmationClosed();
    Q_INVOKABLE void _hideToTray();
    Q_INVOKABLE void _stopAndClose();
    Q_INVOKABLE void _quit();
    // The popover's two buttons: hide (or cancel), stop and close (or quit).
    Q_INVOKABLE void chooseNeutral();
    Q_INVOKABLE void chooseDestructive();

signals:
    void windowChanged();
    void trackingActiveChanged();
    void trackingPausedChanged();
    void trayAvailableChanged();
    void questionChanged();
    void confirmationShownChanged();
    void draggingChanged();
    // The popover's animation, forward (open) and in reverse (close).
    void openAnimationRequested();
    void closeAnimationRequested();
    // The shell's operations (pause-and-hide acts only while tracking).
    void pauseAndHideRequested();
    void stopAndCloseRequested();
    void quitRequested();

private:
    ClosePopoverQuestion question() const { return closePopoverQuestion(sessionStanding(), m_trayAvailable); }

    QPointer<WindowControl> m_window;
    bool m_tracking = false;
    bool m_paused = false;
    bool m_trayAvailable = false;
    bool m_shown = false;
    bool m_closing = false;
    bool m_dragging = false;
    QSize m_sizeBeforeDrag;
    QPoint m_grabOffset;
};

} // namespace rododav
