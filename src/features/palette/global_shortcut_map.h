#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace rododav {

// The seven in-window key bindings. A binding needs exactly its modifiers:
// Ctrl always, Alt where listed and not otherwise, never Shift or Meta; the
// keypad flag (Num Lock) is ignored. Ctrl+Return and Ctrl+Enter (keypad) are
// the same binding.
//
// The map watches its window's key presses before any item sees them, so a
// binding works wherever the focus is, in a text field too (where Ctrl+K
// would otherwise delete to the end of the line). While a dialog or popup
// holds the focus, or `suspended` is set, its keys are its own.
class GlobalShortcutMap : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool suspended READ suspended WRITE setSuspended NOTIFY suspendedChanged)

public:
    using QObject::QObject;
    ~GlobalShortcutMap() override;

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    bool suspended() const { return m_suspended; }
    void setSuspended(bool suspended);

    // "palette", "miniMode", "toggleTimer", "showWindow", "togglePomodoro",
    // "toggleFocus", or "" for no binding.
    Q_INVOKABLE static QString intentFor(int key, int modifiers);

signals:
    void windowChanged();
    void suspendedChanged();
    // A binding was pressed (auto-repeats included).
    void triggered(const QString& intent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool focusIsInPopup() const;

    QPointer<QQuickWindow> m_window;
    bool m_suspended = false;
};

} // namespace rododav
