/*
 * CrashDeviceInfo is an ordered list of text pairs with a linear search by key, where set replaces
 * a value in place and keeps its position. CrashReport is a value holding one error. toJson puts
 * the five report fields first, then the device entries flat. fromJson accepts current and older
 * layouts: top-level extra entries become device info, and a nested "deviceInfo" object is read
 * after them, so its values win. The report fields fall back to their old names and the timestamp
 * to `now`.
 */
#include "core/services/crash/crash_report.h"

#include "core/util/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace rododav {

// Duplicate keys keep the first position and the last value: {a,1},{b,2},{a,3} gives a=3 then b=2.
CrashDeviceInfo::CrashDeviceInfo(std::initializer_list<QPair<QString, QString>> entries)
{
    for (const auto& [key, value] : entries) {
        set(key, value);
    }
}

void CrashDeviceInfo::set(const QString& key, const QString& value)
{
    for (auto& entry : m_entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    m_entries.append({ key, value });
}

// A missing key and a stored empty value both give an empty string. Use contains to tell them
// apart.
QString CrashDeviceInfo::value(const QString& key) const
{
    for (const auto& entry : m_entries) {
        if (entry.first == key) {
            return entry.second;
        }
    }
    return {};
}

bool CrashDeviceInfo::contains(const QString& key) const
{
    for (const auto& entry : m_entries) {
        if (entry.first == key) {
            return true;
        }
    }
    return false;
}

QStringList CrashDeviceInfo::keys() const
{
    QStringList keys;
    for (const auto& entry : m_entries) {
        keys.append(entry.first);
    }
    return keys;
}

CrashReport::CrashReport(QString type, QString error, QString stack, Instant timestamp, QString appVersion, CrashDeviceInfo deviceInfo)
    : m_type(std::move(type)), m_error(std::move(error)), m_stack(std::move(stack)), m_timestamp(timestamp),
      m_appVersion(std::move(appVersion)), m_deviceInfo(std::move(deviceInfo))
{
}

OrderedJsonObject CrashReport::toJson() const
{
    OrderedJsonObject object {
        { QStringLiteral("type"), m_type },
        { QStringLiteral("error"), m_error },
        { QStringLiteral("stack"), m_stack },
        { QStringLiteral("appVersion"), m_appVersion },
        { QStringLiteral("timestamp"), m_timestamp.toIso8601() },
    };
    // Device entries come after the report fields. OrderedJsonObject::insert with an existing key
    // replaces that field, as the header states.
    for (const auto& [key, value] : m_deviceInfo.entries()) {
        object.insert(key, QJsonValue(value));
    }
    return object;
}

namespace {
    // The stored text of a value: strings as they are, anything else as its JSON
    // text (numbers, booleans, nested lists and objects).
    QString valueText(const QByteArray& jsonText)
    {
        // QJsonDocument only parses an array or object at the top level, so the quoted string is
        // wrapped in "[...]" to have its escapes decoded. A number such as 8 or a literal such as
        // true stays as its text: "8", "true".
        if (jsonText.startsWith('"')) {
            return QJsonDocument::fromJson("[" + jsonText + "]").array().at(0).toString();
        }
        return QString::fromUtf8(jsonText);
    }

    bool isReportKey(const QString& key)
    {
        // The old field names are listed too, so they are never taken as device information.
        static const QStringList reportKeys {
            QStringLiteral("type"),
            QStringLiteral("error"),
            QStringLiteral("stack"),
            QStringLiteral("stackTrace"),
            QStringLiteral("appVersion"),
            QStringLiteral("version"),
            QStringLiteral("timestamp"),
            QStringLiteral("deviceInfo"),
        };
        return reportKeys.contains(key);
    }
} // namespace

CrashReport CrashReport::fromJson(const OrderedJsonObject& object, const Instant& now)
{
    CrashDeviceInfo deviceInfo;
    for (const auto& [key, text] : object.entries()) {
        // JSON null entries are dropped, and every other non-report key is kept as device info in
        // file order.
        if (!isReportKey(key) && text != "null") {
            deviceInfo.set(key, valueText(text));
        }
    }
    // The nested object is read in a second pass, so its values replace top-level ones of the same
    // key. For example, top-level "arch":"x86" followed by nested {"arch":"arm","os":"x"} gives
    // arch=arm in its first position, then os.
    for (const auto& [key, text] : object.entries()) {
        if (key == QLatin1String("deviceInfo") && text.startsWith('{')) {
            const OrderedJsonObject nested = OrderedJsonObject::parse(text);
            for (const auto& [nestedKey, nestedText] : nested.entries()) {
                deviceInfo.set(nestedKey, valueText(nestedText));
            }
        }
    }

    const QJsonObject fields = object.toJsonObject();
    const QString type = json::stringOr(fields, QStringLiteral("type"), appErrorType);
    const QString error = json::stringOr(fields, QStringLiteral("error"), QString());
    QString stack = json::stringOr(fields, QStringLiteral("stack"), QString());
    // The old "stackTrace" field is read only when optionalString finds no "stack" string. The
    // same pattern applies to "version" below.
    if (!json::optionalString(fields, QStringLiteral("stack"))) {
        stack = json::stringOr(fields, QStringLiteral("stackTrace"), QString());
    }
    std::optional<Instant> timestamp;
    if (const auto text = json::optionalString(fields, QStringLiteral("timestamp"))) {
        timestamp = Instant::parseIso8601(*text);
    }
    QString appVersion = json::stringOr(fields, QStringLiteral("appVersion"), QString());
    if (!json::optionalString(fields, QStringLiteral("appVersion"))) {
        appVersion = json::stringOr(fields, QStringLiteral("version"), QString());
    }
    // A timestamp that is absent or that parseIso8601 cannot read becomes `now`.
    return CrashReport(type, error, stack, timestamp.value_or(now), appVersion, std::move(deviceInfo));
}

} // namespace rododav
