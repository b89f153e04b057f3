#pragma once

#include "core/container/container_controller.h"
#include "core/services/pomodoro/pomodoro_state.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace rododav {

class AppSettings;
class Container;
class PomodoroService;
class SettingsNotifier;

namespace pomodoro_view {
    // "Focus", "Short Break", "Long Break".
    QString phaseText(PomodoroPhase phase);
    // Green, blue, amber.
    QColor phaseColor(PomodoroPhase phase);
    // Whole minutes (at least two digits, not capped at 59), ":", seconds: "90:00".
    QString _formatRemaining(std::chrono::milliseconds remaining);
    // The cycle's dots: the setting clamped to 1..8.
    int dotCount(int pomodorosBeforeLongBreak);
    // completed modulo n, but n for a full cycle (remainder 0 after the first).
    int filledDots(int completedPomodoros, int dots);
    // One of the four pomodoro values of `settings` (those the service would
    // take, above zero) differs from what `service` runs with.
    bool settingsDiffer(const AppSettings& settings, const PomodoroService& service);
} // namespace pomodoro_view

// The pomodoro strip below the timer: the toggle, and while the timer is on
// its phase, time left, cycle dots and the play/pause and skip buttons. It
// is also what hands the user's four pomodoro values to the service: when it
// is first shown and whenever the settings change, but only when one of
// those values differs from the service's, so a change of any other setting
// (or showing the strip again) never resets a paused phase.
class PomodoroIndicatorController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active NOTIFY stateChanged)
    Q_PROPERTY(bool running READ running NOTIFY stateChanged)
    Q_PROPERTY(QString phaseText READ phaseText NOTIFY stateChanged)
    Q_PROPERTY(QColor phaseColor READ phaseColor NOTIFY stateChanged)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY stateChanged)
    Q_PROPERTY(int dotCount READ dotCount NOTIFY stateChanged)
    Q_PROPERTY(int filledDots READ filledDots NOTIFY stateChanged)
    Q_PROPERTY(QString toggleTip READ toggleTip NOTIFY stateChanged)

public:
    explicit PomodoroIndicatorController(QObject* parent = nullptr);
    PomodoroIndicatorController(PomodoroService& pomodoro, SettingsNotifier& settings, QObject* parent = nullptr);

    bool active() const;
    bool running() const;
    QString phaseText() const;
    QColor phaseColor() const;
    QString remainingText() const;
    int dotCount() const;
    int filledDots() const;
    QString toggleTip() const;

    // On: disable. Off: enable, then start the first work phase.
    Q_INVOKABLE void toggle();
    // Running: pause; otherwise start.
    Q_INVOKABLE void playPause();
    Q_INVOKABLE void skip();

signals:
    void stateChanged();

private:
    void attach(Container* container) override;
    void attach(PomodoroService& pomodoro, SettingsNotifier& settings);
    void applySettingsIfChanged();

    QPointer<PomodoroService> m_pomodoro;
    QPointer<SettingsNotifier> m_settings;
};

} // namespace rododav
