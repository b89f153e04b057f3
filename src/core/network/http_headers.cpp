/*
 * Keeps header fields in a list in insertion order, and every lookup matches names without regard
 * to case. set() keeps the first same-named field in place with the new value and drops later
 * duplicates, while append() adds a field unconditionally. So only append can leave repeated
 * names, and value() then returns the first of them.
 */
#include "core/network/http_headers.h"

namespace rododav {

namespace {
    bool sameName(const QByteArray& a, const QByteArray& b)
    {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }
} // namespace

HttpHeaders::HttpHeaders(std::initializer_list<Field> fields)
{
    for (const Field& field : fields) {
        set(field.first, field.second);
    }
}

// Walks the whole list even after a match. The first match takes the value, and later ones are
// erased without advancing i. Example: (A,1),(a,2),(B,3) with set("A","9") leaves (A,9),(B,3),
// keeping the first field's spelling of the name.
HttpHeaders& HttpHeaders::set(const QByteArray& name, const QByteArray& value)
{
    bool replaced = false;
    for (qsizetype i = 0; i < m_fields.size();) {
        if (sameName(m_fields[i].first, name)) {
            if (replaced) {
                m_fields.removeAt(i);
                continue;
            }
            m_fields[i].second = value;
            replaced = true;
        }
        ++i;
    }
    if (!replaced) {
        m_fields.append({ name, value });
    }
    return *this;
}

HttpHeaders& HttpHeaders::remove(const QByteArray& name)
{
    m_fields.removeIf([&](const Field& field) { return sameName(field.first, name); });
    return *this;
}

HttpHeaders& HttpHeaders::append(const QByteArray& name, const QByteArray& value)
{
    m_fields.append({ name, value });
    return *this;
}

bool HttpHeaders::contains(const QByteArray& name) const
{
    for (const Field& field : m_fields) {
        if (sameName(field.first, name)) {
            return true;
        }
    }
    return false;
}

QByteArray HttpHeaders::value(const QByteArray& name, const QByteArray& fallback) const
{
    for (const Field& field : m_fields) {
        if (sameName(field.first, name)) {
            return field.second;
        }
    }
    return fallback;
}

HttpHeaders HttpHeaders::mergedWith(const HttpHeaders& overrides) const
{
    HttpHeaders merged = *this;
    for (const Field& field : overrides.m_fields) {
        merged.set(field.first, field.second);
    }
    return merged;
}

} // namespace rododav
