#pragma once

#include "core/container/container_controller.h"

#include <QtQml/qqmlregistration.h>

namespace rododav {

// The tab strip's two actions. There is no router yet: "Settings" raises
// settingsRouteRequestProvider, which whoever owns the routes answers by
// pushing "/settings"; "Switch Organization" opens the organisation picker
// (its result is not used).
class RododavHostController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit RododavHostController(QObject* parent = nullptr);

    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void switchOrganization();
};

} // namespace rododav
