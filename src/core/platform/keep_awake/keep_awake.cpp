#include "core/platform/keep_awake/keep_awake.h"

#include <stdexcept>

namespace rododav {

namespace {

    class AbsentKeepAwake : public KeepAwake {
    public:
        AbsentKeepAwake() { status().setNotAvailable(QStringLiteral("this build has no keep-awake backend for this platform")); }
        QCoro::Task<> preventSleep() override
        {
            throw std::runtime_error("no keep-awake backend on this platform");
            co_return;
        }
        QCoro::Task<> allowSleep() override { co_return; }
    };

} // namespace

const Provider<KeepAwake> keepAwakeProvider { "keepAwakeProvider",
    [](Container&) -> std::unique_ptr<KeepAwake> { return std::make_unique<AbsentKeepAwake>(); } };

} // namespace rododav
