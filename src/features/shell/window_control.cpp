/*
 * Adapts a QWindow to the WindowControl interface: each getter and command forwards to the window
 * in m_window and does nothing, or returns an empty value, while none is set. An event filter on
 * that window turns resize events into resized() and, while close interception is on, turns a
 * close into closeRequested() with the window kept open. Visibility and state changes are relayed
 * as visibilityChanged(), and gaining activation as focused().
 */
#include "features/shell/window_control.h"

#include "core/container/container.h"

#include <QEvent>
#include <QWindow>

namespace rododav {

const Provider<WindowControl> windowControlProvider { "windowControlProvider",
    [](Container&) { return std::make_unique<QtWindowControl>(); } };

QtWindowControl::QtWindowControl(QWindow* window, QObject* parent) : WindowControl(parent)
{
    setWindow(window);
}

QtWindowControl::~QtWindowControl()
{
    if (m_window) {
        m_window->removeEventFilter(this);
    }
}

void QtWindowControl::setWindow(QWindow* window)
{
    // Drops the old window's filter and all its connections to this object, so its events and
    // signals stop reaching this control.
    if (m_window) {
        m_window->removeEventFilter(this);
        m_window->disconnect(this);
    }
    m_window = window;
    // Emitted for null too, as isVisible() then turns false.
    emit visibilityChanged();
    if (!window) {
        return;
    }
    window->installEventFilter(this);
    connect(window, &QWindow::activeChanged, this, [this] {
        // activeChanged also fires on losing activation; only gaining it counts as focused.
        if (m_window && m_window->isActive()) {
            emit focused();
        }
    });
    connect(window, &QWindow::visibleChanged, this, &WindowControl::visibilityChanged);
    connect(window, &QWindow::windowStateChanged, this, &WindowControl::visibilityChanged);
}

bool QtWindowControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        // Ignoring the event and returning true keeps the window open; whoever listens to
        // closeRequested decides what follows.
        if (event->type() == QEvent::Close && m_interceptClose) {
            event->ignore();
            emit closeRequested();
            return true;
        }
        // A resize is not consumed: it goes on to the base filter as well.
        if (event->type() == QEvent::Resize) {
            emit resized();
        }
    }
    return WindowControl::eventFilter(watched, event);
}

QSize QtWindowControl::size() const
{
    return m_window ? m_window->size() : QSize();
}

void QtWindowControl::resize(QSize size)
{
    if (m_window) {
        m_window->resize(size);
    }
}

QSize QtWindowControl::minimumSize() const
{
    return m_window ? m_window->minimumSize() : QSize();
}

void QtWindowControl::setMinimumSize(QSize size)
{
    if (m_window) {
        m_window->setMinimumSize(size);
    }
}

QPoint QtWindowControl::position() const
{
    return m_window ? m_window->position() : QPoint();
}

void QtWindowControl::setPosition(QPoint position)
{
    if (m_window) {
        m_window->setPosition(position);
    }
}

bool QtWindowControl::isVisible() const
{
    return m_window && m_window->isVisible();
}

bool QtWindowControl::isMinimized() const
{
    // The states are flags that can combine, such as minimised and maximised at once; only the
    // minimised bit is tested.
    return m_window && (m_window->windowStates() & Qt::WindowMinimized);
}

void QtWindowControl::show()
{
    if (m_window) {
        // show() alone would leave the window minimised, so that flag is cleared first and the
        // other states are kept.
        if (m_window->windowStates() & Qt::WindowMinimized) {
            m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
        }
        m_window->show();
        m_window->raise();
    }
}

void QtWindowControl::focus()
{
    if (m_window) {
        m_window->requestActivate();
    }
}

void QtWindowControl::hide()
{
    if (m_window) {
        m_window->hide();
    }
}

void QtWindowControl::minimize()
{
    if (m_window) {
        m_window->showMinimized();
    }
}

} // namespace rododav
