#pragma once

#include "core/container/async_value.h"
#include "core/container/container_controller.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace rododav {

class Container;
class IdentityScope;

// The weekly analytics page: its state by the weekly report, the three
// figures, the day columns, the heat row and the top five projects, all as
// ready texts and numbers. Watches weeklySummaryProvider and
// dashboardSummaryProvider; fetches a report only when it has never been
// fetched (or was dropped on a change of user); Retry fetches both again.
//
// QML sets `container` (the AppContainer singleton); tests use the second
// constructor.
class AnalyticsController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString state READ state NOTIFY changed) // "loading", "failed" or "loaded"
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString averageText READ averageText NOTIFY changed)
    Q_PROPERTY(QString scoreText READ scoreText NOTIFY changed)
    Q_PROPERTY(QString scoreColor READ scoreColor NOTIFY changed)
    // Each {label, height, weekday, initial, isToday, heatOpacity, tooltip}.
    Q_PROPERTY(QVariantList days READ days NOTIFY changed)
    // The first five, each {name, duration, fill}.
    Q_PROPERTY(QVariantList projects READ projects NOTIFY changed)
    // The dashboard's state: "loading", "failed" or "loaded"; only a loaded
    // dashboard gives projects (or none).
    Q_PROPERTY(QString projectsState READ projectsState NOTIFY changed)

public:
    explicit AnalyticsController(QObject* parent = nullptr);
    explicit AnalyticsController(Container& container, QObject* parent = nullptr);

    QString state() const { return m_state; }
    QString totalText() const { return m_totalText; }
    QString averageText() const { return m_averageText; }
    QString scoreText() const { return m_scoreText; }
    QString scoreColor() const { return m_scoreColor; }
    QVariantList days() const { return m_days; }
    QVariantList projects() const { return m_projects; }
    QString projectsState() const { return m_projectsState; }

    // Both reports again.
    Q_INVOKABLE void retry();
    // The dashboard again.
    Q_INVOKABLE void retryProjects();

signals:
    void changed();

private:
    void attach(Container* container) override;
    void bindScope(IdentityScope* scope);
    void rebuild();

    QPointer<AsyncValue<QJsonObject>> m_weekly;
    QPointer<AsyncValue<QJsonObject>> m_dashboard;
    QString m_state = QStringLiteral("loading");
    QString m_totalText;
    QString m_averageText;
    QString m_scoreText;
    QString m_scoreColor;
    QVariantList m_days;
    QVariantList m_projects;
    QString m_projectsState = QStringLiteral("loading");
};

} // namespace rododav
