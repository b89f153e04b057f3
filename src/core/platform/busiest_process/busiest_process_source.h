#pragma once

#include "core/container/provider.h"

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
};

extern const Provider<BusiestProcessSource> busiestProcessSourceProvider;

} // namespace rododav
