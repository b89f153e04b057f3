#pragma once

#include "features/palette/palette_action.h"

#include <QCoroTask>
#include <QList>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace rododav {

class DialogOpener;

// The command palette as a dialog of the window's dialog host. The dialog
// takes `actions` (a list of {label, shortcut, icon}) and resolves, once it
// has closed, with the index of the chosen action in that list, or with
// nothing when it was dismissed.
namespace CommandPalette {
    QUrl component();
    // Opens the palette over `actions`; completes when it has closed, after
    // running the chosen action (if any), so the action starts from the page
    // under the palette.
    QCoro::Task<> show(DialogOpener& dialogs, QList<PaletteAction> actions);
    // The chosen index a resolved palette gives, checked against `count`.
    std::optional<int> chosenFrom(const QVariant& resolved, int count);
} // namespace CommandPalette

} // namespace rododav
