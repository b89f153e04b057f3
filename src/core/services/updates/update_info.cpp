/*
 * Two offered updates are equal only when all seven manifest fields match, the optional size,
 * digest and signature included.
 */
#include "core/services/updates/update_info.h"

namespace rododav {

bool UpdateInfo::operator==(const UpdateInfo& other) const
{
    const Fields& a = m_fields;
    const Fields& b = other.m_fields;
    return a.version == b.version && a.downloadUrl == b.downloadUrl && a.mandatory == b.mandatory && a.sizeBytes == b.sizeBytes
        && a.installerKind == b.installerKind && a.sha256 == b.sha256 && a.signature == b.signature;
}

} // namespace rododav
