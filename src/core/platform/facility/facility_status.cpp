#include "core/platform/facility/facility_status.h"

namespace rododav {

FacilityStatus::FacilityStatus(QString uncheckedNote, QObject* parent) : QObject(parent), m_reason(std::move(uncheckedNote))
{
}

void FacilityStatus::setWorking(const QString& source)
{
    set(FacilityState::Working, source, {}, {});
}

void FacilityStatus::setNotAvailable(const QString& reason, const QString& hint)
{
    set(FacilityState::NotAvailable, {}, reason, hint);
}

void FacilityStatus::setUnchecked(const QString& note)
{
    set(FacilityState::Unchecked, {}, note, {});
}

void FacilityStatus::set(FacilityState state, const QString& source, const QString& reason, const QString& hint)
{
    if (state == m_state && source == m_source && reason == m_reason && hint == m_hint) {
        return;
    }
    m_state = state;
    m_source = source;
    m_reason = reason;
    m_hint = hint;
    emit changed();
}

} // namespace rododav
