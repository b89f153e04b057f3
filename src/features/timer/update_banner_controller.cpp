/*
 * Turns the auto-update service's state into what the update banner shows. viewFor is a pure
 * mapping from state, offered update, progress and last error to an UpdateBannerView. The
 * controller connects four service signals to recompute, which emits viewChanged only when the new
 * view differs from the held one. Each button handler first recomputes, so it acts on the
 * service's current state, and then starts the service call without awaiting it.
 */
#include "features/timer/update_banner_controller.h"

#include "core/container/container.h"
#include "core/services/updates/auto_update_service.h"
#include "core/util/fire_and_forget.h"

#include <algorithm>

namespace rododav {

namespace update_banner {
    QString _statusText(UpdateState state, const QString& version, const QString& lastError)
    {
        switch (state) {
        case UpdateState::available:
            return QStringLiteral("Update v") + version + QStringLiteral(" available");
        case UpdateState::downloading:
            return QStringLiteral("Downloading update...");
        case UpdateState::error:
            // Falls back to a plain text when there is no message, though viewFor keeps an error
            // without a message hidden.
            return lastError.isEmpty() ? QStringLiteral("Update check failed") : QStringLiteral("Update check failed: ") + lastError;
        case UpdateState::signatureFailed:
            return QStringLiteral("Update integrity check failed. Install cancelled.");
        default:
            return QString();
        }
    }

    UpdateBannerView viewFor(UpdateState state, const std::optional<UpdateInfo>& offered, double progress, const QString& lastError)
    {
        UpdateBannerView view;
        // Any state not named here gives a hidden banner, and so does an error without a message.
        view.visible = state == UpdateState::available || state == UpdateState::downloading || state == UpdateState::signatureFailed
            || (state == UpdateState::error && !lastError.isEmpty());
        if (!view.visible) {
            return view;
        }
        view.alert = state == UpdateState::error || state == UpdateState::signatureFailed;
        // The alert icon wins over downloading and download.
        view.icon = view.alert                  ? QStringLiteral("error")
            : state == UpdateState::downloading ? QStringLiteral("downloading")
                                                : QStringLiteral("download");
        view.text = _statusText(state, offered ? offered->version() : QString(), lastError);
        // Later is hidden only for an offered update that is mandatory; with no offered update it
        // still shows.
        view.showLater = state == UpdateState::available && !(offered && offered->mandatory());
        view.showUpdateNow = state == UpdateState::available;
        view.showRetry = state == UpdateState::error;
        view.showDismiss = state == UpdateState::signatureFailed;
        view.showProgress = state == UpdateState::downloading;
        if (view.showProgress) {
            // A progress of 0 means nothing is known yet and gives an indeterminate bar; the value
            // is clamped, so 1.3 shows as 1.0.
            view.progressDeterminate = progress > 0;
            view.progress = std::clamp(progress, 0.0, 1.0);
        }
        return view;
    }
} // namespace update_banner

UpdateBannerController::UpdateBannerController(QObject* parent) : ContainerController(ContainerRule::keepsTheFirst, parent)
{
}

UpdateBannerController::UpdateBannerController(AutoUpdateService& updates, QObject* parent) : UpdateBannerController(parent)
{
    attach(updates);
}

void UpdateBannerController::attach(Container* container)
{
    attach(container->read(autoUpdateProvider));
}

void UpdateBannerController::attach(AutoUpdateService& updates)
{
    m_updates = &updates;
    // Any of the four changes triggers a recompute; the recompute after the loop makes the view
    // match the service right away.
    for (auto signal : { &AutoUpdateService::stateChanged, &AutoUpdateService::progressChanged, &AutoUpdateService::lastErrorChanged,
             &AutoUpdateService::availableUpdateChanged }) {
        connect(&updates, signal, this, &UpdateBannerController::recompute);
    }
    recompute();
}

void UpdateBannerController::recompute()
{
    // Before attach there is nothing to read, and the view stays the default hidden one.
    if (!m_updates) {
        return;
    }
    UpdateBannerView next
        = update_banner::viewFor(m_updates->state(), m_updates->availableUpdate(), m_updates->progress(), m_updates->lastError());
    // The defaulted equality keeps viewChanged from firing when nothing the banner shows changed.
    if (next == m_view) {
        return;
    }
    m_view = std::move(next);
    emit viewChanged();
}

void UpdateBannerController::later()
{
    recompute();
    // m_updates is a QPointer, so it is null once the service is gone.
    if (m_updates && m_view.showLater) {
        fireAndForget(m_updates->dismissCurrent(), QStringLiteral("UpdateBanner"));
    }
}

void UpdateBannerController::updateNow()
{
    recompute();
    if (m_updates && m_view.showUpdateNow) {
        fireAndForget(m_updates->downloadAndInstall(), QStringLiteral("UpdateBanner"));
    }
}

void UpdateBannerController::retry()
{
    recompute();
    if (m_updates && m_view.showRetry) {
        // The coroutine holds its own copy of the pointer in its frame, so it does not refer to
        // the controller after retry returns.
        auto check = [](QPointer<AutoUpdateService> updates) -> QCoro::Task<> {
            auto task = updates->checkForUpdate(false);
            co_await std::move(task);
        };
        fireAndForget(check(m_updates), QStringLiteral("UpdateBanner"));
    }
}

void UpdateBannerController::dismiss()
{
    recompute();
    // Only shown for signatureFailed, so a dismiss in any other state does nothing.
    if (m_updates && m_view.showDismiss) {
        fireAndForget(m_updates->dismissCurrent(), QStringLiteral("UpdateBanner"));
    }
}

} // namespace rododav
