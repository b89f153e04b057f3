/*
 * Gives the folder for crash records by passing the fixed name "native-crashes" to
 * privateCacheFolder.
 */
#include "core/services/crash/native_crash_handler.h"

#include "core/storage/private_files.h"

namespace rododav::native_crash {

QString defaultFolder()
{
    return privateCacheFolder(QStringLiteral("native-crashes"));
}

} // namespace rododav::native_crash
