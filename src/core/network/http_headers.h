#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace rododav {

// HTTP header fields in the order they were set; names compare without
// regard to case, and setting a name again replaces its value in place.
class HttpHeaders {
public:
    using Field = QPair<QByteArray, QByteArray>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields);

    HttpHeaders& set(const QByteArray& name, const QByteArray& value);
    HttpHeaders& set(const QByteArray& name, const QString& value) { return set(name, value.toUtf8()); }
    HttpHeaders& set(const QByteArray& name, const char* value) { return set(name, QByteArray(value)); }
    HttpHeaders& remove(const QByteArray& name);
    // Appends without replacing (for answers that repeat a field).
    HttpHeaders& append(const QByteArray& name, const QByteArray& value);

    bool contains(const QByteArray& name) const;
    QByteArray value(const QByteArray& name, const QByteArray& fallback = {}) const;
    const QList<Field>& fields() const { return m_fields; }
    bool isEmpty() const { return m_fields.isEmpty(); }

    // Later fields win: `overrides` replaces same-named fields of this set.
    HttpHeaders mergedWith(const HttpHeaders& overrides) const;

    friend bool operator==(const HttpHeaders& a, const HttpHeaders& b) { return a.m_fields == b.m_fields; }

private:
    QList<Field> m_fields;
};

} // namespace rododav
