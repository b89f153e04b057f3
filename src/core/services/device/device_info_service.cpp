#include "core/services/device/device_info_service.h"

#include "core/config/endpoints.h"
#include "core/network/network_access.h"
#include "core/platform/system_info/system_info.h"
#include "core/util/next_signal.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QUrlQuery>

#include <cmath>
#include <stdexcept>

namespace rododav {

namespace {
    const QString kUnavailable = QStringLiteral("Unavailable");
} // namespace

DeviceInfoService::DeviceInfoService(const SystemInfo& system, QObject* parent) : DeviceInfoService(system, Timeouts {}, parent)
{
}

DeviceInfoService::DeviceInfoService(const SystemInfo& system, Timeouts timeouts, QObject* parent)
    : QObject(parent), m_system(system), m_timeouts(timeouts)
{
}

DeviceInfoService::~DeviceInfoService() = default;

QCoro::Task<DeviceInfoService::Rows> DeviceInfoService::collect()
{
    // The rows are built in plain functions: g++ 12 mishandles braced
    // temporaries inside coroutine frames.
    QPointer<DeviceInfoService> self(this);
    Rows rows = machineRows();
    const QString ip = co_await publicIp();
    if (!self) {
        co_return rows;
    }
    appendProcessRows(rows, ip);
    co_return rows;
}

DeviceInfoService::Rows DeviceInfoService::machineRows() const
{
    const auto host = m_system.hostName();
    if (!host) {
        throw std::runtime_error("The host name cannot be read");
    }
    Rows rows;
    rows.append({ QStringLiteral("Hostname"), *host });
    rows.append({ QStringLiteral("Platform"), platformLabel() });
    rows.append({ QStringLiteral("OS Version"), m_system.osVersion() });
    rows.append({ QStringLiteral("CPU Cores"), QString::number(m_system.logicalCpuCores()) });
    rows.append({ QStringLiteral("CPU Arch"), m_system.cpuFamily() });
    rows.append({ QStringLiteral("Locale"), m_system.localeName() });
    rows.append({ QStringLiteral("Username"),
        m_system.userName({ QStringLiteral("USERNAME"), QStringLiteral("USER") }, QStringLiteral("Unknown")) });
    rows.append({ QStringLiteral("Timezone"), m_system.timeZoneId() });
    rows.append({ QStringLiteral("App Version"), appVersion() });

    const auto interfaces = m_system.networkInterfaces();
    if (!interfaces) {
        rows.append({ QStringLiteral("Local IP"), kUnavailable });
    } else if (!interfaces->isEmpty()) {
        const NetworkInterfaceInfo& first = interfaces->constFirst();
        rows.append({ QStringLiteral("Local IP"), first.addresses.value(0, kUnavailable) });
        rows.append({ QStringLiteral("Network"), first.name });
    }
    return rows;
}

void DeviceInfoService::appendProcessRows(Rows& rows, const QString& publicIp) const
{
    rows.append({ QStringLiteral("Public IP"), publicIp });
    const auto resident = m_system.processResidentMemoryBytes();
    rows.append({ QStringLiteral("App Memory"),
        resident ? QString::number(std::lround(double(*resident) / 1024.0 / 1024.0)) + QStringLiteral(" MB") : kUnavailable });
    // The runtime row: the Qt libraries the application runs on.
    rows.append({ QStringLiteral("Qt Version"), QString::fromLatin1(qVersion()).section(QLatin1Char(' '), 0, 0) });
}

QNetworkReply* DeviceInfoService::startPublicIpRequest()
{
    QUrl url(endpoints::ipEchoUrl());
    if (!url.isValid() || url.scheme().isEmpty()) {
        return nullptr;
    }
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("text"));
    url.setQuery(query);
    QNetworkRequest request(url);
    // The manager's transfer time-out only limits the gaps between bytes (a
    // server dribbling a byte at a time never trips it): the timers below
    // bound the connection and the whole request instead.
    request.setTransferTimeout(0);
    // Redirects as a manager of its own would follow them (the shared one
    // keeps to the origin, for the bearer token's sake).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = sharedNetworkAccessManager().get(request);

    // Connecting must not take longer than the connect time-out.
    auto* connectTimer = new QTimer(reply);
    connectTimer->setSingleShot(true);
    connect(connectTimer, &QTimer::timeout, reply, &QNetworkReply::abort);
    connect(reply, &QNetworkReply::requestSent, connectTimer, &QTimer::stop);
    connectTimer->start(m_timeouts.connect);
    // The whole request, from now until the last byte.
    auto* totalTimer = new QTimer(reply);
    totalTimer->setSingleShot(true);
    connect(totalTimer, &QTimer::timeout, reply, &QNetworkReply::abort);
    totalTimer->start(m_timeouts.total);
    return reply;
}

QCoro::Task<QString> DeviceInfoService::publicIp()
{
    QPointer<DeviceInfoService> self(this);
    QPointer<QNetworkReply> reply = startPublicIpRequest();
    if (!reply) {
        co_return kUnavailable;
    }
    const auto deleteReply = qScopeGuard([&reply] {
        if (reply) {
            reply->deleteLater();
        }
    });
    if (!reply->isFinished()) {
        try {
            // Watching this service too: the page that made it may close
            // with the request in flight.
            auto finished = nextSignal(reply.data(), &QNetworkReply::finished, { this });
            co_await std::move(finished);
        } catch (const AwaitAbandoned&) {
            co_return kUnavailable;
        }
    }
    if (!self || !reply) {
        co_return kUnavailable;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        co_return kUnavailable;
    }
    const QString address = QString::fromLocal8Bit(reply->readAll()).trimmed();
    co_return address.isEmpty() ? kUnavailable : address;
}

} // namespace rododav
