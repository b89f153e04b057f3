#pragma once

#include "core/services/screenshots/captured_screenshot.h"
#include "core/services/screenshots/screenshot_classification.h"
#include "core/services/screenshots/screenshot_settings.h"
#include "core/util/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace rododav {

class ScreenCapture;

// What the service asks of the rest of the system for each capture.
struct ScreenshotHooks {
    std::function<bool()> canCapture; // the user's screenshot consent, now
    std::function<ScreenshotClassification()> classify; // the activity of the moment, classified
    std::function<QCoro::Task<>(CapturedScreenshot)> onCaptured; // upload or queue
    std::function<QCoro::Task<>()> readActiveWindow; // optional: refresh the window just before the grab
};

// Takes a picture of the desktop at random moments, about
// screenshotsPerInterval times per 10 minutes, while a session runs. One
// capture chain at a time: every start and stop begins a new generation, and
// a pass or timer of an older generation schedules nothing.
class ScreenshotService : public QObject {
    Q_OBJECT

public:
    using Random = std::function<quint32(quint32 bound)>; // uniform in [0, bound)
    using Schedule = std::function<void(std::chrono::milliseconds delay, std::function<void()> run)>;

    ScreenshotService(ScreenCapture& capture, ScreenshotHooks hooks, Random random = {}, Schedule schedule = {}, Clock clock = {},
        QObject* parent = nullptr);

    void start();
    void stop();
    void updateSettings(ScreenshotSettings settings);
    // The person's own capture interval (seconds), used unless the
    // organisation's settings name one. A change reschedules the pending
    // capture at once, without taking a picture.
    void setPreferredInterval(std::optional<int> seconds);
    // Seconds between captures on average, as now in force.
    int intervalSeconds() const;

    const ScreenshotSettings& settings() const { return _settings; }
    bool isRunning() const { return m_started; }
    bool isCapturing() const { return _isCapturing; }
    // Captures that came back one colour across the whole screen, this run.
    int uniformCaptures() const { return m_uniformCaptures; }

    // One picture, no classification; none after reporting its error code.
    QCoro::Task<std::optional<CapturedScreenshot>> capture();
    // One capture pass (consent, grab, classification, hand-over).
    QCoro::Task<> _captureAndEmit();

    static std::chrono::milliseconds nextDelay(const ScreenshotSettings& settings, const Random& random);
    // 0.5 to 1.5 times the interval.
    static std::chrono::milliseconds nextDelayFor(int intervalSeconds, const Random& random);
    // Whether a classification keeps the picture from being uploaded.
    static bool isSensitive(const ScreenshotClassification& classification);

signals:
    void captureEvent(const rododav::CapturedScreenshot& screenshot);
    void errorEvent(const QString& code);
    void settingsChanged(); // the organisation's settings arrived

private:
    QCoro::Task<> passThenSchedule(quint64 generation);
    void scheduleNext(quint64 generation);

    ScreenCapture& m_capture;
    ScreenshotHooks m_hooks;
    Random _random;
    Schedule m_schedule;
    Clock m_clock;
    ScreenshotSettings _settings;
    std::optional<int> m_preferredInterval;
    QTimer _timer; // the pending capture, when the default schedule is used
    std::function<void()> m_pending;
    bool _isCapturing = false;
    int m_uniformCaptures = 0;
    bool m_saidRefused = false;
    bool m_started = false;
    quint64 m_generation = 0;
};

} // namespace rododav
