/*
 * Builds qrc URLs for files of the TalvoRododav QML module and its import root.
 */
#include "core/config/qml_module.h"

namespace rododav {

QUrl qmlModuleUrl(const QString& pathInModule)
{
    return QUrl(QStringLiteral("qrc:/TalvoRododav/") + pathInModule);
}

QString qmlModuleImportPath()
{
    return QStringLiteral("qrc:/");
}

} // namespace rododav
