#pragma once

#include "core/container/container_controller.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace rododav {

class Container;
class GamificationService;
struct GamificationState;

// The points card: level with its progress, the experience points inside the
// level, the streaks, total points, awards unlocked and the latest unlocks,
// all read from the points service (64-bit throughout). It only displays.
//
// QML sets `container`; tests use the second constructor.
class GamificationCardController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qint64 level READ level NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString levelText READ levelText NOTIFY changed)
    Q_PROPERTY(QString xpText READ xpText NOTIFY changed)
    Q_PROPERTY(QString bestText READ bestText NOTIFY changed) // "" when there is no best streak
    Q_PROPERTY(QString streakText READ streakText NOTIFY changed)
    Q_PROPERTY(QColor streakColor READ streakColor NOTIFY changed)
    Q_PROPERTY(QString pointsText READ pointsText NOTIFY changed)
    Q_PROPERTY(QString awardsText READ awardsText NOTIFY changed)
    // Up to three rows, newest first: title, description, icon. Ids missing
    // from the catalogue give no row.
    Q_PROPERTY(QVariantList recentRows READ recentRows NOTIFY changed)

public:
    // The numbers of one level, with saturating arithmetic so that no stored
    // value can overflow them.
    struct LevelFigures {
        qint64 start = 0; // points at which the level begins
        qint64 span = 0; // points the level spans
        qint64 inLevel = 0; // clamped to 0..span
        qint64 toNext = 0; // clamped to 0..span
        double progress = 0.0; // 0..1
    };

    explicit GamificationCardController(QObject* parent = nullptr);
    explicit GamificationCardController(Container& container, QObject* parent = nullptr);
    ~GamificationCardController() override;

    qint64 level() const;
    double progress() const;
    QString levelText() const;
    QString xpText() const;
    QString bestText() const;
    QString streakText() const;
    QColor streakColor() const;
    QString pointsText() const;
    QString awardsText() const;
    QVariantList recentRows() const;

    static LevelFigures figuresFor(qint64 level, qint64 totalPoints);
    static QColor flameColor(qint64 streak);

signals:
    void changed();

private:
    void attach(Container* container) override;
    const GamificationState& state() const;

    QPointer<GamificationService> m_points;
};

} // namespace rododav
