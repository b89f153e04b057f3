/*
 * Builds the quick actions bar's list of button maps and dispatches presses by their key. The
 * focus highlight comes from the container's FocusService. Its changed signal, like the two flags
 * QML sets, republishes the whole list through buttonsChanged. The session is kept only so that
 * turning focus mode on can also start tracking. attach can run again with another container, so
 * it drops the previous service's connection before making a new one.
 */
#include "features/timer/panels/quick_actions_bar_controller.h"

#include "core/container/container.h"
#include "core/services/focus/focus_service.h"
#include "core/tracking/tracking_session.h"
#include "core/util/fire_and_forget.h"

#include <QVariantMap>

namespace rododav {

namespace {
    constexpr auto kComponent = "QuickActions";

    QVariantMap button(const char* key, const char* caption, const char* tooltip, const char* icon, bool highlighted = false)
    {
        // Each button is a map with the five keys that QML reads: key, caption, tooltip, icon and
        // highlighted.
        return { { QStringLiteral("key"), QString::fromLatin1(key) }, { QStringLiteral("caption"), QString::fromLatin1(caption) },
            { QStringLiteral("tooltip"), QString::fromLatin1(tooltip) }, { QStringLiteral("icon"), QString::fromLatin1(icon) },
            { QStringLiteral("highlighted"), highlighted } };
    }
} // namespace

QuickActionsBarController::QuickActionsBarController(QObject* parent) : ContainerController(ContainerRule::followsEveryChange, parent)
{
}

QuickActionsBarController::QuickActionsBarController(Container& container, QObject* parent) : QuickActionsBarController(parent)
{
    setContainerObject(&container);
}

QuickActionsBarController::~QuickActionsBarController() = default;

void QuickActionsBarController::attach(Container* container)
{
    // Without this disconnect, a re-attach would leave the old service still emitting into this
    // controller.
    if (m_focus) {
        disconnect(m_focus, nullptr, this, nullptr);
    }
    m_focus = container ? &container->read(focusServiceProvider) : nullptr;
    if (m_focus) {
        connect(m_focus, &FocusService::changed, this, &QuickActionsBarController::buttonsChanged);
    }
    // This is emitted even for a null container, so the focus highlight clears.
    emit buttonsChanged();
}

QObject* QuickActionsBarController::sessionObject() const
{
    return m_session.data();
}

void QuickActionsBarController::setSessionObject(QObject* session)
{
    setSession(qobject_cast<TrackingSession*>(session));
}

void QuickActionsBarController::setSession(TrackingSession* session)
{
    // Setting the same session again emits nothing.
    if (session != m_session) {
        m_session = session;
        emit sessionChanged();
    }
}

void QuickActionsBarController::setHasActiveEntry(bool on)
{
    if (m_hasActiveEntry != on) {
        m_hasActiveEntry = on;
        emit buttonsChanged();
    }
}

void QuickActionsBarController::setHasProject(bool on)
{
    if (m_hasProject != on) {
        m_hasProject = on;
        emit buttonsChanged();
    }
}

bool QuickActionsBarController::focusActive() const
{
    return m_focus && m_focus->state().isActive;
}

QVariantList QuickActionsBarController::buttons() const
{
    QVariantList list {
        button("focus", "Focus", "Focus Mode (Ctrl+Alt+F)", "center_focus_strong", focusActive()),
        button("templates", "Templates", "Templates", "bookmarks"),
        button("awards", "Awards", "Achievements", "emoji_events"),
        button("addTime", "Add Time", "Add Manual Entry", "more_time"),
    };
    // Save is offered only when both flags are true.
    if (m_hasActiveEntry && m_hasProject) {
        list.append(button("save", "Save", "Save as Template", "bookmark_add"));
    }
    return list;
}

void QuickActionsBarController::toggleFocus()
{
    // The coroutine runs detached; fireAndForget is given the component name.
    fireAndForget(_toggleFocus(), QString::fromLatin1(kComponent));
}

void QuickActionsBarController::activate(const QString& key)
{
    if (key == QLatin1String("focus")) {
        toggleFocus();
    } else if (key == QLatin1String("templates")) {
        emit templatesRequested();
    } else if (key == QLatin1String("awards")) {
        emit awardsRequested();
    } else if (key == QLatin1String("addTime")) {
        emit addTimeRequested();
    } else if (key == QLatin1String("save") && m_hasActiveEntry && m_hasProject) {
        emit saveRequested();
    }
}

QCoro::Task<> QuickActionsBarController::_toggleFocus()
{
    if (!m_focus) {
        co_return;
    }
    // Turning focus off returns at once and leaves the session as it is.
    if (m_focus->state().isActive) {
        m_focus->stop();
        co_return;
    }
    m_focus->start();
    // The session is read into a local guarded pointer; a destroyed session reads as null and no
    // start is made.
    QPointer<TrackingSession> session = m_session;
    // A session that is already tracking is not started again.
    if (session && !session->isTracking()) {
        auto started = session->_startTimer();
        co_await std::move(started);
    }
}

} // namespace rododav
