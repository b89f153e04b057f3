#include "core/platform/busiest_process/busiest_process_source.h"

namespace rododav {

namespace {

    class UnavailableBusiestProcessSource : public BusiestProcessSource {
    public:
        UnavailableBusiestProcessSource(const QString& reason, const QString& hint) { status().setNotAvailable(reason, hint); }
        QCoro::Task<QString> busiestWindowedProcess() override { co_return QString(); }
    };

} // namespace

std::unique_ptr<BusiestProcessSource> unavailableBusiestProcessSource(const QString& reason, const QString& hint)
{
    return std::make_unique<UnavailableBusiestProcessSource>(reason, hint);
}

const Provider<BusiestProcessSource> busiestProcessSourceProvider { "busiestProcessSourceProvider",
    [](Container&) { return unavailableBusiestProcessSource(QStringLiteral("this build has no process backend for this platform")); } };

} // namespace rododav
