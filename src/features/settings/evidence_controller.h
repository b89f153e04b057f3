#pragma once

#include "core/container/container_controller.h"

#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace rododav {

class EvidenceFacilities;

// The settings page's list of the desktop's sources of evidence, each with
// its state in plain words, following every change. Opening the page asks
// the desktop once more, so a newly enabled interface shows.
class EvidenceController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT
    // Each entry: name, text ("Idle detection: working"), state ("working",
    // "unavailable" or "unchecked") and hint (where to look; may be empty).
    Q_PROPERTY(QVariantList facilities READ facilities NOTIFY facilitiesChanged)

public:
    explicit EvidenceController(QObject* parent = nullptr);
    // Tests: the list of `facilities`, without a container.
    explicit EvidenceController(EvidenceFacilities& facilities, QObject* parent = nullptr);

    QVariantList facilities() const;

signals:
    void facilitiesChanged();

private:
    void attach(Container* container) override;
    void follow(EvidenceFacilities* facilities);

    QPointer<EvidenceFacilities> m_facilities;
    QMetaObject::Connection m_subscription;
};

} // namespace rododav
