#pragma once

#include "core/platform/single_instance/single_instance.h"

#include <QString>

class QLocalServer;

namespace rododav {

// The session's one instance over a local socket (a Unix socket in the
// user's runtime folder, a named pipe on Windows), for sessions without a
// session bus. A later launch connects, says "activate", waits for "ok" and
// leaves; a socket file left by a crashed instance is replaced.
class LocalSocketInstance : public SingleInstance {
    Q_OBJECT

public:
    explicit LocalSocketInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);
    ~LocalSocketInstance() override;

    Claim claim() override;

    // $XDG_RUNTIME_DIR/talvo-rododav.socket, else the private cache folder
    // (owner-only); on Windows a pipe name with the user's name in it.
    static QString defaultServerName();

private:
    void onConnection();

    QString m_serverName;
    QLocalServer* m_server = nullptr;
};

} // namespace rododav
