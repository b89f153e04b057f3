/*
 * Turns the signed-in person's points into figures and strings for QML. `attach` follows the
 * identity scope and swaps the points service each time the scope changes, forwarding that
 * service's changes as `changed`. Each getter recomputes from the current state and caches
 * nothing; when no service is held, it reads a default-constructed state instead. `figuresFor`
 * does the level arithmetic in 128-bit values and saturates the results back to 64 bits, so
 * extreme stored levels or totals still give bounded numbers.
 */
#include "features/timer/panels/gamification_card_controller.h"

#include "core/container/container.h"
#include "core/identity/identity_scope.h"
#include "core/identity/personal_stores.h"

#include <QVariantMap>

#include <algorithm>
#include <limits>

namespace rododav {

namespace {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();

    // Clamps a 128-bit intermediate to the qint64 range: values above `kMax` give `kMax` and
    // values below `kMin` give `kMin`.
    qint64 saturate(__int128 value)
    {
        return value > kMax ? kMax : value < kMin ? kMin : qint64(value);
    }
} // namespace

GamificationCardController::GamificationCardController(QObject* parent) : ContainerController(ContainerRule::followsEveryChange, parent)
{
}

GamificationCardController::GamificationCardController(Container& container, QObject* parent) : GamificationCardController(parent)
{
    setContainerObject(&container);
}

GamificationCardController::~GamificationCardController() = default;

void GamificationCardController::attach(Container* container)
{
    // Cuts the old service's connections first, so a service from a previous container or scope
    // can no longer emit `changed` into this card.
    if (m_points) {
        disconnect(m_points, nullptr, this, nullptr);
    }
    m_points = nullptr;
    if (container) {
        // The points are the signed-in person's, kept in their scope.
        followIdentityScope(*this, [this](IdentityScope* scope) {
            if (m_points) {
                disconnect(m_points, nullptr, this, nullptr);
            }
            // A null scope (no one signed in) leaves `m_points` null, so the getters fall back to
            // the default state.
            m_points = scope ? &scope->read(gamificationProvider) : nullptr;
            if (m_points) {
                connect(m_points, &GamificationService::changed, this, &GamificationCardController::changed);
            }
            emit changed();
        });
    }
    // Emitted even when there is no container, so that QML rereads every property after the
    // switch.
    emit changed();
}

const GamificationState& GamificationCardController::state() const
{
    // A static default state, so that `state()` can always return a reference.
    static const GamificationState initial;
    return m_points ? m_points->state() : initial;
}

GamificationCardController::LevelFigures GamificationCardController::figuresFor(qint64 level, qint64 totalPoints)
{
    LevelFigures f;
    const __int128 l = level;
    // l(l - 1) / 2 fits in 128 bits for any level; 100 times it may not.
    const __int128 steps = level > 1 ? l * (l - 1) / 2 : 0;
    // If multiplying by 100 would overflow, the start saturates to `kMax`.
    f.start = steps > kMax / 100 ? kMax : qint64(100 * steps);
    f.span = saturate(100 * l);
    // Level 0 or a negative level gives a span of 0 or less, so every figure stays 0.
    if (f.span <= 0) {
        return f; // no span: nothing inside, nothing to go, no progress
    }
    // The subtraction is done in 128 bits because totalPoints minus start can leave the 64-bit
    // range, for example a negative total minus a large start. Example: level 3 with 350 points
    // gives inLevel 50, toNext 250 and progress 50/300 ≈ 0.17.
    const __int128 inLevel = __int128(totalPoints) - f.start;
    f.inLevel = qint64(std::clamp<__int128>(inLevel, 0, f.span));
    f.toNext = f.span - f.inLevel;
    f.progress = std::clamp(double(inLevel) / double(f.span), 0.0, 1.0);
    return f;
}

QColor GamificationCardController::flameColor(qint64 streak)
{
    if (streak <= 0) {
        return QColor(0xFF737373u);
    }
    if (streak <= 2) {
        return QColor(0xFFE0B070u);
    }
    if (streak <= 6) {
        return QColor(0xFFFFA033u);
    }
    if (streak <= 29) {
        return QColor(0xFFFF6B35u);
    }
    return QColor(0xFFFF3B00u);
}

QColor GamificationCardController::streakColor() const
{
    return flameColor(state().currentStreak);
}

qint64 GamificationCardController::level() const
{
    return state().level;
}

double GamificationCardController::progress() const
{
    return figuresFor(state().level, state().totalPoints).progress;
}

QString GamificationCardController::levelText() const
{
    return QStringLiteral("Level ") + QString::number(state().level);
}

QString GamificationCardController::xpText() const
{
    const GamificationState& s = state();
    const LevelFigures f = figuresFor(s.level, s.totalPoints);
    // At the largest level, adding 1 would overflow, so "next" stays at `kMax`.
    const qint64 next = s.level == kMax ? kMax : s.level + 1;
    return QString::number(f.inLevel) + QStringLiteral(" / ") + QString::number(f.span) + QStringLiteral(" XP  ·  ")
        + QString::number(f.toNext) + QStringLiteral(" to level ") + QString::number(next);
}

QString GamificationCardController::bestText() const
{
    const qint64 best = state().longestStreak;
    return best > 0 ? QStringLiteral("Best ") + QString::number(best) + QLatin1Char('d') : QString();
}

QString GamificationCardController::streakText() const
{
    return QString::number(state().currentStreak) + QLatin1Char('d');
}

QString GamificationCardController::pointsText() const
{
    return QString::number(state().totalPoints);
}

QString GamificationCardController::awardsText() const
{
    // Unlocked awards over the catalogue's size, for example "3/20".
    return QString::number(state().unlockedAchievements.size()) + QLatin1Char('/') + QString::number(achievementCatalogue().size());
}

QVariantList GamificationCardController::recentRows() const
{
    QVariantList rows;
    // Takes at most the first three stored ids; a shorter list gives fewer rows.
    const QStringList recent = state().recentAchievements.mid(0, 3);
    for (const QString& id : recent) {
        const auto achievement = GamificationService::findAchievement(id);
        // An id that is not in the catalogue is skipped, so the list can have fewer than three
        // rows.
        if (!achievement) {
            continue;
        }
        rows.append(QVariantMap { { QStringLiteral("id"), achievement->id }, { QStringLiteral("title"), achievement->title },
            { QStringLiteral("description"), achievement->description }, { QStringLiteral("icon"), achievement->iconName } });
    }
    return rows;
}

} // namespace rododav
