import QtQuick
import QtQuick.Layouts
import TalvoRododav

// Today's finished entries by project and by description, each section
// collapsible (projects open, tasks closed at first). Shown once today's
// entries have loaded; the rows come from BreakdownChartsController.
ColumnLayout {
    id: charts
    objectName: "breakdownCharts"
    property QtObject theme: AppTheme.current
    readonly property alias model: breakdown

    visible: breakdown.hasEntries
    spacing: 10

    BreakdownChartsController {
        id: breakdown
        container: AppContainer
    }

    BreakdownSection {
        objectName: "projectBreakdown"
        Layout.fillWidth: true
        title: "Project Breakdown"
        icon: "folder"
        rows: breakdown.projectRows
        expanded: breakdown.projectExpanded
        theme: charts.theme
        onToggled: breakdown.toggleProject()
    }
    BreakdownSection {
        objectName: "taskBreakdown"
        Layout.fillWidth: true
        title: "Task Breakdown"
        icon: "task_alt"
        rows: breakdown.taskRows
        expanded: breakdown.taskExpanded
        theme: charts.theme
        onToggled: breakdown.toggleTask()
    }
}
