#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace rododav {

// The list of JSON objects in an answer body: a list as it is, or the first
// non-null of the object's entries `key`, "items" and "data" when that is a
// list. Elements that are not objects are dropped; anything else gives an
// empty list.
QList<QJsonObject> extractList(const QJsonValue& data, const QString& key);
// The same, but an answer that holds no list there (a page of HTML, an
// object without the list, nothing) fails with JsonTypeError: it is an
// answer that could not be read, never an empty list.
QList<QJsonObject> requireList(const QJsonValue& data, const QString& key);

} // namespace rododav
