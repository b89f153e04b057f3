#pragma once

#include "core/container/container_controller.h"

#include <QColor>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace rododav {

class Container;
class SettingsNotifier;
struct TodaySummary;
template <class T> class AsyncValue;

// What the daily goal bar shows for today's seconds against the goal.
struct DailyGoalView {
    double fill = 0; // 0..1
    qint64 percent = 0; // rounded, not clamped
    QString hoursText; // "6.5h"
    QString goalText; // " / 8h"
    QString percentText; // "81%", "111% (overtime)"
    bool reached = false;
    bool overtime = false;
    QColor barColor;
    QColor figureColor; // the hours figure and the percentage
    QColor borderColor; // the card's border
};

// A goal of zero hours (or below) counts as no progress, never a division by zero.
DailyGoalView dailyGoalView(qint64 todaySeconds, double dailyGoalHours);

// The daily goal bar's model: today's seconds against `dailyGoalHours` of
// the settings, which it follows. Given the container (QML), today's seconds
// are the `totalSeconds` of today's summary, as the timer screen counts them
// (the running session once). While the summary loads or after it failed
// the figures are unknown (`ready` false) and the bar shows none of them, so
// an answer that could not be read never reads as "0.0h"; tests use the
// second constructor and set the seconds themselves.
class DailyGoalController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qint64 todaySeconds READ todaySeconds NOTIFY viewChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY viewChanged)
    Q_PROPERTY(double fill READ fill NOTIFY viewChanged)
    Q_PROPERTY(QString hoursText READ hoursText NOTIFY viewChanged)
    Q_PROPERTY(QString goalText READ goalText NOTIFY viewChanged)
    Q_PROPERTY(QString percentText READ percentText NOTIFY viewChanged)
    Q_PROPERTY(bool overtime READ overtime NOTIFY viewChanged)
    Q_PROPERTY(QColor barColor READ barColor NOTIFY viewChanged)
    Q_PROPERTY(QColor figureColor READ figureColor NOTIFY viewChanged)
    Q_PROPERTY(QColor borderColor READ borderColor NOTIFY viewChanged)

public:
    explicit DailyGoalController(QObject* parent = nullptr);
    explicit DailyGoalController(SettingsNotifier& settings, QObject* parent = nullptr);

    qint64 todaySeconds() const { return m_todaySeconds; }
    bool ready() const { return m_ready; }
    void setTodaySeconds(qint64 seconds);
    const DailyGoalView& view() const { return m_view; }
    double fill() const { return m_view.fill; }
    QString hoursText() const { return m_view.hoursText; }
    QString goalText() const { return m_view.goalText; }
    QString percentText() const { return m_view.percentText; }
    bool overtime() const { return m_view.overtime; }
    QColor barColor() const { return m_view.barColor; }
    QColor figureColor() const { return m_view.figureColor; }
    QColor borderColor() const { return m_view.borderColor; }

signals:
    void viewChanged();

private:
    void attach(Container* container) override;
    void attach(SettingsNotifier& settings);
    void followSummary();
    void recompute();
    void show(bool ready, qint64 seconds);

    QPointer<SettingsNotifier> m_settings;
    QMetaObject::Connection m_settingsConnection;
    QPointer<AsyncValue<TodaySummary>> m_summary; // of the current identity scope
    qint64 m_todaySeconds = 0;
    bool m_ready = false;
    DailyGoalView m_view;
};

} // namespace rododav
