/*
 * Holds only the key-to-intent mapping. The modifiers, with the keypad and group-switch flags
 * masked off, must equal Ctrl or Ctrl+Alt exactly, and the key then picks the intent. Any other
 * pair gives an empty string.
 */
#include "features/rododav/global_shortcut_map.h"

namespace rododav {

QString GlobalShortcutMap::intentFor(int key, int modifiers)
{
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
    // Ctrl+Alt+T here and Ctrl+Return above give the same intent.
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

} // namespace rododav
