/*
 * Turns an updater state into its enumerator name through Qt's meta-enum data.
 */
#include "core/services/updates/update_state.h"

#include <QMetaEnum>

namespace rododav::updates {

QString updateStateName(UpdateState state)
{
    return QString::fromLatin1(QMetaEnum::fromType<UpdateState>().valueToKey(int(state)));
}

} // namespace rododav::updates
