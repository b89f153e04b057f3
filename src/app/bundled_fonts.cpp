#include "app/bundled_fonts.h"

#include "core/util/log.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

#include <initializer_list>

namespace rododav {

bool loadBundledFonts()
{
    struct Bundled {
        const QString& family;
        std::initializer_list<const char*> files;
    };
    static const Bundled bundled[] = {
        { kTextFontFamily,
            { ":/fonts/Inter-Regular.otf", ":/fonts/Inter-Medium.otf", ":/fonts/Inter-SemiBold.otf", ":/fonts/Inter-Bold.otf",
                ":/fonts/Inter-ExtraBold.otf" } },
        { kIconFontFamily, { ":/fonts/MaterialIcons-Regular.ttf" } },
    };
    // A family the desktop already has (the package depends on both) is
    // drawn from the desktop's files whatever is registered here: reading
    // the copies into memory as well would only cost start-up time and
    // memory. The font database is filled at the first text anyway.
    const QStringList installed = QFontDatabase::families();
    bool all = true;
    for (const Bundled& font : bundled) {
        if (installed.contains(font.family, Qt::CaseInsensitive)) {
            continue;
        }
        for (const char* file : font.files) {
            if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0) {
                log::error("Fonts", QStringLiteral("Cannot load %1").arg(QString::fromLatin1(file)));
                all = false;
            }
        }
    }
    QFont font(kTextFontFamily);
    font.setPixelSize(14);
    QGuiApplication::setFont(font);
    return all;
}

} // namespace rododav
