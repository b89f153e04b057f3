// The organisation list of "/user/organizations" and the picker's rows: any
// JSON gives a list (maybe empty) of its objects, which listed again as a bare
// list are the same; each row written back as "_id", "name" and "role" reads
// as the same row; a tile's letter is the first character upper-cased, never half a
// surrogate pair, or "?" for no name.
#include "fuzz_check.h"

#include "core/signin/login_answer.h"
#include "features/auth/org_picker_row.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace rododav;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto body = fuzz::jsonValue(fuzz::bytes(data, size));
    if (!body) {
        return 0;
    }
    const QList<QJsonObject> organizations = listedOrganizations(*body);
    QJsonArray written;
    for (const QJsonObject& organization : organizations) {
        written.append(organization);
    }
    FUZZ_CHECK(listedOrganizations(written) == organizations);
    FUZZ_CHECK(listedOrganizations(QJsonObject { { QStringLiteral("organizations"), written } }) == organizations);

    for (const QJsonObject& organization : organizations) {
        const OrgPickerRow row = OrgPickerRow::from(organization);
        FUZZ_CHECK(row.organization == organization);
        const QJsonValue id = organization.value(QStringLiteral("_id"));
        if (id.isString()) {
            FUZZ_CHECK(row.id == id.toString());
        }
        const OrgPickerRow again = OrgPickerRow::from(
            { { QStringLiteral("_id"), row.id }, { QStringLiteral("name"), row.name }, { QStringLiteral("role"), row.role } });
        FUZZ_CHECK(again.id == row.id && again.name == row.name && again.role == row.role);

        const QString initial = OrgPickerRow::initialOf(row.name);
        if (row.name.isEmpty()) {
            FUZZ_CHECK(initial == QStringLiteral("?"));
        } else {
            // Upper-casing may lengthen it ("ß" gives "SS"), but never to half a pair.
            FUZZ_CHECK(!initial.isEmpty() && initial.size() <= 6);
            FUZZ_CHECK(!initial.back().isHighSurrogate() || row.name.size() == 1);
        }
    }
    return 0;
}
