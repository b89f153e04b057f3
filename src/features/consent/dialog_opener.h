#pragma once

#include "core/container/provider.h"

#include <QCoroTask>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>

namespace rododav {

// How the consent dialogs reach the screen: the window's dialog host creates
// the QML component at `url` with `properties` on the window's overlay and
// gives the value of its `resolved(var result)` signal, or an empty QVariant
// when the dialog went away unanswered. It resolves every dialog exactly once.
// Without a host the dialog is not shown and the answer is empty (logged).
class DialogOpener {
public:
    using Open = std::function<QCoro::Task<QVariant>(QUrl url, QVariantMap properties)>;

    explicit DialogOpener(Open open = {});

    QCoro::Task<QVariant> open(QUrl url, QVariantMap properties);

private:
    Open m_open;
};

// Connected to the window's dialog host where the window is built.
extern const Provider<DialogOpener> dialogOpenerProvider;

} // namespace rododav
