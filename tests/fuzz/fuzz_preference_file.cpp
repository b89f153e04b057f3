// The preference file as it is found on disk: a JSON object gives its values,
// anything else is moved aside and the store starts empty; the values written
// back read again as the same values.
#include "fuzz_check.h"

#include "core/storage/preference_store.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace rododav;

namespace {
QTemporaryDir* folder = nullptr;

QJsonObject valuesOf(const PreferenceStore& store)
{
    QJsonObject values;
    for (const QString& key : store.keys()) {
        values.insert(key, store.value(key));
    }
    return values;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    // In memory where there is a tmpfs: each run writes the file atomically, and
    // a disk's flush would cost most of the run.
    const QString shm = QStringLiteral("/dev/shm");
    folder = QFileInfo(shm).isWritable() ? new QTemporaryDir(shm + QStringLiteral("/rododav-fuzz-XXXXXX")) : new QTemporaryDir();
    std::atexit([] { delete folder; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = fuzz::bytes(data, size);
    const QString path = folder->filePath(QStringLiteral("preferences.json"));
    QDir(folder->path()).removeRecursively();
    QDir().mkpath(folder->path());
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    const bool readable = error.error == QJsonParseError::NoError && document.isObject();

    QJsonObject values;
    {
        PreferenceStore store(path);
        values = valuesOf(store);
        if (readable) {
            FUZZ_CHECK(values == document.object());
        } else {
            FUZZ_CHECK(values.isEmpty());
            FUZZ_CHECK(!QFile::exists(path));
            FUZZ_CHECK(QDir(folder->path()).entryList(QDir::Files).size() == 1); // the damaged file, set aside
        }
        for (const QString& key : store.keys()) {
            (void)store.getString(key);
            (void)store.getBool(key);
            (void)store.getDouble(key);
            (void)store.getInt(key);
            (void)store.getStringList(key);
        }
        // A write that throws never lets waitFor return: the run's time-out reports it.
        QCoro::waitFor(store.setString(QStringLiteral("fuzz.marker"), QStringLiteral("written")));
        values.insert(QStringLiteral("fuzz.marker"), QStringLiteral("written"));
        FUZZ_CHECK(valuesOf(store) == values);
    }
    PreferenceStore reread(path);
    FUZZ_CHECK(valuesOf(reread) == values);
    return 0;
}
