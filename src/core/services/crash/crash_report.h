#pragma once

#include "core/util/instant.h"
#include "core/util/ordered_json.h"

#include <QList>
#include <QPair>
#include <QString>

namespace rododav {

// Text-to-text pairs describing the device, in the order they were gathered.
// Setting an existing key replaces its value in place.
class CrashDeviceInfo {
public:
    CrashDeviceInfo() = default;
    CrashDeviceInfo(std::initializer_list<QPair<QString, QString>> entries);

    void set(const QString& key, const QString& value);
    QString value(const QString& key) const;
    bool contains(const QString& key) const;
    bool isEmpty() const { return m_entries.isEmpty(); }
    QStringList keys() const;
    const QList<QPair<QString, QString>>& entries() const { return m_entries; }

    friend bool operator==(const CrashDeviceInfo& a, const CrashDeviceInfo& b) { return a.m_entries == b.m_entries; }

private:
    QList<QPair<QString, QString>> m_entries;
};

// One recorded error, as kept in the pending file and posted to the server.
class CrashReport {
public:
    // An error raised in the application's own code.
    static inline const QString appErrorType = QStringLiteral("app_error");
    // An error that the view toolkit (Qt, the QML engine) reported.
    static inline const QString uiErrorType = QStringLiteral("ui_error");
    // A fatal signal (segmentation fault, abort ...), recorded by the dying
    // process and reported by the next start.
    static inline const QString nativeCrashType = QStringLiteral("native_crash");
    // Stands in for the stack of a toolkit error that came without one.
    static inline const QString noStackTrace = QStringLiteral("No stack trace");

    CrashReport(QString type, QString error, QString stack, Instant timestamp, QString appVersion, CrashDeviceInfo deviceInfo);

    const QString& type() const { return m_type; }
    const QString& error() const { return m_error; }
    const QString& stack() const { return m_stack; }
    const Instant& timestamp() const { return m_timestamp; }
    const QString& appVersion() const { return m_appVersion; }
    const CrashDeviceInfo& deviceInfo() const { return m_deviceInfo; }

    // type, error, stack, appVersion, timestamp in this order, then every
    // device entry at the top level (an entry named like one of the five
    // replaces it).
    OrderedJsonObject toJson() const;

    // Reads one stored report, older layouts included ("stackTrace",
    // "version", a nested "deviceInfo" object). Every other non-null entry
    // counts as device information. `now` stands in for a missing or
    // unreadable timestamp. Throws JsonTypeError for an entry of the wrong type.
    static CrashReport fromJson(const OrderedJsonObject& object, const Instant& now);

    friend bool operator==(const CrashReport& a, const CrashReport& b) = default;

private:
    QString m_type;
    QString m_error;
    QString m_stack;
    Instant m_timestamp;
    QString m_appVersion;
    CrashDeviceInfo m_deviceInfo;
};

} // namespace rododav
