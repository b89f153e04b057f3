/*
 * Points XDG_DATA_HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME at subfolders of the temporary folder,
 * so standard locations resolve there.
 */
#include "support/temp_home.h"

#include <QtGlobal>

namespace rododav::test {

TempHome::TempHome()
{
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", m_dir.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
}

} // namespace rododav::test
