#pragma once

#include <QColor>

namespace rododav::panel_palette {

// The palette colours the panels' controllers hand to QML (the same values
// as AppColors.qml), so a colour that carries meaning is decided in C++.
inline QColor accent()
{
    return QColor(0x82, 0xDE, 0x09);
}
inline QColor info()
{
    return QColor(0x58, 0xA6, 0xFF);
}
inline QColor warning()
{
    return QColor(0xD2, 0x99, 0x22);
}
inline QColor error()
{
    return QColor(0xF8, 0x51, 0x49);
}
inline QColor textPrimary()
{
    return QColor(0xED, 0xED, 0xED);
}
inline QColor textSecondary()
{
    return QColor(0xA3, 0xA3, 0xA3);
}
inline QColor textMuted()
{
    return QColor(0x73, 0x73, 0x73);
}
inline QColor border()
{
    return QColor(0x26, 0x26, 0x26);
}

// The same colour at `opacity` (0 to 1).
inline QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(opacity);
    return colour;
}

} // namespace rododav::panel_palette
