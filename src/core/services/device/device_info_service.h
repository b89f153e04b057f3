#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <chrono>

class QNetworkReply;

namespace rododav {

class SystemInfo;

// Collects the facts about this machine that the settings page lists. The
// views that show them create their own instance.
class DeviceInfoService : public QObject {
    Q_OBJECT

public:
    using Rows = QList<QPair<QString, QString>>; // label, value; in display order

    struct Timeouts {
        std::chrono::milliseconds connect { 5000 };
        // The whole public-IP request: an echo server that accepts the
        // connection and never answers must not hold the page up.
        std::chrono::milliseconds total { 10000 };
    };

    explicit DeviceInfoService(const SystemInfo& system, QObject* parent = nullptr);
    DeviceInfoService(const SystemInfo& system, Timeouts timeouts, QObject* parent = nullptr);
    ~DeviceInfoService() override;

    // Fails (std::runtime_error) only when the host name cannot be read; the
    // network and memory rows fall back to "Unavailable".
    QCoro::Task<Rows> collect();

private:
    Rows machineRows() const;
    void appendProcessRows(Rows& rows, const QString& publicIp) const;
    QNetworkReply* startPublicIpRequest(); // nullptr when the address is unusable
    QCoro::Task<QString> publicIp();

    const SystemInfo& m_system;
    Timeouts m_timeouts;
};

} // namespace rododav
