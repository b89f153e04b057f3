/*
 * Pulls the list of JSON objects out of an answer body: the body itself when it is an array, or an
 * array under one of three keys of an object. extractList and requireList share objectsOf and the
 * same key order. They differ only when no array is found there, where extractList gives an empty
 * list and requireList throws JsonTypeError.
 */
#include "core/network/extract_list.h"

#include "core/util/json_fields.h"

#include <QJsonArray>

namespace rododav {

namespace {
    QList<QJsonObject> objectsOf(const QJsonArray& array)
    {
        QList<QJsonObject> objects;
        for (const QJsonValue& element : array) {
            // Non-object elements are skipped, so [1, {"a":1}, null] gives one object.
            if (element.isObject()) {
                objects.append(element.toObject());
            }
        }
        return objects;
    }
} // namespace

QList<QJsonObject> extractList(const QJsonValue& data, const QString& key)
{
    if (data.isArray()) {
        return objectsOf(data.toArray());
    }
    if (!data.isObject()) {
        return {};
    }
    const QJsonObject object = data.toObject();
    // The caller's key is tried first, and the first entry that is present and not null decides,
    // so {"items": 5, "data": [...]} gives an empty list rather than falling through to "data".
    for (const QString& candidate : { key, QStringLiteral("items"), QStringLiteral("data") }) {
        const QJsonValue value = object.value(candidate);
        if (value.isUndefined() || value.isNull()) {
            continue;
        }
        return value.isArray() ? objectsOf(value.toArray()) : QList<QJsonObject>();
    }
    return {};
}

QList<QJsonObject> requireList(const QJsonValue& data, const QString& key)
{
    if (data.isArray()) {
        return objectsOf(data.toArray());
    }
    if (data.isObject()) {
        const QJsonObject object = data.toObject();
        for (const QString& candidate : { key, QStringLiteral("items"), QStringLiteral("data") }) {
            const QJsonValue value = object.value(candidate);
            if (value.isUndefined() || value.isNull()) {
                continue;
            }
            if (value.isArray()) {
                return objectsOf(value.toArray());
            }
            // A non-null entry that is not an array ends the search, as in extractList, so a later
            // key is never tried and the call throws.
            break;
        }
    }
    throw JsonTypeError(QStringLiteral("The answer holds no list of %1").arg(key));
}

} // namespace rododav
