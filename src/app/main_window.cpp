#include "app/main_window.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

namespace rododav {

namespace {
constexpr QSize kDefaultSize(380, 680);
constexpr QSize kMinimumSize(340, 580);
constexpr QSize kMaximumSize(450, 850);
constexpr QRgb kBackground = 0xFF0D1117;

QScreen* screenUnderPointer()
{
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) {
        return screen;
    }
    return QGuiApplication::primaryScreen();
}
} // namespace

void configureMainWindow(QQuickWindow& window)
{
    window.setFlags(window.flags() | Qt::FramelessWindowHint | Qt::Window);
    window.setWindowStates(Qt::WindowNoState);
    window.resize(kDefaultSize);
    if (QScreen* screen = screenUnderPointer()) {
        const QRect area = screen->availableGeometry();
        window.setScreen(screen);
        window.setPosition(area.center() - QPoint(kDefaultSize.width() / 2, kDefaultSize.height() / 2));
    }
    window.setMinimumSize(kMinimumSize);
    window.setMaximumSize(kMaximumSize);
    window.setColor(QColor::fromRgba(kBackground));
    window.setTitle(QStringLiteral("Talvo Rododav"));
}

} // namespace rododav
