#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace rododav {

// A JSON object that keeps its keys in insertion order. QJsonObject sorts
// keys; bodies, stored lists and multipart fields whose order matters are
// built with this instead.
class OrderedJsonObject {
public:
    OrderedJsonObject() = default;
    OrderedJsonObject(std::initializer_list<QPair<QString, QJsonValue>> entries);

    // Replaces the value of an existing key in place, else appends.
    OrderedJsonObject& insert(const QString& key, const QJsonValue& value);
    OrderedJsonObject& insert(const QString& key, const OrderedJsonObject& nested);
    OrderedJsonObject& insert(const QString& key, const QList<OrderedJsonObject>& nestedList);
    bool contains(const QString& key) const;
    QJsonValue value(const QString& key) const;
    const QList<QPair<QString, QByteArray>>& entries() const { return m_entries; } // values as JSON text
    qsizetype size() const { return m_entries.size(); }
    QStringList keys() const;

    QByteArray toJson() const; // compact text, keys in order
    QJsonObject toJsonObject() const; // loses the order

    // Reads an object keeping the key order of the text. Throws JsonTypeError
    // when the text is not a JSON object.
    static OrderedJsonObject parse(const QByteArray& text);

    friend bool operator==(const OrderedJsonObject& a, const OrderedJsonObject& b) { return a.m_entries == b.m_entries; }

private:
    OrderedJsonObject& insertText(const QString& key, QByteArray text);

    QList<QPair<QString, QByteArray>> m_entries;
};

// An array of ordered objects as compact JSON text.
QByteArray toJsonArrayText(const QList<OrderedJsonObject>& objects);

// Compact JSON text of any value.
QByteArray toJsonText(const QJsonValue& value);

} // namespace rododav

namespace rododav {

// The elements of a JSON array as their own text, in order, so that objects
// inside it can be read with OrderedJsonObject::parse and keep their key
// order. Throws JsonTypeError when the text is not a JSON array.
QList<QByteArray> jsonArrayElements(const QByteArray& text);

} // namespace rododav
