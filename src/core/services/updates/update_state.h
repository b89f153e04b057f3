#pragma once

#include <QObject>
#include <QString>

namespace rododav {

namespace updates {
    Q_NAMESPACE

    // The updater's published state, in this order.
    enum class UpdateState { idle, checking, available, downloading, ready, error, signatureFailed };
    Q_ENUM_NS(UpdateState)

    // "idle", "checking", ... (for logs and tests).
    QString updateStateName(UpdateState state);
} // namespace updates

using updates::UpdateState;

} // namespace rododav
