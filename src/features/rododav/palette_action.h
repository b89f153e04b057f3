#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace rododav {

// One command of the command palette. `icon` is a TalvoIcon name.
struct PaletteAction {
    QString label; // shown and searched
    std::optional<QString> shortcut; // shown as a key chip, e.g. "Ctrl+Alt+T"
    QString icon;
    std::function<void()> onSelected;
};

} // namespace rododav
