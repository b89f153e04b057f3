#pragma once

#include "core/database/app_database.h"
#include "core/database/row_owner.h"
#include "core/services/sync/replay_policy.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace rododav {

class HttpClient;

// The three queues' rules for a pass: how each row is sent (through
// RododavApi, under the row's key), what counts as its answer, its retry
// limit, how it leaves the queue, and the log lines and messages on the way.
class QueuePolicies : public QObject {
    Q_OBJECT

public:
    static constexpr int maxOpRetries = 5;
    static constexpr int maxScreenshotRetries = 3;
    static constexpr int maxVerificationRetries = 3;
    // Requests of one queue pass in flight at once, once the server has
    // answered one well: independent rows side by side, an entry's commands
    // still one after the other.
    static constexpr int maxInFlight = 6;
    // Images: an upload is bound by the link, not by waiting for answers, so
    // three keep it busy while the next two images are read ahead; more only
    // hold more megabytes in memory at once.
    static constexpr int maxUploadsInFlight = 3;

    QueuePolicies(std::shared_ptr<AppDatabase> database, HttpClient& client, QObject* parent = nullptr);

    ReplayPolicy<PendingOperation> operations();
    ReplayPolicy<PendingScreenshot> screenshots();
    ReplayPolicy<PendingVerification> verifications();

    // Whether a policy deleted an image since the last call: the log still
    // holds it as it was.
    bool takeImagesDeleted() { return std::exchange(m_imagesDeleted, false); }

signals:
    // A queued command reached the server: its entry changed there.
    void operationReplayed(const QString& type, const QString& entryId);
    // A queued screenshot went through.
    void screenshotUploaded(
        const std::optional<rododav::RowOwner>& owner, const QDateTime& capturedAt, std::optional<qint64> activityLevel);

private:
    // Images being read for screenshots about to be sent, by row id.
    using ImagesReadAhead = std::unordered_map<qint64, QCoro::Task<std::optional<QByteArray>>>;

    QCoro::Task<> _executeOperation(PendingOperation row);
    QCoro::Task<> _sendQueuedScreenshot(PendingScreenshot row, std::shared_ptr<ImagesReadAhead> images);
    QCoro::Task<> _uploadScreenshot(PendingScreenshot row);
    QCoro::Task<> _uploadVerification(PendingVerification row);

    std::shared_ptr<AppDatabase> m_database;
    QPointer<HttpClient> m_client;
    bool m_imagesDeleted = false;
};

} // namespace rododav
