#pragma once

#include "core/container/provider.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QWindow>

namespace rododav {

// What the app asks of its desktop window: size and limits, position, show,
// focus, hide, minimise, and the window events it reacts to (resize, focus,
// a close request of the system, which never closes the window by itself
// once interception is on). QtWindowControl is the real one; tests use a
// fake that emits its events synchronously.
class WindowControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(QSize size READ size NOTIFY resized)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibilityChanged)
    // Visible and not minimised: someone can see the window.
    Q_PROPERTY(bool shown READ isShown NOTIFY visibilityChanged)

public:
    using QObject::QObject;

    virtual QSize size() const = 0;
    virtual void resize(QSize size) = 0;
    virtual QSize minimumSize() const = 0;
    virtual void setMinimumSize(QSize size) = 0;
    virtual QPoint position() const = 0;
    virtual void setPosition(QPoint position) = 0;
    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    bool isShown() const { return isVisible() && !isMinimized(); }

    Q_INVOKABLE virtual void show() = 0;
    Q_INVOKABLE virtual void focus() = 0;
    Q_INVOKABLE virtual void hide() = 0;
    Q_INVOKABLE virtual void minimize() = 0;
    Q_INVOKABLE void moveTo(int x, int y) { setPosition(QPoint(x, y)); }

signals:
    void resized();
    void focused();
    void closeRequested();
    void visibilityChanged(); // shown, hidden, minimised or restored
};

// Over a QWindow; the window can be attached after creation.
class QtWindowControl : public WindowControl {
    Q_OBJECT

public:
    explicit QtWindowControl(QWindow* window = nullptr, QObject* parent = nullptr);
    ~QtWindowControl() override;

    void setWindow(QWindow* window);
    QWindow* window() const { return m_window; }
    // From now on a close request raises closeRequested instead of closing.
    void interceptClose() { m_interceptClose = true; }

    QSize size() const override;
    void resize(QSize size) override;
    QSize minimumSize() const override;
    void setMinimumSize(QSize size) override;
    QPoint position() const override;
    void setPosition(QPoint position) override;
    bool isVisible() const override;
    bool isMinimized() const override;
    void show() override;
    void focus() override;
    void hide() override;
    void minimize() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> m_window;
    bool m_interceptClose = false;
};

// The main window's control (a QtWindowControl; start-up attaches the window).
extern const Provider<WindowControl> windowControlProvider;

} // namespace rododav
