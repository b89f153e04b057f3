#pragma once

#include "core/container/provider.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <optional>
#include <stdexcept>

namespace rododav {

class PreferenceStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The per-user key-value preferences: one JSON file in the application-support
// folder. Reads are served from memory; every change is written off the event
// loop, atomically (temporary file, then rename), one write after another, so
// the file on disk always holds some complete, recent state.
class PreferenceStore : public QObject {
    Q_OBJECT

public:
    // Reads `filePath` now (it is small). A damaged file is moved aside and
    // logged, and the store starts empty.
    explicit PreferenceStore(QString filePath, QObject* parent = nullptr);
    ~PreferenceStore() override;

    static QString defaultFilePath();

    QString filePath() const { return m_filePath; }

    bool contains(const QString& key) const { return m_values.contains(key); }
    QStringList keys() const { return m_values.keys(); }
    QJsonValue value(const QString& key) const { return m_values.value(key); }

    // Typed reads give nothing when the key is missing or holds another type.
    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const; // whole numbers only
    std::optional<QStringList> getStringList(const QString& key) const;

    // The change is visible to reads at once; the task completes when it is
    // on disk and throws PreferenceStoreError when it could not be written.
    QCoro::Task<> setString(QString key, QString value);
    QCoro::Task<> setBool(QString key, bool value);
    QCoro::Task<> setDouble(QString key, double value);
    QCoro::Task<> setInt(QString key, qint64 value);
    QCoro::Task<> setStringList(QString key, QStringList value);
    QCoro::Task<> remove(QString key);
    QCoro::Task<> removeKeys(QStringList keys);

    // Completes when every change made so far is on disk.
    QCoro::Task<> flush();

signals:
    void valueChanged(const QString& key);

private:
    QCoro::Task<> setValue(QString key, QJsonValue value);
    QCoro::Task<> persist();
    void load();

    QString m_filePath;
    QJsonObject m_values;
    QThreadPool m_writer; // one thread: writes land in the order they were made
};

extern const Provider<PreferenceStore> preferenceStoreProvider;

} // namespace rododav
