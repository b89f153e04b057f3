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

} // namespace rododav
