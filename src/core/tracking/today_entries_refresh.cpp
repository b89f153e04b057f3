/*
 * Holds back a refresh of today's entries while the window is hidden and runs it once when the
 * window is shown again. Each identity scope gets one HeldRefresh, which watches the window-shown
 * cell: request() either refreshes at once or only sets a held flag, and the cell's change handler
 * runs the held refresh when the window becomes visible. The container pointer is a QPointer, so a
 * refresh is skipped once the container is gone.
 */
#include "core/tracking/today_entries_refresh.h"

#include "core/container/container.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/wiring/window_state.h"

#include <QPointer>

#include <utility>

namespace rododav {

namespace {

    // The refresh held while the window cannot be seen.
    class HeldRefresh : public QObject {
    public:
        explicit HeldRefresh(Container& container) : m_container(&container), m_shown(container.read(windowShownProvider))
        {
            connect(&m_shown, &StateCellBase::changed, this, [this] {
                // std::exchange clears the flag as it reads it, so three requests while hidden
                // give one refresh on showing, and showing again later gives none.
                if (m_shown.value() && std::exchange(m_held, false) && m_container) {
                    refreshDataSource(*m_container, todayEntriesProvider);
                }
            });
        }

        void request()
        {
            if (!m_shown.value()) {
                m_held = true;
            } else if (m_container) {
                refreshDataSource(*m_container, todayEntriesProvider);
            }
        }

    private:
        QPointer<Container> m_container;
        StateCell<bool>& m_shown;
        bool m_held = false;
    };

    // One per identity scope: a refresh held for one person never runs for the next.
    const Provider<HeldRefresh> heldTodayEntriesRefreshProvider { "heldTodayEntriesRefreshProvider",
        [](Container& c) { return std::make_unique<HeldRefresh>(c); }, ProviderScope::identity };

} // namespace

void refreshTodayEntriesWhenShown(Container& container)
{
    // The provider builds the holder on its first read in this scope; later calls reuse it and its
    // held flag.
    container.read(heldTodayEntriesRefreshProvider).request();
}

} // namespace rododav
