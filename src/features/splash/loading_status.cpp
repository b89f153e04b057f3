/*
 * Steps the loading screen's status line through a fixed list of texts. Each timeout calls
 * advance, which moves one text on. setRunning and advance both end in updateTimer, which keeps
 * the timer on only while running and before the last text.
 */
#include "features/splash/loading_status.h"

namespace rododav {

const QStringList& LoadingStatus::texts()
{
    static const QStringList list { QStringLiteral("Initializing..."), QStringLiteral("Checking authentication..."),
        QStringLiteral("Loading your workspace...") };
    return list;
}

LoadingStatus::LoadingStatus(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(2000);
    connect(&m_timer, &QTimer::timeout, this, &LoadingStatus::advance);
}

void LoadingStatus::setInterval(int ms)
{
    if (ms == m_timer.interval()) {
        return;
    }
    m_timer.setInterval(ms);
    emit intervalChanged();
}

void LoadingStatus::setRunning(bool running)
{
    if (running == m_running) {
        return;
    }
    m_running = running;
    updateTimer();
    emit runningChanged();
}

void LoadingStatus::advance()
{
    if (m_index < texts().size() - 1) {
        ++m_index;
        emit statusChanged();
    }
    updateTimer();
}

void LoadingStatus::updateTimer()
{
    // With three texts the timer is wanted only at index 0 or 1; once index 2 is reached it stops,
    // and a later setRunning(true) does not start it again.
    const bool wanted = m_running && m_index < texts().size() - 1;
    if (wanted && !m_timer.isActive()) {
        m_timer.start();
    } else if (!wanted) {
        m_timer.stop();
    }
}

} // namespace rododav
