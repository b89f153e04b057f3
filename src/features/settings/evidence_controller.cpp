/*
 * Gives QML the evidence facilities as a list of plain maps and re-reads that list each time the
 * followed facilities object reports a change. attach, or the test constructor, chooses the object
 * through follow. follow replaces the previous subscription, starts a background check of every
 * facility and tells QML to read the list again.
 */
#include "features/settings/evidence_controller.h"

#include "core/container/container.h"
#include "core/services/evidence/evidence_facilities.h"
#include "core/util/fire_and_forget.h"

namespace rododav {

EvidenceController::EvidenceController(QObject* parent) : ContainerController(ContainerRule::ignoresNone, parent)
{
}

EvidenceController::EvidenceController(EvidenceFacilities& facilities, QObject* parent) : EvidenceController(parent)
{
    follow(&facilities);
}

void EvidenceController::attach(Container* container)
{
    follow(container ? &container->read(evidenceFacilitiesProvider) : nullptr);
}

void EvidenceController::follow(EvidenceFacilities* facilities)
{
    QObject::disconnect(m_subscription);
    m_facilities = facilities;
    if (facilities) {
        m_subscription = connect(facilities, &EvidenceFacilities::changed, this, &EvidenceController::facilitiesChanged);
        // The check runs in the background, and its results arrive later through the changed
        // signal.
        fireAndForget(facilities->checkAll(), QStringLiteral("Evidence"));
    }
    emit facilitiesChanged();
}

QVariantList EvidenceController::facilities() const
{
    QVariantList list;
    // The list is empty when nothing is followed or the followed object has been destroyed, since
    // the QPointer then reads null.
    if (!m_facilities) {
        return list;
    }
    for (const EvidenceFacilities::Entry& entry : m_facilities->entries()) {
        // Entries without a status are left out of the list entirely.
        if (!entry.status) {
            continue;
        }
        // Anything that is neither working nor unavailable stays unchecked.
        QString state = QStringLiteral("unchecked");
        if (entry.status->isWorking()) {
            state = QStringLiteral("working");
        } else if (entry.status->isNotAvailable()) {
            state = QStringLiteral("unavailable");
        }
        list.append(QVariantMap { { QStringLiteral("name"), entry.name },
            { QStringLiteral("text"), entry.name + QStringLiteral(": ") + EvidenceFacilities::stateText(*entry.status) },
            { QStringLiteral("state"), state }, { QStringLiteral("hint"), entry.status->hint() } });
    }
    return list;
}

} // namespace rododav
