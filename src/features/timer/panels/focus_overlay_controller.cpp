/*
 * Exposes the focus service's state to the focus overlay as ready-made texts and colours, and
 * decides when the overlay may take keyboard focus. Every getter reads state() afresh, so the one
 * stateChanged signal, forwarded from the service's changed signal, covers them all. The
 * focus_view functions format the elapsed time, the on-task share and the task name.
 */
#include "features/timer/panels/focus_overlay_controller.h"

#include "core/container/container.h"
#include "core/services/focus/focus_service.h"
#include "features/timer/panels/panel_palette.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace rododav {

namespace focus_view {
    QString _formatElapsed(std::chrono::milliseconds elapsed)
    {
        // Negative durations show as 00:00.
        const qint64 total = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
        const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
        const qint64 hours = total / 3600;
        const QString minutesSeconds = two((total / 60) % 60) + QLatin1Char(':') + two(total % 60);
        // Hours appear only from one hour on: 3725 seconds gives "01:02:05", 65 seconds gives
        // "01:05".
        return hours > 0 ? two(hours) + QLatin1Char(':') + minutesSeconds : minutesSeconds;
    }

    int onTaskPercent(std::chrono::milliseconds elapsed, const QList<FocusAppUsage>& distracting)
    {
        using std::chrono::seconds;
        const qint64 e = std::chrono::duration_cast<seconds>(elapsed).count();
        // Under one second there is nothing to share, and the division below needs a non-zero
        // total.
        if (e < 1) {
            return 0;
        }
        qint64 d = 0;
        for (const FocusAppUsage& app : distracting) {
            d += std::chrono::duration_cast<seconds>(app.duration).count();
        }
        // 600 seconds elapsed with 90 distracting gives 85; distracting time above the elapsed
        // time clamps to 0.
        const double percent = std::clamp(static_cast<double>(e - d) / static_cast<double>(e) * 100.0, 0.0, 100.0);
        return static_cast<int>(std::lround(percent));
    }

    QString taskText(const std::optional<QString>& taskName)
    {
        // A name of only spaces counts as none; any other name is returned untrimmed.
        return taskName && !taskName->trimmed().isEmpty() ? *taskName : QStringLiteral("Deep work");
    }
} // namespace focus_view

FocusOverlayController::FocusOverlayController(QObject* parent) : ContainerController(ContainerRule::keepsTheFirst, parent)
{
}

FocusOverlayController::FocusOverlayController(FocusService& focus, QObject* parent) : FocusOverlayController(parent)
{
    attach(focus);
}

void FocusOverlayController::attach(Container* container)
{
    attach(container->read(focusServiceProvider));
}

void FocusOverlayController::attach(FocusService& focus)
{
    m_focus = &focus;
    connect(&focus, &FocusService::changed, this, &FocusOverlayController::stateChanged);
    // Emitted at once so bindings read the service's current state instead of the default one.
    emit stateChanged();
}

const FocusState& FocusOverlayController::state() const
{
    // Before attach every getter reads this default-constructed state.
    static const FocusState none;
    return m_focus ? m_focus->state() : none;
}

bool FocusOverlayController::active() const
{
    return state().isActive;
}

bool FocusOverlayController::paused() const
{
    return state().isPaused;
}

QString FocusOverlayController::headline() const
{
    return state().isPaused ? QStringLiteral("FOCUS \u00B7 PAUSED") : QStringLiteral("FOCUS MODE");
}

QString FocusOverlayController::taskText() const
{
    return focus_view::taskText(state().taskName);
}

QString FocusOverlayController::elapsedText() const
{
    return focus_view::_formatElapsed(state().elapsed);
}

QString FocusOverlayController::targetText() const
{
    return QStringLiteral("of %1 min").arg(state().targetMinutes);
}

bool FocusOverlayController::showOnTask() const
{
    // Matches onTaskPercent, which gives 0 below one second.
    return state().elapsed >= std::chrono::seconds(1);
}

QString FocusOverlayController::onTaskText() const
{
    return QString::number(focus_view::onTaskPercent(state().elapsed, state().distractingApps)) + QStringLiteral("% on task");
}

QColor FocusOverlayController::color() const
{
    return state().isPaused ? panel_palette::warning() : panel_palette::accent();
}

void FocusOverlayController::exit()
{
    // With no service attached there is nothing to stop.
    if (m_focus) {
        m_focus->stop();
    }
}

bool FocusOverlayController::mayTakeFocus(QQuickItem* node, QQuickItem* popupLayer) const
{
    // No focus is taken when the node is missing, is in no window or already has active focus, or
    // when no focus session is active.
    if (!node || !node->window() || node->hasActiveFocus() || !active()) {
        return false;
    }
    if (!popupLayer) {
        return true;
    }
    const QQuickItem* focused = node->window()->activeFocusItem();
    // An active focus item inside popupLayer stays where it is.
    if (focused && (focused == popupLayer || popupLayer->isAncestorOf(focused))) {
        return false;
    }
    const auto shown = popupLayer->childItems();
    // Any visible child of popupLayer also blocks taking focus.
    return std::none_of(shown.cbegin(), shown.cend(), [](const QQuickItem* item) { return item->isVisible(); });
}

} // namespace rododav
