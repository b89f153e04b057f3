#pragma once

#include "core/container/provider.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>

namespace rododav {

// The way from C++ to the window's dialog host. The host instantiates a QML
// dialog component on the window overlay with the given initial properties;
// the component declares `signal resolved(var result)` and emits it exactly
// once; the host completes the open() with that result (an invalid QVariant
// for a dialog dismissed without one) and destroys the dialog.
//
// The root view installs its host with setHandler(); until then open()
// shows nothing and completes at once with an invalid QVariant.
class DialogOpener : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<QCoro::Task<QVariant>(QUrl component, QVariantMap properties)>;

    using QObject::QObject;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    bool hasHandler() const { return static_cast<bool>(m_handler); }

    QCoro::Task<QVariant> open(QUrl component, QVariantMap properties = {});

private:
    Handler m_handler;
};

extern const Provider<DialogOpener> dialogOpenerProvider;

// Whether a dialog answered exactly true: a confirmation counts only as the
// boolean true, never as a string, a number, a map or no answer at all.
bool isExactlyTrue(const QVariant& answer);

} // namespace rododav
