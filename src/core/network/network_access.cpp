#include "core/network/network_access.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace rododav {

namespace {
    void endRepliesOf(QNetworkAccessManager& manager);

    QNetworkAccessManager* newManager()
    {
        auto* manager = new QNetworkAccessManager();
        // The bearer token must never follow a redirect to another host.
        manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        manager->setTransferTimeout(0); // time-outs are ours, told apart by phase
        if (const QCoreApplication* application = QCoreApplication::instance()) {
            QObject::connect(application, &QObject::destroyed, manager, [manager] { endRepliesOf(*manager); });
        }
        return manager;
    }

    void endRepliesOf(QNetworkAccessManager& manager)
    {
        // Deleting a reply resumes its waiter, which may start or end others.
        const QList<QNetworkReply*> running = manager.findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
        for (const QPointer<QNetworkReply>& reply : QList<QPointer<QNetworkReply>>(running.begin(), running.end())) {
            delete reply.data();
        }
    }
} // namespace

QNetworkAccessManager& sharedNetworkAccessManager()
{
    static QNetworkAccessManager* manager = newManager();
    return *manager;
}

QNetworkAccessManager& separateNetworkAccessManager()
{
    static QNetworkAccessManager* manager = newManager();
    return *manager;
}

void endRequestsInFlight()
{
    endRepliesOf(sharedNetworkAccessManager());
    endRepliesOf(separateNetworkAccessManager());
}

} // namespace rododav
