#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace rododav {

// The seven in-window key bindings. A binding needs exactly its modifiers:
// Ctrl always, Alt where listed and not otherwise, never Shift or Meta; the
// keypad flag (Num Lock) is ignored. Ctrl+Return and Ctrl+Enter (keypad) are
// the same binding.
class GlobalShortcutMap : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;

    // "palette", "miniMode", "toggleTimer", "showWindow", "togglePomodoro",
    // "toggleFocus", or "" for no binding.
    Q_INVOKABLE static QString intentFor(int key, int modifiers);
};

} // namespace rododav
