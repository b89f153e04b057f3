/*
 * Adapts a QWindow to the TimerWindow interface by forwarding size calls and turning the window's
 * visibility signals into shownChanged; once the window is destroyed, each call does nothing or
 * returns an empty size or false.
 */
#include "features/rododav/timer_window.h"

namespace rododav {

QtTimerWindow::QtTimerWindow(QWindow* window, QObject* parent) : TimerWindow(parent), m_window(window)
{
    if (m_window) {
        connect(m_window, &QWindow::visibilityChanged, this, &TimerWindow::shownChanged);
        connect(m_window, &QWindow::visibleChanged, this, &TimerWindow::shownChanged);
    }
}

void QtTimerWindow::resize(QSize size)
{
    if (m_window) {
        m_window->resize(size);
    }
}

void QtTimerWindow::setMinimumSize(QSize size)
{
    if (m_window) {
        m_window->setMinimumSize(size);
    }
}

bool QtTimerWindow::isShown() const
{
    if (!m_window || !m_window->isVisible()) {
        return false;
    }
    // A window can be visible and still minimised, so visibility() is checked as well.
    const QWindow::Visibility v = m_window->visibility();
    return v != QWindow::Hidden && v != QWindow::Minimized;
}

} // namespace rododav
