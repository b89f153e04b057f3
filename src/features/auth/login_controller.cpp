/*
 * Drives the sign-in screen. It validates the two fields, starts a sign-in through the auth
 * notifier read from the container, and, when the result is authenticated with no organisation and
 * at least two pending ones, shows the organisation picker under a hold on the organisation-choice
 * sign-in step. attach rewires the notifier, dialog opener and sign-in steps whenever the
 * container changes. Loading and error text are read fresh from the auth state on each call, while
 * the busy flag lives here and keeps attempts from overlapping. Opening the browser and closing
 * the process go through replaceable function objects.
 */
#include "features/auth/login_controller.h"

#include "core/config/endpoints.h"
#include "core/container/container.h"
#include "core/controls/dialog_opener.h"
#include "core/signin/auth_provider.h"
#include "core/signin/sign_in_steps.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"
#include "core/validators/app_validators.h"
#include "features/auth/org_picker_modal.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QWindow>

namespace rododav {

namespace {
    constexpr char kComponent[] = "LoginScreen";

    // Built once on first use. A result that tests true counts as a rejection in submit.
    const AppValidators::Validator& emailValidator()
    {
        static const auto validator
            = AppValidators::compose({ AppValidators::required(QStringLiteral("Email is required")), AppValidators::email() });
        return validator;
    }

    const AppValidators::Validator& passwordValidator()
    {
        static const auto validator
            = AppValidators::compose({ AppValidators::required(QStringLiteral("Password is required")), AppValidators::minLength() });
        return validator;
    }

    // destroy() releases each native window before exit(0) ends the event loop.
    void closeAtOnce()
    {
        // The tray keeps the process alive after the last window closes, so the
        // window goes and the event loop is told to end in one step.
        const auto windows = QGuiApplication::topLevelWindows();
        for (QWindow* window : windows) {
            window->destroy();
        }
        QCoreApplication::exit(0);
    }
} // namespace

// The defaults open the real browser and end the process. Tests replace both through the setters.
LoginController::LoginController(QObject* parent)
    : ContainerController(ContainerRule::followsEveryChange, parent), m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      m_close(&closeAtOnce)
{
}

LoginController::LoginController(Container& container, QObject* parent) : LoginController(parent)
{
    setContainerObject(&container);
}

LoginController::~LoginController() = default;

// The old state's connection is dropped first, so a previous container's changes stop reaching
// this controller. stateChanged is emitted even for a null container, so QML rereads isLoading and
// errorText.
void LoginController::attach(Container* container)
{
    if (m_auth) {
        disconnect(&m_auth->state(), nullptr, this, nullptr);
    }
    m_auth = container ? &container->read(authStateProvider) : nullptr;
    m_dialogs = container ? &container->read(dialogOpenerProvider) : nullptr;
    m_steps = container ? &container->read(signInStepsProvider) : nullptr;
    if (m_auth) {
        connect(&m_auth->state(), &AsyncValueBase::changed, this, &LoginController::stateChanged);
    }
    emit stateChanged();
}

// False while no container is attached.
bool LoginController::isLoading() const
{
    return m_auth && m_auth->current().isLoading();
}

QString LoginController::errorText() const
{
    // Empty both without a container and when the state carries no error, so hasError is false in
    // both cases.
    return m_auth ? m_auth->current().error().value_or(QString()) : QString();
}

// Emits only on an actual change.
void LoginController::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        emit busyChanged();
    }
}

// The e-mail is validated as typed, but signIn trims it before sending. Because of ||, the
// password is not checked when the e-mail already fails.
bool LoginController::submit(const QString& email, const QString& password)
{
    // One request per attempt: Enter again while a sign-in runs does nothing.
    if (m_busy || !m_auth) {
        return false;
    }
    if (emailValidator()(email) || passwordValidator()(password)) {
        return false;
    }
    // Runs the coroutine unawaited, so submit returns true before the sign-in has finished.
    fireAndForget(signIn(email, password), QString::fromLatin1(kComponent));
    return true;
}

QCoro::Task<> LoginController::signIn(QString email, QString password)
{
    // Repeats submit's guard because tests await signIn directly.
    if (m_busy || !m_auth) {
        co_return;
    }
    // The controller may be destroyed during any wait, so self is checked after each one.
    QPointer<LoginController> self(this);
    // Taken before the wait, so the rest of the run uses the notifier and opener the login went
    // through, even if attach swaps the members meanwhile.
    AuthNotifier* auth = m_auth;
    DialogOpener* dialogs = m_dialogs;
    setBusy(true);
    auto login = auth->login(email.trimmed(), password);
    co_await login;
    if (!self) {
        co_return;
    }
    // A fresh read: the state may have changed while the call ran.
    const AuthState state = auth->current();
    // Example: authenticated, no organisation, three pending opens the picker. A single pending
    // organisation does not.
    const bool choiceOpen
        = state.isAuthenticated() && !state.organization() && state.pendingOrganizations() && state.pendingOrganizations()->size() >= 2;
    if (choiceOpen) {
        // The device check and the consent wizard wait for this choice: they
        // are asked under the organisation chosen.
        SignInSteps::Hold choosing = m_steps ? m_steps->hold(SignInSteps::Step::organizationChoice) : SignInSteps::Hold();
        // Cleared before the picker opens, whatever the picker's outcome.
        auth->clearPendingOrganizations();
        try {
            auto pick = OrgPickerModal::show(*dialogs);
            const std::optional<bool> picked = co_await pick;
            if (!self) {
                co_return;
            }
            // nullopt is logged as dismissed, true as chosen, false as closed.
            log::info(kComponent,
                !picked       ? QStringLiteral("Organisation picker dismissed")
                    : *picked ? QStringLiteral("Organisation chosen")
                              : QStringLiteral("Organisation picker closed"));
        } catch (const std::exception& error) {
            // A picker failure is only logged. The sign-in still finishes below, clearing busy.
            log::error(kComponent, QStringLiteral("Could not show the organisation picker: ") + QString::fromUtf8(error.what()));
            if (!self) {
                co_return;
            }
        }
    }
    // Reached after a plain login as well as after the picker.
    setBusy(false);
    emit signInFinished();
}

QUrl LoginController::forgotPasswordUrl()
{
    QString portal = endpoints::portalUrl();
    // Every trailing slash is removed, so a portal ending in "//" still joins "/forgot-password"
    // with a single slash.
    while (portal.endsWith(QLatin1Char('/'))) {
        portal.chop(1);
    }
    return QUrl(portal + QStringLiteral("/forgot-password"));
}

void LoginController::openForgotPassword()
{
    // With the opener set to an empty function, nothing happens.
    if (m_openUrl) {
        m_openUrl(forgotPasswordUrl());
    }
}

void LoginController::closeApplication()
{
    if (m_close) {
        m_close();
    }
}

} // namespace rododav
