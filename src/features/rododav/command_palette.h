#pragma once

#include "features/rododav/palette_action.h"

#include <QCoroTask>
#include <QList>
#include <QUrl>

namespace rododav {

class DialogOpener;

// The command palette as a dialog of the window's dialog host.
namespace CommandPalette {
    QUrl component();
    // Opens the palette over `actions`; completes when it has closed, after
    // running the chosen action (if any), so the action starts from the page
    // under the palette.
    QCoro::Task<> show(DialogOpener& dialogs, QList<PaletteAction> actions);
} // namespace CommandPalette

} // namespace rododav
