#include "core/platform/notifications/desktop_notifier.h"

#include "core/util/log.h"

namespace rododav {

namespace {

    class AbsentDesktopNotifier : public DesktopNotifier {
    public:
        void show(const QString&, const QString&, bool) override
        {
            if (!m_said) {
                m_said = true;
                log::warning("Notifications", QStringLiteral("No notification backend on this platform"));
            }
        }

    private:
        bool m_said = false;
    };

} // namespace

const Provider<DesktopNotifier> desktopNotifierProvider { "desktopNotifierProvider",
    [](Container&) -> std::unique_ptr<DesktopNotifier> { return std::make_unique<AbsentDesktopNotifier>(); } };

} // namespace rododav
