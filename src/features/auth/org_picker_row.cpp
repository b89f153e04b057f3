/*
 * Builds a picker row from a server organisation object, taking each field from its first present
 * key with a fallback, and derives the tile letter from the name.
 */
#include "features/auth/org_picker_row.h"

#include <QJsonValue>

#include <optional>

namespace rododav {

namespace {
    std::optional<QString> textField(const QJsonObject& object, const QString& key)
    {
        // A string is taken as is and a number is formatted with 'g' and 17 digits, so 42 gives
        // "42". Booleans, null, arrays, objects and absent keys give nullopt.
        const QJsonValue value = object.value(key);
        if (value.isString()) {
            return value.toString();
        }
        if (value.isDouble()) {
            return QString::number(value.toDouble(), 'g', 17);
        }
        return std::nullopt;
    }
} // namespace

OrgPickerRow OrgPickerRow::from(const QJsonObject& organization)
{
    OrgPickerRow row;
    // "_id" wins over "id". With neither, the id is empty and isCurrent never matches it.
    row.id = textField(organization, QStringLiteral("_id")).value_or(textField(organization, QStringLiteral("id")).value_or(QString()));
    row.name = textField(organization, QStringLiteral("name")).value_or(QStringLiteral("Unknown"));
    row.role
        = textField(organization, QStringLiteral("role")).value_or(textField(organization, QStringLiteral("userRole")).value_or(QString()));
    row.organization = organization;
    return row;
}

QString OrgPickerRow::initialOf(const QString& name)
{
    if (name.isEmpty()) {
        return QStringLiteral("?");
    }
    // A character made of a surrogate pair keeps both halves, so it is not split. "acme" gives
    // "A".
    const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

} // namespace rododav
