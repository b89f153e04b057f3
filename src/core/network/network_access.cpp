#include "core/network/network_access.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>

namespace rododav {

QNetworkAccessManager& sharedNetworkAccessManager()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        // The bearer token must never follow a redirect to another host.
        manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        manager->setTransferTimeout(0); // time-outs are ours, told apart by phase
    }
    return *manager;
}

} // namespace rododav
