/*
 * Turns key presses on one window into named intents. An event filter on the window passes each
 * press through intentFor and emits triggered, consuming the press, unless the map is suspended or
 * the focus sits inside a popup. setWindow moves the filter from the old window to the new one and
 * the destructor removes it, so the filter sits on the current window only.
 */
#include "features/palette/global_shortcut_map.h"

#include <QKeyEvent>
#include <QQuickItem>

namespace rododav {

GlobalShortcutMap::~GlobalShortcutMap()
{
    // The QPointer is null once the window has been destroyed, and then removal is skipped.
    if (m_window) {
        m_window->removeEventFilter(this);
    }
}

void GlobalShortcutMap::setWindow(QQuickWindow* window)
{
    if (m_window == window) {
        return;
    }
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
    }
    emit windowChanged();
}

void GlobalShortcutMap::setSuspended(bool suspended)
{
    if (m_suspended != suspended) {
        m_suspended = suspended;
        emit suspendedChanged();
    }
}

QString GlobalShortcutMap::intentFor(int key, int modifiers)
{
    // The Num Lock and group-switch flags are masked off before the exact comparisons below. So
    // Ctrl+K with the keypad flag still matches, while Ctrl+Shift+K matches neither branch and
    // gives an empty string.
    const auto pressed = Qt::KeyboardModifiers(modifiers) & ~Qt::KeypadModifier & ~Qt::GroupSwitchModifier;
    if (pressed == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_K:
            return QStringLiteral("palette");
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return QStringLiteral("toggleTimer");
        default:
            return QString();
        }
    }
    if (pressed == (Qt::ControlModifier | Qt::AltModifier)) {
        switch (key) {
        case Qt::Key_M:
            return QStringLiteral("miniMode");
        case Qt::Key_T:
            return QStringLiteral("toggleTimer");
        case Qt::Key_S:
            return QStringLiteral("showWindow");
        case Qt::Key_P:
            return QStringLiteral("togglePomodoro");
        case Qt::Key_F:
            return QStringLiteral("toggleFocus");
        default:
            return QString();
        }
    }
    return QString();
}

bool GlobalShortcutMap::focusIsInPopup() const
{
    // Popups hang their items on the window's overlay.
    for (QQuickItem* at = m_window ? m_window->activeFocusItem() : nullptr; at; at = at->parentItem()) {
        if (at->inherits("QQuickOverlay")) {
            return true;
        }
    }
    return false;
}

bool GlobalShortcutMap::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: while the window is destroyed it still sends events
    // (hide, surface) through this filter, and by then it is no longer a
    // QQuickWindow, so reading the QPointer then would be a bad downcast.
    if (event->type() != QEvent::KeyPress || watched != m_window) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString intent = intentFor(key->key(), key->modifiers());
    // An unbound key, a suspended map or popup focus all return false, so the press reaches the
    // items as usual.
    if (intent.isEmpty() || m_suspended || focusIsInPopup()) {
        return false;
    }
    emit triggered(intent);
    // Returning true consumes the press, so no item sees it.
    return true;
}

} // namespace rododav
