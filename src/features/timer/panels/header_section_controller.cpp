/*
 * Feeds the timer screen's header. `attach` takes the sign-in notifier and the dialog opener from
 * the container, and follows the identity scope for the points service. It forwards their changes
 * as `signInChanged` and `pointsChanged`. The screen's tracking flags and activity percentage come
 * in through setters that emit `inputsChanged` only when a value really changes. The getters
 * derive their text from these sources and fall back to defaults when a source is missing.
 * `switchOrganization` runs the picker as a detached task, and `m_pickerOpen` keeps a second
 * picker from starting while one is open.
 */
#include "features/timer/panels/header_section_controller.h"

#include "core/container/container.h"
#include "core/controls/dialog_opener.h"
#include "core/identity/identity_scope.h"
#include "core/identity/personal_stores.h"
#include "core/signin/auth_provider.h"
#include "core/util/fire_and_forget.h"
#include "features/auth/org_picker_modal.h"

#include <QRegularExpression>

namespace rododav {

namespace {
    constexpr auto kComponent = "Header";
} // namespace

HeaderSectionController::HeaderSectionController(QObject* parent) : ContainerController(ContainerRule::followsEveryChange, parent)
{
}

HeaderSectionController::HeaderSectionController(Container& container, QObject* parent) : HeaderSectionController(parent)
{
    setContainerObject(&container);
}

HeaderSectionController::~HeaderSectionController() = default;

void HeaderSectionController::attach(Container* container)
{
    // Disconnects from the old notifier's state before a new container is read, so the old sign-in
    // state no longer reaches this header.
    if (m_auth) {
        disconnect(&m_auth->state(), nullptr, this, nullptr);
    }
    if (m_points) {
        disconnect(m_points, nullptr, this, nullptr);
    }
    m_auth = container ? &container->read(authStateProvider) : nullptr;
    m_points = nullptr;
    m_dialogs = container ? &container->read(dialogOpenerProvider) : nullptr;
    if (m_auth) {
        connect(&m_auth->state(), &AsyncValueBase::changed, this, &HeaderSectionController::signInChanged);
    }
    if (container) {
        // The points are the signed-in person's, kept in their scope.
        followIdentityScope(*this, [this](IdentityScope* scope) {
            if (m_points) {
                disconnect(m_points, nullptr, this, nullptr);
            }
            // The points service follows the scope, so switching person switches the level and the
            // streak too.
            m_points = scope ? &scope->read(gamificationProvider) : nullptr;
            if (m_points) {
                connect(m_points, &GamificationService::changed, this, &HeaderSectionController::pointsChanged);
            }
            emit pointsChanged();
        });
    }
    // Emitted once after every attach, so that QML rereads the sign-in and points properties even
    // if nothing else fires.
    emit signInChanged();
    emit pointsChanged();
}

void HeaderSectionController::setIsTracking(bool on)
{
    // Writing the same value emits nothing, so repeated binding writes cause no re-evaluation.
    if (m_isTracking != on) {
        m_isTracking = on;
        emit inputsChanged();
    }
}

void HeaderSectionController::setIsOnBreak(bool on)
{
    if (m_isOnBreak != on) {
        m_isOnBreak = on;
        emit inputsChanged();
    }
}

void HeaderSectionController::setActivityPercent(int percent)
{
    if (m_activityPercent != percent) {
        m_activityPercent = percent;
        emit inputsChanged();
    }
}

QString HeaderSectionController::phase() const
{
    if (!m_auth) {
        return QStringLiteral("pending");
    }
    const auto& state = m_auth->state();
    // A failed load and a load still running both map to "pending", which leaves an empty space
    // instead of a signed-out row.
    if (state.hasError() || !state.hasValue()) {
        return QStringLiteral("pending");
    }
    return state.value()->isAuthenticated() ? QStringLiteral("signedIn") : QStringLiteral("signedOut");
}

QString HeaderSectionController::displayName() const
{
    // With no name available, `initials` becomes "?" through `_getInitials`.
    if (!m_auth || !m_auth->state().hasValue()) {
        return QString();
    }
    return m_auth->state().value()->displayName();
}

QString HeaderSectionController::levelTag() const
{
    // Without a points service, the tag reads "Lv1".
    return QStringLiteral("Lv") + QString::number(m_points ? m_points->level() : 1);
}

bool HeaderSectionController::showStreak() const
{
    return m_points && m_points->currentStreak() > 0;
}

QString HeaderSectionController::streakText() const
{
    return QString::number(m_points ? m_points->currentStreak() : 0);
}

QString HeaderSectionController::_getInitials(const QString& name)
{
    // Static, so the expression is compiled only once.
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    const QStringList parts = name.trimmed().split(whiteSpace);
    // An empty or all-blank name trims to "", which splits into a single empty part and so gives
    // "?". For example, "  ada   lovelace king" gives "AL".
    if (parts.isEmpty() || parts.first().isEmpty()) {
        return QStringLiteral("?");
    }
    QString initials = parts.first().left(1);
    if (parts.size() >= 2) {
        initials += parts.at(1).left(1);
    }
    return initials.toUpper();
}

HeaderSectionController::Status HeaderSectionController::_getStatus(bool isTracking, bool isOnBreak)
{
    // A break counts only while tracking; the break flag on its own gives "Idle".
    if (isTracking && isOnBreak) {
        return { QStringLiteral("On Break"), QColor(0xFFD29922u), false };
    }
    if (isTracking) {
        return { QStringLiteral("Working"), QColor(0xFF82DE09u), true };
    }
    return { QStringLiteral("Idle"), QColor(0xFFA3A3A3u), false };
}

QString HeaderSectionController::activityIconFor(int percent)
{
    // Example: 79 fails the first test and passes the second, so it shows "trending_up".
    if (percent >= 80) {
        return QStringLiteral("rocket_launch");
    }
    if (percent >= 60) {
        return QStringLiteral("trending_up");
    }
    if (percent >= 40) {
        return QStringLiteral("trending_flat");
    }
    return QStringLiteral("trending_down");
}

void HeaderSectionController::switchOrganization()
{
    // A second press while the picker is open, or a press with no dialog host, does nothing.
    if (m_pickerOpen || !m_dialogs) {
        return;
    }
    fireAndForget(_switchOrganization(), QString::fromLatin1(kComponent));
}

QCoro::Task<> HeaderSectionController::_switchOrganization()
{
    if (!m_dialogs) {
        co_return;
    }
    // The header may be destroyed while the picker is awaited; after the await, `self` shows
    // whether members can still be touched.
    QPointer<HeaderSectionController> self(this);
    // Set before awaiting, so that `switchOrganization` turns away further presses until the
    // picker closes.
    m_pickerOpen = true;
    emit pickerOpenChanged();
    // The failure is held back so that `pickerOpen` is reset first; it is thrown again afterwards,
    // into `fireAndForget`.
    std::exception_ptr failure;
    try {
        auto shown = OrgPickerModal::show(*m_dialogs);
        co_await std::move(shown);
    } catch (...) {
        failure = std::current_exception();
    }
    // If the header was destroyed, its flag and signals are gone, so it returns without touching
    // them.
    if (!self) {
        co_return;
    }
    m_pickerOpen = false;
    emit pickerOpenChanged();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace rododav
