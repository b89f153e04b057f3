#pragma once

#include "core/models/project.h"
#include "core/models/task.h"
#include "core/models/time_entry.h"
#include "core/container/provider.h"
#include "core/services/screenshots/screenshot_upload.h"
#include "core/util/instant.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

namespace rododav {

class HttpClient;

// One method per endpoint of the organisation's server, over the configured
// client (which adds the headers, renews tokens, unwraps envelopes and maps
// errors). Every method fails with the client's HttpError unless its comment
// says otherwise; an answer of the wrong shape where a record is expected
// fails with JsonTypeError. Nothing is retried or queued here.
class RododavApi {
public:
    using LocalClock = std::function<QDateTime()>; // local wall-clock time

    explicit RododavApi(HttpClient& client, LocalClock now = &QDateTime::currentDateTime);

    // Work data
    QCoro::Task<QList<Project>> getProjects();
    QCoro::Task<QList<Task>> getTasksByProject(QString projectId);
    QCoro::Task<Task> createTask(QString projectId, QString title);
    // Dates are yyyy-MM-dd texts made by the caller.
    QCoro::Task<QList<TimeEntry>> getTimeEntries(int limit, std::optional<QString> startDate = std::nullopt,
                                                 std::optional<QString> endDate = std::nullopt);
    // Nothing when no entry runs (also on a 404).
    QCoro::Task<std::optional<TimeEntry>> getActiveEntry();
    struct StartTimer {
        std::optional<QString> description;
        std::optional<QString> projectId;
        std::optional<QString> taskId;
    };
    QCoro::Task<TimeEntry> startTimer(StartTimer options);
    QCoro::Task<TimeEntry> stopTimer(QString entryId);
    QCoro::Task<TimeEntry> pauseTimer(QString entryId, QString reason);
    QCoro::Task<TimeEntry> resumeTimer(QString entryId);
    QCoro::Task<> sendHeartbeat(QString entryId);
    QCoro::Task<TimeEntry> createManualEntry(QString projectId, Instant startTime, Instant endTime,
                                             std::optional<QString> description = std::nullopt);
    QCoro::Task<TimeEntry> updateTimeEntry(QString entryId, QString description, std::optional<QString> projectId = std::nullopt);
    QCoro::Task<> updateTimeEntryNotes(QString entryId, QString description);
    QCoro::Task<> deleteTimeEntry(QString entryId);

    // Reports (object-or-empty answers)
    QCoro::Task<QJsonObject> getDashboardSummary();
    // This week, Monday to Sunday of the local calendar.
    QCoro::Task<QJsonObject> getWeeklySummary();

    // Evidence and consent
    QCoro::Task<> uploadScreenshot(ScreenshotUpload screenshot);
    // Never fails: any failure gives {"requiresConsent": false, "reason": "api_error"},
    // which callers must read as "unknown", not as "no consent needed".
    QCoro::Task<QJsonObject> checkConsentRequired();
    QCoro::Task<QJsonObject> submitConsent(bool activity, bool apps, bool screenshots, bool urls);
    QCoro::Task<QJsonObject> getEnrollment();
    QCoro::Task<QJsonObject> enrollFace(QByteArray imageBytes, QString filename);
    QCoro::Task<> reportDeviceStatus(bool hasCamera);

    // Device trust
    // `device` is the identity's JSON plus `userId`; its `id` goes out as `deviceId`.
    // A 404 gives {"trusted": true, "reason": "endpoint_missing"}.
    QCoro::Task<QJsonObject> pingDevice(QJsonObject device);
    QCoro::Task<QJsonObject> verifyDevice(QString code, QString deviceId, QString verificationId);
    QCoro::Task<QJsonObject> resendDeviceVerification(QString deviceId, QString verificationId);

    // Answer shapes and request pieces, public for the tests.
    // {"timeEntry": …} or {"entry": …} or the entry itself.
    static TimeEntry _parseTimeEntry(const QJsonValue& body);
    static std::optional<TimeEntry> activeEntryFrom(const QJsonValue& body);
    static Task taskFrom(const QJsonValue& body);
    static QJsonObject objectOrEmpty(const QJsonValue& body);
    static QJsonObject pingBody(QJsonObject device);
    // yyyy-MM-dd with the year as a plain number.
    static QString _fmtDate(const QDate& date);
    // Monday and Sunday of the calendar week holding `today` (weeks begin on
    // Monday). Calendar arithmetic, so a daylight-saving change cannot shift it.
    static QPair<QDate, QDate> weekOf(const QDate& today);

private:
    HttpClient& m_client;
    LocalClock m_now;
};

extern const Provider<RododavApi> rododavApiProvider;

} // namespace rododav
