import QtQuick
import TalvoRododav

// An outline glyph of the bundled icon font, by name.
Text {
    id: icon
    property string name: ""
    property real size: 16

    readonly property var glyphs: ({
        "screenshot_monitor": "\uec08",
        // the timer screen's header, banner, quick actions and points card
        "picture_in_picture_alt": "\ue911",
        "keyboard_command_key": "\ueae7",
        "swap_horiz": "\ue8d4",
        "local_fire_department": "\uef55",
        "rocket_launch": "\ueb9b",
        "trending_up": "\ue8e5",
        "trending_flat": "\ue8e4",
        "trending_down": "\ue8e3",
        "history": "\ue889",
        "center_focus_strong": "\ue3b4",
        "bookmarks": "\ue98b",
        "emoji_events": "\uea23",
        "more_time": "\uea5d",
        "bookmark_add": "\ue598",
        "stars": "\ue8d0",
        "whatshot": "\ue80e",
        "workspace_premium": "\ue7af",
        "military_tech": "\uea3f",
        "bolt": "\uea0b",
        "keyboard": "\ue312",
        "timer_off": "\ue426",
        "photo_camera": "\ue412",
        "videocam_off": "\ue04c",
        "storage": "\ue1db",
        "gear": "\ue8b8",          // settings
        "face": "\ue87c",
        "wb_sunny": "\ue430",
        "crop_free": "\ue3c2",
        "do_not_disturb_on": "\ue644",
        "sentiment_neutral": "\ue812",
        "lock": "\ue897",
        "refresh": "\ue5d5",
        "check": "\ue5ca",
        "radio_button_checked": "\ue837",
        "radio_button_unchecked": "\ue836",
        "check_box": "\ue834",
        "check_box_outline_blank": "\ue835",
        "error": "\ue001",          // error_outline
        "visibility": "\ue8f4",
        "visibility_off": "\ue8f5",
        "check_circle": "\ue92d",   // check_circle_outline
        "warning": "\uf083",        // warning_amber
        "info": "\ue88f",           // info_outline
        "close": "\ue5cd",
        "remove": "\ue15b",        // the minimise dash
        "business": "\ue0af",      // building
        "chevron_right": "\ue5cc",
        "chevron_left": "\ue5cb",
        "shield": "\ue8e8",        // verified_user
        "search": "\ue8b6",
        "timer": "\ue425",
        "minimize": "\ue931",
        "bar_chart": "\ue26b",
        "view_list": "\ue8ef",
        "calendar_month": "\uebcc",
        "settings": "\ue8b8",
        "play": "\ue037",          // play_arrow
        "pause": "\ue034",
        "skip_next": "\ue044",
        "expand_more": "\ue5cf",
        "expand_less": "\ue5ce",
        "folder": "\ue2c7",
        "task_alt": "\ue2e6",
        "download": "\uf090",
        "downloading": "\uf001",
        "center_focus": "\ue3b4", // center_focus_strong
        "exit": "\ue879", // exit_to_app
        "stop": "\ue047",
        "add": "\ue145",
        "edit": "\ue3c9",
        "delete": "\ue872",
        "bookmark": "\ue867", // bookmark_border
        "camera": "\ue3b0", // camera_alt
        "trophy": "\uea23", // emoji_events
        "fire": "\uef55", // local_fire_department
        "star": "\ue838",
        "calendar_today": "\ue935",
        "fullscreen": "\ue5d0",
        "inbox": "\ue156",
        "schedule": "\ue8b5",
        "coffee": "\uefef",
        "insights": "\uf092",
        "edit_note": "\ue745",
        // the forms and the settings page
        "arrow_back": "\ue5c4",
        "logout": "\ue9ba",
        "notes": "\ue26c"
    })

    text: glyphs[name] !== undefined ? glyphs[name] : ""
    textFormat: Text.PlainText
    font.family: AppTheme.iconFontFamily
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
