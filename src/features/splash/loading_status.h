#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace rododav {

// The loading screen's status line: "Initializing...", then every `interval`
// ms the next text until the last, which stays. The timer runs only while
// `running` (the screen is mounted and its window visible) and stops for
// good at the last text.
class LoadingStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int statusIndex READ statusIndex NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

public:
    static const QStringList& texts();

    explicit LoadingStatus(QObject* parent = nullptr);

    int statusIndex() const { return m_index; }
    QString statusText() const { return texts().at(m_index); }
    int interval() const { return m_timer.interval(); }
    void setInterval(int ms);
    bool running() const { return m_running; }
    void setRunning(bool running);
    bool timerActive() const { return m_timer.isActive(); }

    // One tick of the timer.
    Q_INVOKABLE void advance();

signals:
    void statusChanged();
    void intervalChanged();
    void runningChanged();

private:
    void updateTimer();

    QTimer m_timer;
    int m_index = 0;
    bool m_running = false;
};

} // namespace rododav
