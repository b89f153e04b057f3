#pragma once

#include "core/container/provider.h"
#include "core/platform/facility/facility_status.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace rododav {

// Names the process with a window of its own that has used the most
// processor time so far (focus mode's "what is the user doing").
class BusiestProcessSource {
public:
    virtual ~BusiestProcessSource() = default;
    // The process name as the system gives it (callers lower-case it); empty
    // when no windowed process was found. Throws when the reading failed.
    virtual QCoro::Task<QString> busiestWindowedProcess() = 0;
    virtual QCoro::Task<> check() { co_return; }

    // Whether the windowed processes can be known in this session.
    FacilityStatus& status() { return m_status; }

private:
    FacilityStatus m_status;
};

// A source that finds no process, for a session whose desktop does not
// tell; its status says why.
std::unique_ptr<BusiestProcessSource> unavailableBusiestProcessSource(const QString& reason, const QString& hint = {});

extern const Provider<BusiestProcessSource> busiestProcessSourceProvider;

} // namespace rododav
