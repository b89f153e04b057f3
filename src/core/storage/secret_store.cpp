/*
 * Carries the credential store's error text into the standard exception, as UTF-8 bytes that
 * `message()` reads back.
 */
#include "core/storage/secret_store.h"

namespace rododav {

SecretStoreError::SecretStoreError(const QString& message) : std::runtime_error(message.toStdString())
{
}

} // namespace rododav
