#pragma once

#include "features/palette/palette_action.h"

#include <QList>
#include <QStringList>

namespace rododav::test {

// The root view's five actions; each records its label in `ran` when run.
inline QList<PaletteAction> fiveActions(QStringList& ran)
{
    QList<PaletteAction> actions;
    const QList<std::tuple<QString, QString, QString>> rows {
        { "Toggle Timer", QStringLiteral("Ctrl+Alt+T"), "timer" },
        { "Mini Mode", QStringLiteral("Ctrl+Alt+M"), "minimize" },
        { "Analytics", "", "bar_chart" },
        { "Calendar", "", "calendar_month" },
        { "Settings", "", "settings" },
    };
    for (const auto& [label, shortcut, icon] : rows) {
        actions.append(PaletteAction { label, shortcut, icon, [&ran, label = label] { ran.append(label); } });
    }
    return actions;
}

} // namespace rododav::test
