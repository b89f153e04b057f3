#include "core/platform/foreground_window/foreground_window_source.h"

#include "core/util/log.h"

namespace rododav {

namespace {

    class AbsentForegroundWindowSource : public ForegroundWindowSource {
    public:
        QCoro::Task<std::optional<ForegroundWindow>> foregroundWindow() override
        {
            if (!m_said) {
                m_said = true;
                log::warning("ActivityService", QStringLiteral("No foreground-window backend on this platform"));
            }
            co_return std::nullopt;
        }

    private:
        bool m_said = false;
    };

} // namespace

const Provider<ForegroundWindowSource> foregroundWindowSourceProvider { "foregroundWindowSourceProvider",
    [](Container&) -> std::unique_ptr<ForegroundWindowSource> { return std::make_unique<AbsentForegroundWindowSource>(); } };

} // namespace rododav
