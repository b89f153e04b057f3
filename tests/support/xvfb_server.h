#pragma once

#include <QSize>
#include <QString>

namespace rododav::test {

// A private Xvfb of a given screen size for the lifetime of this object; sets
// DISPLAY for the process (before any GUI application is created) and ends
// the server afterwards.
class XvfbServer {
public:
    explicit XvfbServer(QSize screen);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool isRunning() const { return m_pid > 0 && !m_display.isEmpty(); }
    const QString& display() const { return m_display; }
    const QString& error() const { return m_error; }

private:
    int m_pid = -1;
    QString m_display;
    QString m_error;
};

} // namespace rododav::test
