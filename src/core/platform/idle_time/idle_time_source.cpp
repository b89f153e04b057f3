#include "core/platform/idle_time/idle_time_source.h"

#include "core/util/log.h"

namespace rododav {

namespace {

    class AbsentIdleTimeSource : public IdleTimeSource {
    public:
        std::optional<quint64> idleMilliseconds() override
        {
            if (!m_said) {
                m_said = true;
                log::warning("NativeIdleTime", QStringLiteral("No input idle-time backend on this platform; idle time reads as 0"));
            }
            return std::nullopt;
        }

    private:
        bool m_said = false;
    };

} // namespace

const Provider<IdleTimeSource> idleTimeSourceProvider { "idleTimeSourceProvider",
    [](Container&) -> std::unique_ptr<IdleTimeSource> { return std::make_unique<AbsentIdleTimeSource>(); } };

} // namespace rododav
