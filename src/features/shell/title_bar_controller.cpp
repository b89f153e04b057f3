/*
 * Drives the custom title bar: a manual window drag that turns global pointer positions into
 * window positions through a grab offset and gives the size back if the drag changed it, minimise,
 * and the close popover. The popover's shown and closing flags let the view run its open and close
 * animations: confirmationClosed ends a close, and _handleClose during a close cancels it. The
 * tracking, paused and tray flags pick the popover's words through closePopoverQuestion and route
 * its two buttons to hide, stop-and-close, cancel or quit.
 */
#include "features/shell/title_bar_controller.h"

#include <cstdlib>

namespace rododav {

std::optional<QSize> sizeToRestoreAfterDrag(QSize before, QSize after)
{
    // A change of at most 1 in both sides counts as none: from 400 x 600, an end size of 401 x 599
    // gives nothing back, 400 x 602 gives 400 x 600 back.
    if (std::abs(after.width() - before.width()) > 1 || std::abs(after.height() - before.height()) > 1) {
        return before;
    }
    return std::nullopt;
}

TitleBarController::TitleBarController(QObject* parent) : QObject(parent)
{
}

void TitleBarController::setWindow(WindowControl* window)
{
    if (m_window == window) {
        return;
    }
    m_window = window;
    emit windowChanged();
}

void TitleBarController::setTrackingActive(bool active)
{
    if (m_tracking == active) {
        return;
    }
    m_tracking = active;
    emit trackingActiveChanged();
    emit questionChanged();
}

void TitleBarController::setTrackingPaused(bool paused)
{
    if (m_paused == paused) {
        return;
    }
    m_paused = paused;
    emit trackingPausedChanged();
    emit questionChanged();
}

SessionStanding TitleBarController::sessionStanding() const
{
    if (!m_tracking) {
        return SessionStanding::none;
    }
    return m_paused ? SessionStanding::paused : SessionStanding::running;
}

QString TitleBarController::sessionStandingName() const
{
    switch (sessionStanding()) {
    case SessionStanding::running:
        return QStringLiteral("running");
    case SessionStanding::paused:
        return QStringLiteral("paused");
    case SessionStanding::none:
        break;
    }
    return QStringLiteral("none");
}

void TitleBarController::pressAt(QPointF globalPosition)
{
    if (!m_window) {
        return;
    }
    m_sizeBeforeDrag = m_window->size();
    // The pointer's offset from the window's corner: a press at (150, 120) on a window at (100,
    // 100) gives (50, 20), and a move to (300, 200) then puts the window at (250, 180), keeping
    // the grab point under the pointer.
    m_grabOffset = globalPosition.toPoint() - m_window->position();
    m_dragging = true;
    emit draggingChanged();
}

void TitleBarController::moveTo(QPointF globalPosition)
{
    // Moves without a press, or after the release, are ignored.
    if (m_dragging && m_window) {
        m_window->setPosition(globalPosition.toPoint() - m_grabOffset);
    }
}

void TitleBarController::release()
{
    if (!m_dragging) {
        return;
    }
    m_dragging = false;
    emit draggingChanged();
    if (!m_window) {
        return;
    }
    // Moving across screens of other scales can resize the window; give it back.
    if (const auto restore = sizeToRestoreAfterDrag(m_sizeBeforeDrag, m_window->size())) {
        m_window->resize(*restore);
    }
}

void TitleBarController::minimize()
{
    if (m_window) {
        m_window->minimize();
    }
}

void TitleBarController::_handleClose()
{
    // Clearing this makes a late confirmationClosed from an interrupted close animation do
    // nothing, so the popover stays shown.
    m_closing = false;
    if (!m_shown) {
        m_shown = true;
        emit confirmationShownChanged();
    }
    emit openAnimationRequested();
}

void TitleBarController::_dismissConfirmation()
{
    // Nothing to dismiss while hidden, and a second dismiss during the close animation does not
    // start it again.
    if (!m_shown || m_closing) {
        return;
    }
    m_closing = true;
    emit closeAnimationRequested();
}

void TitleBarController::confirmationClosed()
{
    if (!m_closing) {
        return; // opened again meanwhile
    }
    m_closing = false;
    // The popover counts as shown until its close animation has ended.
    m_shown = false;
    emit confirmationShownChanged();
}

void TitleBarController::setTrayAvailable(bool available)
{
    if (available != m_trayAvailable) {
        m_trayAvailable = available;
        emit trayAvailableChanged();
        emit questionChanged();
    }
}

void TitleBarController::_hideToTray()
{
    // The popover closes in every branch below, whatever happens to the window.
    _dismissConfirmation();
    if (!m_trayAvailable) {
        // Nothing could bring a hidden window back: minimise, the session runs on.
        if (m_window) {
            m_window->minimize();
        }
        return;
    }
    // With a session the hide is left to the timer screen through the signal; only without one
    // does this hide the window itself.
    if (m_tracking) {
        // The timer screen pauses the session and hides the window.
        emit pauseAndHideRequested();
        return;
    }
    if (m_window) {
        m_window->hide();
    }
}

void TitleBarController::_stopAndClose()
{
    _dismissConfirmation();
    emit stopAndCloseRequested();
}

void TitleBarController::_quit()
{
    _dismissConfirmation();
    emit quitRequested();
}

void TitleBarController::chooseNeutral()
{
    if (m_tracking) {
        _hideToTray();
    } else {
        // Without a session the neutral button is Cancel: it only closes the popover.
        _dismissConfirmation();
    }
}

void TitleBarController::chooseDestructive()
{
    if (m_tracking) {
        _stopAndClose();
    } else {
        _quit();
    }
}

} // namespace rododav
