#pragma once

#include "core/signin/auth_state.h"
#include "core/signin/sign_in_steps.h"
#include "features/palette/palette_action.h"
#include "features/shell/mini_mode_toggle.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>

namespace rododav {

class AppRouter;
class Container;
class DialogHost;
class WindowControl;

// True when `next` holds a signed-in user (with an id) and `prev` held none
// (no value, loading or failed without data, or signed out).
bool isNewlySignedIn(const std::optional<AuthState>& prev, const std::optional<AuthState>& next);

// The device trust answer of the server decides: store the trust, stop, or ask
// for the e-mailed code. Fallback answers of the API (no device trust on the
// server, an answer that is not a JSON object) let the user in but store
// nothing, so the check runs again at the next sign-in.
enum class DeviceCheckVerdict { storeTrust, stop, askForCode };
DeviceCheckVerdict deviceCheckVerdict(const QJsonObject& pingAnswer);

// The root view's application-wide reactions (the view is Main.qml): the
// window's resize, focus and close events, the close confirmation, the
// mini-mode toggle, the six shortcut handlers, the palette actions, and the
// new-device check on each transition to newly signed in.
class TalvoRododavApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool mounted READ mounted NOTIFY mountedChanged)

public:
    // What the root view uses besides the container; empty members take the
    // container's (the dialog host, quitApp, the pomodoro and focus services).
    struct Hooks {
        std::function<QCoro::Task<QVariant>(QUrl url, QVariantMap properties)> showDialog;
        std::function<bool()> hasNavigator;
        std::function<void()> quitApp;
        std::function<void()> togglePomodoro;
        std::function<void()> toggleFocus;
    };

    static QUrl trackingCloseDialogUrl();
    static QUrl quitDialogUrl();

    TalvoRododavApp(Container& container, WindowControl& window, Hooks hooks = {}, QObject* parent = nullptr);
    ~TalvoRododavApp() override;

    bool mounted() const { return m_mounted; }
    // Shows the root view (the router at its first location) and starts
    // listening to the sign-in state.
    void mount();

    // Window listener.
    void onWindowResize();
    void onWindowFocus();
    void onWindowClose();
    QCoro::Task<> closeFlow();

    Q_INVOKABLE void toggleMiniMode();

    // The six shortcut handlers.
    Q_INVOKABLE void onPalette();
    Q_INVOKABLE void onMiniMode() { toggleMiniMode(); }
    Q_INVOKABLE void onToggleTimer();
    Q_INVOKABLE void onShowWindow();
    Q_INVOKABLE void onTogglePomodoro();
    Q_INVOKABLE void onToggleFocus();

    QList<PaletteAction> _buildPaletteActions();
    QCoro::Task<> openPalette();

    QCoro::Task<> _ensureDeviceTrusted(QString userId);

signals:
    void mountedChanged();

private:
    void onAuthChanged();
    void onTrayHostChanged();
    // The new-device check of one sign-in, held open as a sign-in step from
    // the moment the sign-in is noticed: it asks once the organisation is
    // chosen, and the consent wizard waits for its answer.
    QCoro::Task<> checkDeviceOfSignIn(SignInSteps::Hold checking);
    void quit();
    QCoro::Task<QVariant> showDialog(QUrl url, QVariantMap properties);
    bool hasNavigator() const;

    Container& m_container;
    QPointer<WindowControl> m_window;
    Hooks m_hooks;
    AppRouter& m_router;
    bool m_mounted = false;
    std::optional<AuthState> m_lastAuth;
};

} // namespace rododav
