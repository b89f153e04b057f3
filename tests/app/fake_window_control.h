#pragma once

#include "features/shell/window_control.h"

#include <QStringList>

namespace rododav::test {

// A window that behaves like a real one where it matters: it cannot be made
// smaller than its minimum size, and it emits its resize event synchronously,
// inside the call that changed the size.
class FakeWindowControl : public WindowControl {
public:
    QSize currentSize { 380, 680 };
    QSize minimum { 340, 580 };
    QPoint currentPosition { 770, 200 };
    bool shown = true;
    bool minimized = false;
    QStringList calls;

    QSize size() const override { return currentSize; }
    void resize(QSize size) override
    {
        calls << QStringLiteral("resize %1x%2").arg(size.width()).arg(size.height());
        apply(size.expandedTo(minimum));
    }
    QSize minimumSize() const override { return minimum; }
    void setMinimumSize(QSize size) override
    {
        calls << QStringLiteral("minimum %1x%2").arg(size.width()).arg(size.height());
        minimum = size;
        apply(currentSize.expandedTo(minimum));
    }
    QPoint position() const override { return currentPosition; }
    void setPosition(QPoint position) override { currentPosition = position; }
    bool isVisible() const override { return shown; }
    bool isMinimized() const override { return minimized; }
    void show() override
    {
        calls << QStringLiteral("show");
        setShown(true, false);
    }
    void focus() override { calls << QStringLiteral("focus"); }
    void hide() override
    {
        calls << QStringLiteral("hide");
        setShown(false, minimized);
    }
    void minimize() override
    {
        calls << QStringLiteral("minimize");
        setShown(shown, true);
    }

    // The user (or the window manager) resizes the window.
    void userResize(QSize size) { apply(size.expandedTo(minimum)); }

private:
    void setShown(bool visible, bool isMinimized)
    {
        if (visible != shown || isMinimized != minimized) {
            shown = visible;
            minimized = isMinimized;
            emit visibilityChanged();
        }
    }
    void apply(QSize size)
    {
        if (size != currentSize) {
            currentSize = size;
            emit resized();
        }
    }
};

} // namespace rododav::test
