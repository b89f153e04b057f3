#include "core/platform/busiest_process/busiest_process_source.h"

#include "core/util/log.h"

namespace rododav {

namespace {

    class AbsentBusiestProcessSource : public BusiestProcessSource {
    public:
        QCoro::Task<QString> busiestWindowedProcess() override
        {
            if (!m_said) {
                m_said = true;
                log::warning("FocusService", QStringLiteral("No process backend on this platform"));
            }
            co_return QString();
        }

    private:
        bool m_said = false;
    };

} // namespace

const Provider<BusiestProcessSource> busiestProcessSourceProvider { "busiestProcessSourceProvider",
    [](Container&) -> std::unique_ptr<BusiestProcessSource> { return std::make_unique<AbsentBusiestProcessSource>(); } };

} // namespace rododav
