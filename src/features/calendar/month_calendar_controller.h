#pragma once

#include "core/container/async_value.h"
#include "core/container/container_controller.h"
#include "core/identity/identity_scope.h"
#include "core/models/time_entry.h"
#include "core/util/clock.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace rododav {

class Container;
class IdentityScope;

// The month calendar: the month shown (first day, local midnight), the
// selected day, the grid of day cells shaded by the hours tracked and the
// selected day's completed entries. Entries count on the local day their
// start falls on, wholly, and show their local clock times. Watches
// _monthEntriesProvider for the month shown; a month is fetched once.
class MonthCalendarController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY changed)
    Q_PROPERTY(bool canGoNext READ canGoNext NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed) // "loading", "failed" or "loaded"
    // Leading blanks {blank: true}, then per day {blank: false, day, fill,
    // fillOpacity, fillColor, border, numberColor, numberOpacity, bold, tooltip, future}.
    Q_PROPERTY(QVariantList cells READ cells NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY changed)
    Q_PROPERTY(QString selectedTotal READ selectedTotal NOTIFY changed)
    // Each {time, project, duration}.
    Q_PROPERTY(QVariantList selectedEntries READ selectedEntries NOTIFY changed)
    // The five level fills, as colours with their opacity.
    Q_PROPERTY(QVariantList legend READ legend CONSTANT)

public:
    explicit MonthCalendarController(QObject* parent = nullptr);
    explicit MonthCalendarController(Container& container, QObject* parent = nullptr);

    QString monthTitle() const;
    bool canGoNext() const;
    QString state() const { return m_state; }
    QVariantList cells() const { return m_cells; }
    bool hasSelection() const { return m_selected.has_value(); }
    QString selectedTitle() const;
    QString selectedTotal() const { return m_selectedTotal; }
    QVariantList selectedEntries() const { return m_selectedEntries; }
    QVariantList legend() const; // colours

    QDate currentMonth() const { return m_currentMonth; }
    std::optional<QDate> selectedDay() const { return m_selected; }

    Q_INVOKABLE void previousMonth();
    Q_INVOKABLE void nextMonth();
    // A tap on day `day` of the month shown.
    Q_INVOKABLE void tapDay(int day);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void retry();

    // 0..4 by hours: 0, under 2, under 4, under 6, 6 or more.
    static int intensityLevel(qint64 seconds);
    // The local calendar day an entry counts on.
    static QDate entryDay(const TimeEntry& entry);

signals:
    void changed();

private:
    void attach(Container* container) override;
    void watchMonth();
    void rebuild();
    QDate today() const;

    QPointer<IdentityScope> m_scope;
    QPointer<AsyncValue<QList<TimeEntry>>> m_month;
    QDate m_currentMonth;
    std::optional<QDate> m_selected;
    QList<TimeEntry> m_lastShown; // the entries of the month last shown
    QString m_state = QStringLiteral("loading");
    QVariantList m_cells;
    QString m_selectedTotal;
    QVariantList m_selectedEntries;
};

} // namespace rododav
