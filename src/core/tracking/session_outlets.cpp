/*
 * Provides one shared SessionOutlets that ignores everything it is told.
 */
#include "core/tracking/session_outlets.h"

namespace rododav {

SessionOutlets& SessionOutlets::none()
{
    // projectNameFor knows no project and recordSession completes at once.
    struct None : SessionOutlets {
        void showInTray(TrayState, std::optional<QString>, std::optional<QString>, std::function<QString()>) override { }
        void refreshTodayEntries() override { }
        void refreshActiveEntry() override { }
        void entryChanged(const QString&) override { }
        std::optional<QString> projectNameFor(const QString&) const override { return std::nullopt; }
        QCoro::Task<> recordSession(double) override { co_return; }
    };
    // A function-local static, so every caller gets the same object for the life of the program.
    static None none;
    return none;
}

} // namespace rododav
