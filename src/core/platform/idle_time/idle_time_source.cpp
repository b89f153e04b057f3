#include "core/platform/idle_time/idle_time_source.h"

namespace rododav {

namespace {

    class UnavailableIdleTimeSource : public IdleTimeSource {
    public:
        UnavailableIdleTimeSource(const QString& reason, const QString& hint)
        {
            status().setNotAvailable(reason, hint);
            inputCountStatus().setNotAvailable(reason, hint);
        }
        std::optional<quint64> idleMilliseconds() override { return std::nullopt; }
    };

} // namespace

std::unique_ptr<IdleTimeSource> unavailableIdleTimeSource(const QString& reason, const QString& hint)
{
    return std::make_unique<UnavailableIdleTimeSource>(reason, hint);
}

const Provider<IdleTimeSource> idleTimeSourceProvider { "idleTimeSourceProvider",
    [](Container&) { return unavailableIdleTimeSource(QStringLiteral("this build has no idle-time backend for this platform")); } };

} // namespace rododav
