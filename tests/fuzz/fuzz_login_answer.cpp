// The sign-in answer: a body either refuses (LoginRefused with a message, or
// JsonTypeError for a token that is not text) or gives a token and a user.
#include "fuzz_check.h"

#include "core/signin/login_answer.h"
#include "core/util/json_fields.h"

using namespace rododav;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto body = fuzz::jsonValue(fuzz::bytes(data, size));
    if (!body) {
        return 0;
    }
    try {
        const LoginAnswer answer = LoginAnswer::read(*body);
        FUZZ_CHECK(!answer.organization || answer.pendingOrganizations.isEmpty());
        FUZZ_CHECK(answer.pendingOrganizations.isEmpty() || answer.pendingOrganizations.size() >= 2);
        const QJsonValue id = answer.user.value(QLatin1String("_id"));
        const QJsonValue plainId = answer.user.value(QLatin1String("id"));
        FUZZ_CHECK(!(id.isUndefined() || id.isNull()) || plainId.isUndefined() || plainId.isNull());
    } catch (const LoginRefused& refused) {
        FUZZ_CHECK(!refused.message.isEmpty());
        FUZZ_CHECK(loginErrorText(std::current_exception()) == refused.message);
    } catch (const JsonTypeError&) {
        FUZZ_CHECK(!loginErrorText(std::current_exception()).isEmpty());
    }
    return 0;
}
