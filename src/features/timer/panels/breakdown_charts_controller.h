#pragma once

#include "core/container/async_value.h"
#include "core/container/container_controller.h"
#include "core/models/time_entry.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace rododav {

class Container;
template <class T> class AsyncValue;

// One row of a breakdown: a project name (or "No project") or an entry's
// description, its seconds, and the project's colour as the server writes it.
struct BreakdownItem {
    QString name;
    qint64 seconds = 0;
    std::optional<QString> color;
    friend bool operator==(const BreakdownItem&, const BreakdownItem&) = default;
};

// Completed entries only, summed per key, largest first (ties keep the order
// in which their keys first appear).
QList<BreakdownItem> _computeProjectBreakdown(const QList<TimeEntry>& entries);
QList<BreakdownItem> _computeTaskBreakdown(const QList<TimeEntry>& entries);

// "#3B82F6" is opaque; eight digits carry the alpha byte first; every "#" is
// dropped and "FF" put in front, then the low 32 bits count (so "F00" is
// fully transparent). No text, an empty one or one that is not hexadecimal:
// the accent green.
QColor breakdownItemColor(const std::optional<QString>& colorText);

// The rows a section draws: the first eight items as {name, fill, color,
// duration}; fill is the item's share of the largest item (0 when that is
// below one second).
QVariantList breakdownRows(const QList<BreakdownItem>& items);

// The breakdown charts: today's entries by project and by description, each
// section collapsible. The expanded flags live as long as the model.
// QML sets `container` and the model follows today's entries; tests call
// setEntries.
class BreakdownChartsController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasEntries READ hasEntries NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList projectRows READ projectRows NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList taskRows READ taskRows NOTIFY rowsChanged)
    Q_PROPERTY(bool projectExpanded READ projectExpanded WRITE setProjectExpanded NOTIFY expandedChanged)
    Q_PROPERTY(bool taskExpanded READ taskExpanded WRITE setTaskExpanded NOTIFY expandedChanged)

public:
    explicit BreakdownChartsController(QObject* parent = nullptr);

    // Today's entries as loaded; hasEntries turns true with the first list.
    void setEntries(const QList<TimeEntry>& entries);

    bool hasEntries() const { return m_hasEntries; }
    const QList<BreakdownItem>& projectItems() const { return m_projects; }
    const QList<BreakdownItem>& taskItems() const { return m_tasks; }
    QVariantList projectRows() const { return breakdownRows(m_projects); }
    QVariantList taskRows() const { return breakdownRows(m_tasks); }
    bool projectExpanded() const { return m_projectExpanded; }
    void setProjectExpanded(bool expanded);
    bool taskExpanded() const { return m_taskExpanded; }
    void setTaskExpanded(bool expanded);

    Q_INVOKABLE void toggleProject() { setProjectExpanded(!m_projectExpanded); }
    Q_INVOKABLE void toggleTask() { setTaskExpanded(!m_taskExpanded); }

signals:
    void rowsChanged();
    void expandedChanged();

private:
    void attach(Container* container) override;
    void followSource();

    QPointer<AsyncValue<QList<TimeEntry>>> m_source; // of the current identity scope
    bool m_hasEntries = false;
    QList<BreakdownItem> m_projects;
    QList<BreakdownItem> m_tasks;
    bool m_projectExpanded = true;
    bool m_taskExpanded = false;
};

} // namespace rododav
