#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace rododav {

class Container;

// The tab strip's two actions. There is no router yet: "Settings" raises
// settingsRouteRequestProvider, which whoever owns the routes answers by
// pushing "/settings"; "Switch Organization" opens the organisation picker
// (its result is not used).
class RododavHostController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* container READ containerObject WRITE setContainerObject NOTIFY containerChanged)

public:
    explicit RododavHostController(QObject* parent = nullptr);

    QObject* containerObject() const;
    void setContainerObject(QObject* container);

    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void switchOrganization();

signals:
    void containerChanged();

private:
    QPointer<Container> m_container;
};

} // namespace rododav
