#pragma once

#include <QString>

namespace rododav {

// The bundled fonts: Inter (text) and Material Icons (outline glyphs).
inline const QString kTextFontFamily = QStringLiteral("Inter");
inline const QString kIconFontFamily = QStringLiteral("Material Icons");

// Registers the fonts from the resources (each family the desktop lacks)
// and makes Inter the app's font.
// Returns false (and logs) when a font could not be loaded.
bool loadBundledFonts();

} // namespace rododav
