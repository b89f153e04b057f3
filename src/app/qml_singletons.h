#pragma once

// The one place where the container's shared objects become QML singletons.
// Each wrapper names a C++ type owned by the container and hands QML the
// container's instance (C++ ownership), so C++ and QML share one object.
// startApp (and GUI tests) call QmlSingletons::setContainer before loading QML.

#include "app/app_quitter.h"
#include "app/qml_validators.h"
#include "app/root_app.h"
#include "app/window_state_bridge.h"
#include "core/container/container.h"
#include "core/platform/color_scheme/color_scheme_source.h"
#include "core/platform/tray/tray_host.h"
#include "core/router/app_router.h"
#include "core/services/consent/consent_service.h"
#include "core/settings/settings_notifier.h"
#include "core/toasts/toast_notifier.h"
#include "features/shell/dialog_host.h"
#include "features/shell/window_control.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace rododav {

namespace QmlSingletons {
    void setContainer(Container* container);
    Container& container(); // aborts with a clear message when none was set
} // namespace QmlSingletons

template <class T> T* containerSingleton(const Provider<T>& provider)
{
    T* object = &QmlSingletons::container().read(provider);
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

struct SettingsSingleton {
    Q_GADGET
    QML_FOREIGN(rododav::SettingsNotifier)
    QML_NAMED_ELEMENT(Settings)
    QML_SINGLETON
public:
    static SettingsNotifier* create(QQmlEngine*, QJSEngine*) { return containerSingleton(settingsProvider); }
};

struct ToastsSingleton {
    Q_GADGET
    QML_FOREIGN(rododav::ToastNotifier)
    QML_NAMED_ELEMENT(Toasts)
    QML_SINGLETON
public:
    static ToastNotifier* create(QQmlEngine*, QJSEngine*) { return containerSingleton(toastProvider); }
};

struct ConsentSingleton {
    Q_GADGET
    QML_FOREIGN(rododav::ConsentService)
    QML_NAMED_ELEMENT(Consent)
    QML_SINGLETON
public:
    static ConsentService* create(QQmlEngine*, QJSEngine*) { return containerSingleton(consentServiceProvider); }
};

struct WindowStateSingleton {
    Q_GADGET
    QML_FOREIGN(rododav::WindowStateBridge)
    QML_NAMED_ELEMENT(WindowState)
    QML_SINGLETON
public:
    static WindowStateBridge* create(QQmlEngine*, QJSEngine*) { return containerSingleton(windowStateBridgeProvider); }
};

struct AppSingleton {
    Q_GADGET
    QML_FOREIGN(rododav::AppQuitter)
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
public:
    static AppQuitter* create(QQmlEngine*, QJSEngine*) { return containerSingleton(appQuitterProvider); }
};

struct SystemColorSchemeSingleton {
    Q_GADGET
    QML_FOREIGN(rododav::ColorSchemeSource)
    QML_NAMED_ELEMENT(SystemColorScheme)
    QML_SINGLETON
public:
    static ColorSchemeSource* create(QQmlEngine*, QJSEngine*) { return containerSingleton(colorSchemeSourceProvider); }
};

// Whether a tray host is there to bring a hidden window back.
struct TrayHostSingleton {
    Q_GADGET
    QML_FOREIGN(rododav::TrayHost)
    QML_NAMED_ELEMENT(TrayHost)
    QML_SINGLETON
public:
    static TrayHost* create(QQmlEngine*, QJSEngine*) { return containerSingleton(trayHostProvider); }
};

// The container itself, for the views' controllers, which take it as their
// `container` property and read what they need from it.
struct ContainerSingleton {
    Q_GADGET
    QML_FOREIGN(rododav::Container)
    QML_NAMED_ELEMENT(AppContainer)
    QML_SINGLETON
public:
    static Container* create(QQmlEngine*, QJSEngine*)
    {
        Container* container = &QmlSingletons::container();
        QJSEngine::setObjectOwnership(container, QJSEngine::CppOwnership);
        return container;
    }
};

struct RouterSingleton {
    Q_GADGET
    QML_FOREIGN(rododav::AppRouter)
    QML_NAMED_ELEMENT(Router)
    QML_SINGLETON
public:
    static AppRouter* create(QQmlEngine*, QJSEngine*) { return containerSingleton(routerProvider); }
};

struct DialogHostSingleton {
    Q_GADGET
    QML_FOREIGN(rododav::DialogHost)
    QML_NAMED_ELEMENT(DialogHost)
    QML_SINGLETON
public:
    static DialogHost* create(QQmlEngine*, QJSEngine*) { return containerSingleton(dialogHostProvider); }
};

struct AppWindowSingleton {
    Q_GADGET
    QML_FOREIGN(rododav::WindowControl)
    QML_NAMED_ELEMENT(AppWindow)
    QML_SINGLETON
public:
    static WindowControl* create(QQmlEngine*, QJSEngine*) { return containerSingleton(windowControlProvider); }
};

struct RootAppSingleton {
    Q_GADGET
    QML_FOREIGN(rododav::TalvoRododavApp)
    QML_NAMED_ELEMENT(RootApp)
    QML_SINGLETON
public:
    static TalvoRododavApp* create(QQmlEngine*, QJSEngine*) { return containerSingleton(rootAppProvider); }
};

// Stateless: one per engine, owned by the engine.
struct ValidatorsSingleton {
    Q_GADGET
    QML_FOREIGN(rododav::QmlValidators)
    QML_NAMED_ELEMENT(AppValidators)
    QML_SINGLETON
public:
    static QmlValidators* create(QQmlEngine*, QJSEngine*) { return new QmlValidators; }
};

} // namespace rododav
