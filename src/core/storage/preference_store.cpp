/*
 * Keeps preferences in a QJsonObject in memory, loaded once from a JSON file at construction, and
 * writes them back on a one-thread pool. Every setter and remover changes the object, emits
 * valueChanged, and then awaits persist, which serialises a snapshot on the event loop and hands
 * the bytes to the pool. Because the pool has one thread, writes land in the order their snapshots
 * were taken, and flush or the destructor waits for them to drain.
 */
#include "core/storage/preference_store.h"

#include "core/storage/private_files.h"
#include "core/util/log.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace rododav {

namespace {
    constexpr const char* kComponent = "Preferences";

} // namespace

PreferenceStore::PreferenceStore(QString filePath, QObject* parent) : QObject(parent), m_filePath(std::move(filePath))
{
    // One thread is what keeps the writes ordered; it must be set before load or any write queues
    // work.
    m_writer.setMaxThreadCount(1);
    load();
}

PreferenceStore::~PreferenceStore()
{
    // Pending writes finish before the store goes away, so the last change made is not lost at
    // shutdown.
    m_writer.waitForDone();
}

QString PreferenceStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences.json");
}

void PreferenceStore::load()
{
    QFile file(m_filePath);
    // A missing file is a first run: the store starts empty and nothing is logged.
    if (!file.exists()) {
        return;
    }
    // An unreadable file is only logged and left in place, unlike a damaged one.
    if (!file.open(QIODevice::ReadOnly)) {
        log::error(kComponent, QStringLiteral("Cannot read %1: %2").arg(m_filePath, file.errorString()));
        return;
    }
    const QByteArray text = file.readAll();
    file.close();
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        m_values = document.object();
        return;
    }
    // The damaged file is renamed with the current milliseconds since the epoch appended, so
    // earlier damaged copies are not overwritten and the next save starts a fresh file.
    const QString aside = m_filePath + QStringLiteral(".damaged-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    QFile::rename(m_filePath, aside);
    log::error(kComponent, QStringLiteral("Damaged preference file moved to %1; starting empty").arg(aside));
}

std::optional<QString> PreferenceStore::getString(const QString& key) const
{
    const QJsonValue v = m_values.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<bool> PreferenceStore::getBool(const QString& key) const
{
    const QJsonValue v = m_values.value(key);
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

std::optional<double> PreferenceStore::getDouble(const QString& key) const
{
    const QJsonValue v = m_values.value(key);
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

std::optional<qint64> PreferenceStore::getInt(const QString& key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    // Only whole values within the stated magnitude are returned; for example 3.0 gives 3, while
    // 3.5 and 1e16 give nothing.
    if (std::trunc(d) != d || std::abs(d) > 9.007199254740992e15) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isArray()) {
        return std::nullopt;
    }
    QStringList list;
    for (const QJsonValue& item : v.toArray()) {
        // A single non-text element makes the whole read give nothing rather than a partial list.
        if (!item.isString()) {
            return std::nullopt;
        }
        list.append(item.toString());
    }
    return list;
}

QCoro::Task<> PreferenceStore::setString(QString key, QString value)
{
    return setValue(std::move(key), QJsonValue(value));
}

QCoro::Task<> PreferenceStore::setBool(QString key, bool value)
{
    return setValue(std::move(key), QJsonValue(value));
}

QCoro::Task<> PreferenceStore::setDouble(QString key, double value)
{
    return setValue(std::move(key), QJsonValue(value));
}

QCoro::Task<> PreferenceStore::setInt(QString key, qint64 value)
{
    return setValue(std::move(key), QJsonValue(value));
}

QCoro::Task<> PreferenceStore::setStringList(QString key, QStringList value)
{
    return setValue(std::move(key), QJsonValue(QJsonArray::fromStringList(value)));
}

QCoro::Task<> PreferenceStore::setValue(QString key, QJsonValue value)
{
    // The value is in memory and announced before the write completes, so listeners read the new
    // value even if saving later fails.
    m_values.insert(key, value);
    emit valueChanged(key);
    co_await persist();
}

QCoro::Task<> PreferenceStore::remove(QString key)
{
    return removeKeys(QStringList { std::move(key) });
}

QCoro::Task<> PreferenceStore::removeKeys(QStringList keys)
{
    QStringList removed;
    for (const QString& key : keys) {
        // Only keys that were actually present emit valueChanged; the file is rewritten even when
        // none were.
        if (m_values.contains(key)) {
            m_values.remove(key);
            removed.append(key);
        }
    }
    for (const QString& key : removed) {
        emit valueChanged(key);
    }
    co_await persist();
}

QCoro::Task<> PreferenceStore::flush()
{
    // The empty job is queued behind every write already given to the one writer thread, so it
    // finishes only after all of them.
    QFuture<void> drained = QtConcurrent::run(&m_writer, [] {});
    co_await drained;
}

QCoro::Task<> PreferenceStore::persist()
{
    // The snapshot is taken now, on the event loop; the writer thread only
    // puts bytes on disk, in the order the snapshots were taken.
    const QByteArray text = QJsonDocument(m_values).toJson(QJsonDocument::Compact);
    const QString path = m_filePath;
    QFuture<QString> written = QtConcurrent::run(&m_writer, [path, text] { return writePrivateFileAtomically(path, text); });
    const QString failure = co_await written;
    // writePrivateFileAtomically returns an empty text on success and an error description
    // otherwise.
    if (!failure.isEmpty()) {
        log::error(kComponent, QStringLiteral("Failed to save preferences: ") + failure);
        throw PreferenceStoreError("Failed to save preferences: " + failure.toStdString());
    }
}

const Provider<PreferenceStore> preferenceStoreProvider { "preferenceStoreProvider",
    [](Container&) { return std::make_unique<PreferenceStore>(PreferenceStore::defaultFilePath()); } };

} // namespace rododav
