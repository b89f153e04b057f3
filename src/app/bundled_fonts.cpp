#include "app/bundled_fonts.h"

#include "core/util/log.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace rododav {

bool loadBundledFonts()
{
    static const char* const files[] = {
        ":/fonts/Inter-Regular.otf",
        ":/fonts/Inter-Medium.otf",
        ":/fonts/Inter-SemiBold.otf",
        ":/fonts/Inter-Bold.otf",
        ":/fonts/Inter-ExtraBold.otf",
        ":/fonts/MaterialIcons-Regular.ttf",
    };
    bool all = true;
    for (const char* file : files) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0) {
            log::error("Fonts", QStringLiteral("Cannot load %1").arg(QString::fromLatin1(file)));
            all = false;
        }
    }
    QFont font(kTextFontFamily);
    font.setPixelSize(14);
    QGuiApplication::setFont(font);
    return all;
}

} // namespace rododav
