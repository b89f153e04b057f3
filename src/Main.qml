import QtQuick
import QtQuick.Controls.Material
import TalvoRododav

// The root view. The window itself is configured in C++ before it is shown.
Window {
    id: root
    visible: false
    color: "#0D1117"
    title: "Talvo Rododav"

    // The toolkit's own controls (dialogs, menus, switches ...) follow the theme.
    Material.theme: AppTheme.isDark ? Material.Dark : Material.Light
    Material.accent: AppColors.accent
    Material.primary: AppColors.accent
    Material.background: AppTheme.current.scaffoldBackground
    Material.foreground: AppTheme.current.textMain
}
