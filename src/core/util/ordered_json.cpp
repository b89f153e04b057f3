/*
 * Keeps a JSON object as an ordered list of key and compact JSON text pairs: values become text on
 * insert and are parsed again on each read. parse and jsonArrayElements first check the whole text
 * with QJsonDocument, then walk it with Scanner, which does no grammar checks of its own, to cut
 * out keys and values in the order they are written. Strings that need no escaping skip
 * QJsonDocument both ways.
 */
#include "core/util/ordered_json.h"

#include "core/util/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace rododav {

namespace {
    // Text QJsonDocument writes as it is: no quote, backslash, control
    // character or lone surrogate, each of which it escapes.
    bool writtenVerbatim(const QString& text)
    {
        for (const QChar c : text) {
            // Any surrogate fails, a valid pair included, so text with characters outside the
            // basic plane takes the QJsonDocument path.
            if (c.unicode() < 0x20 || c == QLatin1Char('"') || c == QLatin1Char('\\') || c.isSurrogate()) {
                return false;
            }
        }
        return true;
    }

    // A string token QJsonDocument reads as its bytes: valid UTF-8 without
    // an escape, a quote or a control character inside the quotes.
    bool readVerbatim(QByteArrayView token)
    {
        // A token needs at least its two quotes; "" with nothing inside passes.
        if (token.size() < 2 || token.front() != '"' || token.back() != '"') {
            return false;
        }
        const QByteArrayView inner = token.sliced(1, token.size() - 2);
        for (const char c : inner) {
            // Bytes of 0x80 and up pass this loop; isValidUtf8 below checks them.
            if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') {
                return false;
            }
        }
        return inner.isValidUtf8();
    }
} // namespace

QByteArray toJsonText(const QJsonValue& value)
{
    // Strings are most of what passes here (every queued screenshot's
    // metadata): those QJsonDocument would write as they are skip it.
    if (value.isString()) {
        const QString text = value.toString();
        if (writtenVerbatim(text)) {
            // Example: abc becomes "abc" with no escaping needed.
            return '"' + text.toUtf8() + '"';
        }
    }
    // QJsonDocument only holds arrays and objects: wrap and strip the brackets.
    QByteArray text = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    // Example: the number 5 is written as [5], and dropping the first and last byte leaves 5.
    return text.mid(1, text.size() - 2);
}

namespace {
    QByteArray quoted(const QString& key)
    {
        return toJsonText(QJsonValue(key));
    }

    QJsonValue parseValue(const QByteArray& text)
    {
        if (readVerbatim(text)) {
            // The bytes between the quotes are the string itself, since readVerbatim found no
            // escapes.
            return QJsonValue(QString::fromUtf8(text.constData() + 1, text.size() - 2));
        }
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
        // Wrapping in brackets lets scalars through fromJson; text such as 1,2 parses to two
        // elements and is rejected here.
        if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
            throw JsonTypeError(QStringLiteral("Invalid JSON value"));
        }
        return document.array().at(0);
    }

    // Holds a reference to the text, so it must not outlive it; callers validate the text before
    // scanning, so only truncated input is caught here.
    class Scanner {
    public:
        explicit Scanner(const QByteArray& text) : m_text(text) { }

        void skipSpace()
        {
            while (m_pos < m_text.size()
                && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r')) {
                ++m_pos;
            }
        }
        bool atEnd() const { return m_pos >= m_text.size(); }
        char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
        void expect(char c)
        {
            skipSpace();
            if (peek() != c) {
                throw JsonTypeError(QStringLiteral("Invalid JSON object"));
            }
            ++m_pos;
        }
        QByteArray stringToken()
        {
            skipSpace();
            const qsizetype start = m_pos;
            if (peek() != '"') {
                throw JsonTypeError(QStringLiteral("Invalid JSON object"));
            }
            ++m_pos;
            while (!atEnd() && m_text[m_pos] != '"') {
                // A backslash skips the byte after it, so an escaped quote, as in "a\"b", does not
                // end the token.
                m_pos += m_text[m_pos] == '\\' ? 2 : 1;
            }
            if (atEnd()) {
                throw JsonTypeError(QStringLiteral("Invalid JSON object"));
            }
            ++m_pos;
            // The token keeps its quotes and escapes as written.
            return m_text.mid(start, m_pos - start);
        }
        QByteArray valueToken()
        {
            skipSpace();
            if (peek() == '"') {
                return stringToken();
            }
            const qsizetype start = m_pos;
            int depth = 0;
            // Walks to the first comma or closing bracket at depth 0; strings are skipped whole so
            // brackets and commas inside them do not count. Example: in [1,2],"b" the depth goes 1
            // then 0, and the comma after it ends the token [1,2].
            while (!atEnd()) {
                const char c = m_text[m_pos];
                if (c == '"') {
                    stringToken();
                    continue;
                }
                if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    if (depth == 0) {
                        break;
                    }
                    --depth;
                } else if (c == ',' && depth == 0) {
                    break;
                }
                ++m_pos;
            }
            // Trimming drops whitespace before the ending comma or bracket; whitespace inside a
            // nested value stays.
            return m_text.mid(start, m_pos - start).trimmed();
        }

    private:
        const QByteArray& m_text;
        qsizetype m_pos = 0;
    };
} // namespace

OrderedJsonObject::OrderedJsonObject(std::initializer_list<QPair<QString, QJsonValue>> entries)
{
    // A key given twice keeps its first position and takes the later value.
    for (const auto& [key, value] : entries) {
        insert(key, value);
    }
}

OrderedJsonObject& OrderedJsonObject::insert(const QString& key, const QJsonValue& value)
{
    // The value is stored as compact text; reading it back parses that text again.
    return insertText(key, toJsonText(value));
}

OrderedJsonObject& OrderedJsonObject::insert(const QString& key, const OrderedJsonObject& nested)
{
    return insertText(key, nested.toJson());
}

OrderedJsonObject& OrderedJsonObject::insert(const QString& key, const QList<OrderedJsonObject>& nestedList)
{
    return insertText(key, toJsonArrayText(nestedList));
}

OrderedJsonObject& OrderedJsonObject::insertText(const QString& key, QByteArray text)
{
    // Linear search, so replacing a key keeps its place in the order.
    for (auto& entry : m_entries) {
        if (entry.first == key) {
            entry.second = std::move(text);
            return *this;
        }
    }
    m_entries.append({ key, std::move(text) });
    return *this;
}

bool OrderedJsonObject::contains(const QString& key) const
{
    for (const auto& entry : m_entries) {
        if (entry.first == key) {
            return true;
        }
    }
    return false;
}

QJsonValue OrderedJsonObject::value(const QString& key) const
{
    for (const auto& entry : m_entries) {
        if (entry.first == key) {
            return parseValue(entry.second);
        }
    }
    // Undefined for a missing key, as QJsonObject::value gives.
    return QJsonValue(QJsonValue::Undefined);
}

QStringList OrderedJsonObject::keys() const
{
    QStringList keys;
    keys.reserve(m_entries.size());
    for (const auto& entry : m_entries) {
        keys.append(entry.first);
    }
    return keys;
}

QByteArray OrderedJsonObject::toJson() const
{
    QByteArray text = "{";
    bool first = true;
    for (const auto& [key, value] : m_entries) {
        if (!first) {
            text += ',';
        }
        first = false;
        // Keys are quoted and escaped like strings; values are already JSON text.
        text += quoted(key) + ':' + value;
    }
    text += '}';
    return text;
}

QJsonObject OrderedJsonObject::toJsonObject() const
{
    QJsonObject object;
    for (const auto& [key, value] : m_entries) {
        // QJsonObject sorts its keys, so the stored order is lost here.
        object.insert(key, parseValue(value));
    }
    return object;
}

OrderedJsonObject OrderedJsonObject::parse(const QByteArray& text)
{
    // Validate the whole text first, then walk it for the key order.
    QJsonParseError error {};
    // Checking the whole text first lets Scanner below assume well-formed JSON.
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw JsonTypeError(QStringLiteral("Text is not a JSON object"));
    }
    OrderedJsonObject result;
    Scanner scanner(text);
    scanner.expect('{');
    scanner.skipSpace();
    if (scanner.peek() == '}') {
        return result;
    }
    while (true) {
        // The key goes through parseValue so escapes in it are decoded.
        const QJsonValue key = parseValue(scanner.stringToken());
        scanner.expect(':');
        const QByteArray value = scanner.valueToken();
        // Scalars are normalised to compact text; nested objects keep their
        // own text so their key order survives too.
        const QJsonValue parsed = parseValue(value);
        if (parsed.isObject() || parsed.isArray()) {
            result.m_entries.append({ key.toString(), value });
        } else {
            // Example: a value written 1.50 is parsed to 1.5 and stored as the text 1.5.
            result.insert(key.toString(), parsed);
        }
        scanner.skipSpace();
        // A comma means another pair follows; anything else must be the closing brace.
        if (scanner.peek() == ',') {
            scanner.expect(',');
            continue;
        }
        scanner.expect('}');
        break;
    }
    return result;
}

QByteArray toJsonArrayText(const QList<OrderedJsonObject>& objects)
{
    QByteArray text = "[";
    // Each object is written by toJson, so every element keeps its key order.
    for (qsizetype i = 0; i < objects.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        text += objects[i].toJson();
    }
    text += ']';
    return text;
}

} // namespace rododav

namespace rododav {

QList<QByteArray> jsonArrayElements(const QByteArray& text)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        // The message is Qt's parse error text.
        throw JsonTypeError(error.errorString());
    }
    if (!document.isArray()) {
        throw JsonTypeError(QStringLiteral("Text is not a JSON array"));
    }
    QList<QByteArray> elements;
    // The parsed array gives the element count to reserve for.
    elements.reserve(document.array().size());
    Scanner scanner(text);
    scanner.expect('[');
    scanner.skipSpace();
    if (scanner.peek() == ']') {
        return elements;
    }
    while (true) {
        // Each element is kept as its raw text; nested objects can be passed to
        // OrderedJsonObject::parse.
        elements.append(scanner.valueToken());
        scanner.skipSpace();
        if (scanner.peek() == ',') {
            scanner.expect(',');
            continue;
        }
        scanner.expect(']');
        break;
    }
    return elements;
}

} // namespace rododav
