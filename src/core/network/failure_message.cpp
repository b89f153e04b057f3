/*
 * Turns a stored exception into the text shown to a person, preferring the exception's own message
 * and falling back to fixed wording when that message is blank or the exception is of another
 * type.
 */
#include "core/network/failure_message.h"

#include "core/network/api_exception.h"
#include "core/network/http_error.h"

namespace rododav {

QString userFacingMessage(std::exception_ptr error)
{
    const QString fallback = QStringLiteral("Something went wrong. Please try again.");
    if (!error) {
        return fallback;
    }
    try {
        // Rethrowing is how the type behind an exception_ptr is inspected; a message of only
        // blanks counts as none.
        std::rethrow_exception(error);
    } catch (const HttpError& http) {
        if (!http.message().trimmed().isEmpty()) {
            return http.message();
        }
        if (http.isNetworkFailure()) {
            return QStringLiteral("Cannot reach the server. Check your connection.");
        }
        return fallback;
    } catch (const ApiException& api) {
        return api.message().trimmed().isEmpty() ? fallback : api.message();
    } catch (...) {
        return fallback;
    }
}

} // namespace rododav
