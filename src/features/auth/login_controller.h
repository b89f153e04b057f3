#pragma once

#include "core/container/container_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace rododav {

class AuthNotifier;
class Container;
class DialogOpener;
class SignInSteps;

// The logic of the sign-in screen: validates the form, signs in through the
// sign-in state, and opens the organisation picker when a sign-in leaves a
// choice of several organisations open. Loading and error come from the
// sign-in state, so they survive a rebuild of the screen.
//
// QML sets `container` (the AppContainer singleton); tests use the second
// constructor.
class LoginController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)

public:
    using UrlOpener = std::function<void(const QUrl&)>;
    using CloseHandler = std::function<void()>;

    explicit LoginController(QObject* parent = nullptr);
    explicit LoginController(Container& container, QObject* parent = nullptr);
    ~LoginController() override;

    bool isLoading() const;
    bool isBusy() const { return m_busy; }
    QString errorText() const;
    bool hasError() const { return !errorText().isEmpty(); }

    // The sign-in of the button and of Enter in either field: validates the
    // texts as typed and, when both pass and no sign-in runs, starts one.
    // True when a sign-in was started.
    Q_INVOKABLE bool submit(const QString& email, const QString& password);
    // Step two on: signs in with the e-mail trimmed and the password as
    // typed, then applies the organisation-picker rule. Awaited by tests.
    QCoro::Task<> signIn(QString email, QString password);

    // The portal's password reset page in the default browser; not checked.
    Q_INVOKABLE void openForgotPassword();
    // The title bar's close: ends the process at once, no confirmation.
    Q_INVOKABLE void closeApplication();

    static QUrl forgotPasswordUrl();

    // Test seams; the defaults open the browser and end the process.
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
    void setCloseHandler(CloseHandler handler) { m_close = std::move(handler); }

signals:
    void stateChanged();
    void busyChanged();
    // After each completed signIn (also when it opened and closed the picker).
    void signInFinished();

private:
    void attach(Container* container) override;
    void setBusy(bool busy);

    AuthNotifier* m_auth = nullptr;
    DialogOpener* m_dialogs = nullptr;
    QPointer<SignInSteps> m_steps;
    bool m_busy = false;
    UrlOpener m_openUrl;
    CloseHandler m_close;
};

} // namespace rododav
