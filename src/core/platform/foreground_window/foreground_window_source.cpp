#include "core/platform/foreground_window/foreground_window_source.h"

namespace rododav {

namespace {

    class UnavailableForegroundWindowSource : public ForegroundWindowSource {
    public:
        UnavailableForegroundWindowSource(const QString& reason, const QString& hint) { status().setNotAvailable(reason, hint); }
        QCoro::Task<std::optional<ForegroundWindow>> foregroundWindow() override { co_return std::nullopt; }
    };

} // namespace

std::unique_ptr<ForegroundWindowSource> unavailableForegroundWindowSource(const QString& reason, const QString& hint)
{
    return std::make_unique<UnavailableForegroundWindowSource>(reason, hint);
}

const Provider<ForegroundWindowSource> foregroundWindowSourceProvider { "foregroundWindowSourceProvider",
    [](Container&) { return unavailableForegroundWindowSource(QStringLiteral("this build has no window backend for this platform")); } };

} // namespace rododav
