#pragma once

#include "core/container/container_controller.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <exception>

namespace rododav {

class Container;
class RododavApi;

// The new-device confirmation: checks the 6-digit code, asks the server to
// verify it or to send a new one, and reports `finished(true)` only when
// the server answered that the device is trusted.
class DeviceVerificationController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant deliveredTo READ deliveredTo WRITE setDeliveredTo NOTIFY deliveredToChanged)
    Q_PROPERTY(QString deviceId MEMBER m_deviceId NOTIFY inputsChanged)
    Q_PROPERTY(QString verificationId MEMBER m_verificationId NOTIFY inputsChanged)
    Q_PROPERTY(QString prompt READ prompt NOTIFY deliveredToChanged)
    Q_PROPERTY(bool verifying READ verifying NOTIFY flagsChanged)
    Q_PROPERTY(bool resending READ resending NOTIFY flagsChanged)
    Q_PROPERTY(bool canVerify READ canVerify NOTIFY flagsChanged)
    Q_PROPERTY(bool canResend READ canResend NOTIFY flagsChanged)
    Q_PROPERTY(bool canCancel READ canCancel NOTIFY flagsChanged)
    Q_PROPERTY(bool fieldEnabled READ fieldEnabled NOTIFY flagsChanged)
    Q_PROPERTY(QString verifyLabel READ verifyLabel NOTIFY flagsChanged)
    Q_PROPERTY(QString resendLabel READ resendLabel NOTIFY flagsChanged)
    Q_PROPERTY(QString error READ error NOTIFY messagesChanged)
    Q_PROPERTY(QString info READ info NOTIFY messagesChanged)

public:
    explicit DeviceVerificationController(QObject* parent = nullptr);
    DeviceVerificationController(RododavApi& api, QString deviceId, QString verificationId, QObject* parent = nullptr);
    ~DeviceVerificationController() override;

    QVariant deliveredTo() const { return m_deliveredTo; }
    void setDeliveredTo(const QVariant& deliveredTo);

    QString prompt() const;
    bool verifying() const { return m_verifying; }
    bool resending() const { return m_resending; }
    bool canVerify() const { return !m_verifying; }
    bool canResend() const { return !m_verifying && !m_resending; }
    bool canCancel() const { return !m_verifying; }
    bool fieldEnabled() const { return !m_verifying; }
    QString verifyLabel() const;
    QString resendLabel() const;
    QString error() const { return m_error; }
    QString info() const { return m_info; }

    // What the code field keeps of an edit or a paste: ASCII digits only, at
    // most six of them.
    Q_INVOKABLE static QString filterCode(const QString& text);
    // Six ASCII digits after trimming blanks.
    static bool isWellFormed(const QString& code);
    // The text a verification that did not succeed shows: the answer's
    // message for a refusal the server answered, the connection text when
    // there was no answer.
    static QString refusalText(const QJsonObject& answer);
    static QString failureText(std::exception_ptr failure);

    Q_INVOKABLE void submit(const QString& code);
    QCoro::Task<> submitNow(QString code);
    Q_INVOKABLE void resend();
    QCoro::Task<> resendNow();
    // "Cancel": closes with false, except while verifying.
    Q_INVOKABLE bool cancel();

signals:
    void deliveredToChanged();
    void inputsChanged();
    void flagsChanged();
    void messagesChanged();
    // Emitted once: true when the server reported the device trusted, false
    // for "Cancel".
    void finished(bool trusted);

private:
    void attach(Container* container) override;
    void setFlags(bool verifying, bool resending);
    void setMessages(QString error, QString info);
    void finish(bool trusted);

    RododavApi* m_api = nullptr;
    QVariant m_deliveredTo;
    QString m_deviceId;
    QString m_verificationId;
    bool m_verifying = false;
    bool m_resending = false;
    bool m_finished = false;
    QString m_error;
    QString m_info;
};

} // namespace rododav
