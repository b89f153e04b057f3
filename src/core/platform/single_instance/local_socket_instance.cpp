#include "core/platform/single_instance/local_socket_instance.h"

#include "core/storage/private_files.h"
#include "core/util/log.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace rododav {

namespace {
    constexpr const char* kComponent = "SingleInstance";
    constexpr int kAnswerMs = 2000;
    const QByteArray kActivate = "activate\n";
    const QByteArray kOk = "ok\n";
} // namespace

LocalSocketInstance::LocalSocketInstance(QString serverName, QObject* parent) : SingleInstance(parent), m_serverName(std::move(serverName))
{
}

LocalSocketInstance::~LocalSocketInstance() = default;

QString LocalSocketInstance::defaultServerName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("talvo-rododav-") + qEnvironmentVariable("USERNAME");
#else
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = !runtime.isEmpty() && QDir(runtime).exists() ? runtime : privateCacheFolder();
    return QDir(folder).filePath(QStringLiteral("talvo-rododav.socket"));
#endif
}

SingleInstance::Claim LocalSocketInstance::claim()
{
    // Blocking waits are bounded and run before the event loop starts.
    QLocalSocket running;
    running.connectToServer(m_serverName);
    if (running.waitForConnected(kAnswerMs)) {
        running.write(kActivate);
        if (running.waitForBytesWritten(kAnswerMs) && running.waitForReadyRead(kAnswerMs) && running.readLine() == kOk) {
            log::info(kComponent, QStringLiteral("Already running; the running instance shows its window"));
            return Claim::handedOver;
        }
        log::warning(kComponent, QStringLiteral("The running instance does not answer; starting anyway"));
        return Claim::first;
    }
    // Nobody listens: a socket file left behind is stale.
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &LocalSocketInstance::onConnection);
    if (!m_server->listen(m_serverName)) {
        log::warning(kComponent, QStringLiteral("Cannot listen for later launches: %1").arg(m_server->errorString()));
    }
    return Claim::first;
}

void LocalSocketInstance::onConnection()
{
    while (QLocalSocket* client = m_server->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            if (!client->canReadLine()) {
                if (client->bytesAvailable() > 64) {
                    client->abort(); // not one of ours
                }
                return;
            }
            if (client->readLine() == kActivate) {
                client->write(kOk);
                client->flush();
                emit activationRequested();
            }
            client->disconnectFromServer();
        });
    }
}

} // namespace rododav
