#pragma once

#include "core/container/provider.h"
#include "core/models/project.h"
#include "core/models/task.h"
#include "core/models/time_entry.h"
#include "core/network/http_request.h"
#include "core/network/http_response.h"
#include "core/network/idempotency_key.h"
#include "core/services/api/entry_command.h"
#include "core/services/screenshots/screenshot_upload.h"
#include "core/util/clock.h"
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
//
// Every method that changes something takes a trailing `idempotencyKey`,
// sent as X-Idempotency-Key; empty means a fresh key made once for this call.
// The same key goes out with the client's repeat after a token refresh and
// with the network stack's own resend, so the server applies the call once.
// A caller that may queue the command after a network failure makes the key
// itself (newIdempotencyKey) and hands the same key to the queue.
class RododavApi {
public:
    explicit RododavApi(HttpClient& client, Clock now = {}, IdempotencyKeySource newKey = newIdempotencyKey);

    // Work data
    // The active projects and a project's tasks come in pages of 100: the
    // pages after the first are fetched while the answer's total says more
    // rows are there, up to maxListRows (a page that adds no new row ends the
    // list too). `firstPage`, when given, sees the first page's rows as soon as
    // they are in, when more pages follow. An answer holding no list fails
    // with JsonTypeError.
    static constexpr qsizetype maxListRows = 10'000;
    template <class Record> using FirstPage = std::function<void(const QList<Record>&)>;
    QCoro::Task<QList<Project>> getProjects(FirstPage<Project> firstPage = {});
    QCoro::Task<QList<Task>> getTasksByProject(QString projectId, FirstPage<Task> firstPage = {});
    QCoro::Task<Task> createTask(QString projectId, QString title, QString idempotencyKey = {});
    // Dates are yyyy-MM-dd texts made by the caller. An answer holding no
    // list fails with JsonTypeError (never an empty month).
    QCoro::Task<QList<TimeEntry>> getTimeEntries(
        int limit, std::optional<QString> startDate = std::nullopt, std::optional<QString> endDate = std::nullopt);
    // Nothing when no entry runs (also on a 404).
    QCoro::Task<std::optional<TimeEntry>> getActiveEntry();
    struct StartTimer {
        std::optional<QString> description;
        std::optional<QString> projectId;
        std::optional<QString> taskId;
        // When the person asked for it (sent as "clientTime"): the entry
        // begins then, not when a slow answer let the request go out.
        std::optional<Instant> startedAt;
    };
    QCoro::Task<TimeEntry> startTimer(StartTimer options, QString idempotencyKey = {});
    // An entry command, live or replayed from the offline queue: the one way
    // it reaches the server. The answer as it came (replays read it
    // themselves); apply() reads the entry it answers with.
    QCoro::Task<HttpResponse> send(EntryCommand command);
    QCoro::Task<TimeEntry> apply(EntryCommand command);
    QCoro::Task<TimeEntry> stopTimer(QString entryId, QString idempotencyKey = {});
    // Ends the entry at `endedAt` (sent as "clientTime"; the server keeps it
    // between the entry's start and now), e.g. when the quiet time began.
    QCoro::Task<TimeEntry> stopTimer(QString entryId, QString idempotencyKey, std::optional<Instant> endedAt);
    QCoro::Task<TimeEntry> pauseTimer(QString entryId, QString reason, QString idempotencyKey = {});
    // An idle pause also says when the quiet time began ("idleSince", UTC).
    QCoro::Task<TimeEntry> pauseTimer(QString entryId, QString reason, std::optional<Instant> idleSince, QString idempotencyKey = {});
    QCoro::Task<TimeEntry> resumeTimer(QString entryId, QString idempotencyKey = {});
    // After an idle pause: whether the idle time counts as work ("includeIdle").
    QCoro::Task<TimeEntry> resumeTimer(QString entryId, std::optional<bool> includeIdle, QString idempotencyKey = {});
    QCoro::Task<> sendHeartbeat(QString entryId, QString idempotencyKey = {});
    QCoro::Task<TimeEntry> createManualEntry(QString projectId, Instant startTime, Instant endTime,
        std::optional<QString> description = std::nullopt, QString idempotencyKey = {});
    QCoro::Task<TimeEntry> updateTimeEntry(
        QString entryId, QString description, std::optional<QString> projectId = std::nullopt, QString idempotencyKey = {});
    QCoro::Task<> updateTimeEntryNotes(QString entryId, QString description, QString idempotencyKey = {});
    QCoro::Task<> deleteTimeEntry(QString entryId, QString idempotencyKey = {});

    // Reports: an answer that is not a JSON object (a page of HTML, a list)
    // fails with JsonTypeError; it is never read as a week without work.
    QCoro::Task<QJsonObject> getDashboardSummary();
    // This week, Monday to Sunday of the local calendar.
    QCoro::Task<QJsonObject> getWeeklySummary();

    // Evidence and consent
    QCoro::Task<> uploadScreenshot(ScreenshotUpload screenshot, QString idempotencyKey = {});
    // A screenshot's form, live (ScreenshotUpload::form) or replayed from the
    // offline queue (queuedScreenshotForm), under its key: the one way a
    // picture reaches the server. The answer as it came.
    QCoro::Task<HttpResponse> sendScreenshot(MultipartForm form, QString idempotencyKey);
    // A webcam check's answer from the offline queue under its key: a photo
    // as a form ("photo", "timestamp", "idempotencyKey"), a skip (a reason)
    // as JSON ("timestamp", "idempotencyKey", "skipped", "skipReason"). The
    // answer as it came.
    QCoro::Task<HttpResponse> sendVerification(
        QString timestamp, QString idempotencyKey, std::optional<QString> skipReason, QString filename, QByteArray photo);
    // Never fails: any failure, and any answer that is not an object with a
    // boolean "requiresConsent" (HTML, a list, a body cut short), gives
    // {"requiresConsent": false, "reason": "api_error"}, which callers must
    // read as "unknown", not as "no consent needed".
    QCoro::Task<QJsonObject> checkConsentRequired();
    QCoro::Task<QJsonObject> submitConsent(bool activity, bool apps, bool screenshots, bool urls, QString idempotencyKey = {});
    QCoro::Task<QJsonObject> getEnrollment();
    QCoro::Task<QJsonObject> enrollFace(QByteArray imageBytes, QString filename, QString idempotencyKey = {});
    QCoro::Task<> reportDeviceStatus(bool hasCamera, QString idempotencyKey = {});

    // Device trust
    // `device` is the identity's JSON plus `userId`; its `id` goes out as `deviceId`.
    // A 404 gives {"trusted": true, "reason": "endpoint_missing"}, an answer
    // that is not a JSON object {"trusted": true, "reason": "unexpected_answer"}:
    // fallbacks that let the user in without the server having trusted anything.
    QCoro::Task<QJsonObject> pingDevice(QJsonObject device, QString idempotencyKey = {});
    // True for the two fallback answers of pingDevice.
    static bool isPingFallback(const QJsonObject& answer);
    QCoro::Task<QJsonObject> verifyDevice(QString code, QString deviceId, QString verificationId, QString idempotencyKey = {});
    QCoro::Task<QJsonObject> resendDeviceVerification(QString deviceId, QString verificationId, QString idempotencyKey = {});

    // Answer shapes and request pieces, public for the tests.
    // {"timeEntry": …} or {"entry": …} or the entry itself.
    static TimeEntry _parseTimeEntry(const QJsonValue& body);
    static std::optional<TimeEntry> activeEntryFrom(const QJsonValue& body);
    static Task taskFrom(const QJsonValue& body);
    static QJsonObject objectOrEmpty(const QJsonValue& body);
    // The body when it is a JSON object; else JsonTypeError naming `what`.
    static QJsonObject reportFrom(const QJsonValue& body, const QString& what);
    static QJsonObject pingBody(QJsonObject device);
    // yyyy-MM-dd with the year as a plain number.
    static QString _fmtDate(const QDate& date);
    // Monday and Sunday of the calendar week holding `today` (weeks begin on
    // Monday). Calendar arithmetic, so a daylight-saving change cannot shift it.
    static QPair<QDate, QDate> weekOf(const QDate& today);

private:
    // `request` with the given key, or a fresh one.
    HttpRequest keyed(HttpRequest request, const QString& idempotencyKey) const;

    HttpClient& m_client;
    Clock m_now;
    QDateTime localNow() const; // the local wall-clock time of m_now
    IdempotencyKeySource m_newKey;
};

extern const Provider<RododavApi> rododavApiProvider;

} // namespace rododav
