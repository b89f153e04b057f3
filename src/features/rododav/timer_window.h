#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWindow>

namespace rododav {

// What the timer screen asks of its window: the size and its lower limit for
// mini mode, and whether anyone can see it (hidden or minimised windows get
// no view updates). QtTimerWindow is the real one; tests use a fake that
// resizes synchronously.
class TimerWindow : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QSize size() const = 0;
    virtual void resize(QSize size) = 0;
    virtual QSize minimumSize() const = 0;
    virtual void setMinimumSize(QSize size) = 0;
    // Shown and not minimised.
    virtual bool isShown() const = 0;

signals:
    void shownChanged();
};

class QtTimerWindow : public TimerWindow {
    Q_OBJECT

public:
    explicit QtTimerWindow(QWindow* window, QObject* parent = nullptr);

    QSize size() const override { return m_window ? m_window->size() : QSize(); }
    void resize(QSize size) override;
    QSize minimumSize() const override { return m_window ? m_window->minimumSize() : QSize(); }
    void setMinimumSize(QSize size) override;
    bool isShown() const override;

private:
    QPointer<QWindow> m_window;
};

// The mini-mode toggle: flips `miniMode` first, then sizes the window. The
// minimum size is lowered before shrinking to the mini size and restored
// after growing back to the normal size, since a window cannot be made
// smaller than its minimum.
namespace mini_mode {
    inline constexpr QSize kMiniSize { 380, 200 };
    inline constexpr QSize kNormalMinimumSize { 340, 580 };
} // namespace mini_mode

} // namespace rododav
