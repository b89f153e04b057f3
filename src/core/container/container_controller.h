#pragma once

#include "core/container/container_link.h"

#include <QObject>

#include <functional>

namespace rododav {

// A controller that QML gives the app's container (`container:
// AppContainer`): the property, its change signal (only when the container
// held really changes) and the rule of which containers it takes. The
// controller reads its providers and connects to them in attach(); a
// controller made in C++ with its container calls setContainerObject().
class ContainerController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* container READ containerObject WRITE setContainerObject NOTIFY containerChanged)

public:
    QObject* containerObject() const;
    void setContainerObject(QObject* object);
    Container* container() const { return m_link.container(); }
    // A binding that ends with the container held now (see ContainerLink).
    void bindToHeld(const std::function<QMetaObject::Connection(Container&)>& connect) { m_link.bindToHeld(connect); }

signals:
    void containerChanged();

protected:
    explicit ContainerController(ContainerRule rule, QObject* parent = nullptr);

    // The container now held, before containerChanged; nullptr (only under
    // ContainerRule::followsEveryChange) lets go of everything read from the
    // previous one. Nothing here: a controller that reads the container
    // only when asked has nothing to attach.
    virtual void attach(Container* container) { Q_UNUSED(container); }

private:
    ContainerLink m_link;
};

} // namespace rododav
