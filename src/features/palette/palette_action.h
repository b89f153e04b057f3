#pragma once

#include <QString>

#include <functional>

namespace rododav {

// One command of the command palette. `icon` is a TalvoIcon name.
struct PaletteAction {
    QString label; // shown and searched
    QString shortcut; // shown as a key chip, e.g. "Ctrl+Alt+T"; "" for none
    QString icon;
    std::function<void()> onSelected;
};

} // namespace rododav
