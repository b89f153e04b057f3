#include "core/services/crash/native_crash_symbolizer.h"

#include "core/platform/process/child_process.h"
#include "core/services/crash/crash_report.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace rododav::native_crash {

namespace {
    using Mapping = NativeCrashRecord::Mapping;

    enum class Addressing {
        unusable, // the file is gone or another one now, or no ELF file
        fromBase, // position-independent: looked up by the offset from the load base
        absolute, // linked at fixed addresses (ET_EXEC): looked up as they were
    };

    // How a module's addresses can be looked up in the file now at its path.
    // Reads the file system: off the event loop.
    Addressing addressingOf(const Mapping& mapping)
    {
#ifndef _WIN32
        struct stat info { };
        if (mapping.deleted || ::stat(QFile::encodeName(mapping.path).constData(), &info) != 0 || quint64(info.st_ino) != mapping.inode) {
            return Addressing::unusable;
        }
        QFile file(mapping.path);
        if (!file.open(QIODevice::ReadOnly)) {
            return Addressing::unusable;
        }
        const QByteArray head = file.read(18);
        if (head.size() < 18
            || !head.startsWith("\x7f"
                                "ELF")) {
            return Addressing::unusable;
        }
        // e_type, in the byte order EI_DATA names (2: big-endian).
        const auto low = uchar(head.at(head.at(5) == 2 ? 17 : 16));
        const auto high = uchar(head.at(head.at(5) == 2 ? 16 : 17));
        constexpr int kFixedAddressExecutable = 2; // ET_EXEC
        return (high << 8 | low) == kFixedAddressExecutable ? Addressing::absolute : Addressing::fromBase;
#else
        Q_UNUSED(mapping);
        return Addressing::unusable;
#endif
    }

    // One line of `addr2line -f -C -p -s`: "function at file:line", "?? ??:0".
    QString frameName(const QByteArray& line)
    {
        QString text = QString::fromLocal8Bit(line).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1String("??"))) {
            return {};
        }
        const qsizetype unknownPlace = text.lastIndexOf(QLatin1String(" at ??:"));
        if (unknownPlace > 0) {
            text.truncate(unknownPlace);
        }
        return text;
    }

    struct ModuleFrames {
        Mapping mapping;
        QList<int> frames; // indexes into the stack
    };
} // namespace

QCoro::Task<QString> symbolizedStack(NativeCrashRecord record, std::chrono::milliseconds timeoutPerModule)
{
    const QList<quint64> frames = record.stackFrames();
    if (frames.isEmpty()) {
        co_return CrashReport::noStackTrace;
    }
    QStringList places;
    QStringList names;
    QList<std::optional<NativeCrashRecord::Location>> locations;
    QMap<QString, ModuleFrames> modules; // by path: the same order on every run
    for (int i = 0; i < frames.size(); ++i) {
        const auto location = record.locate(frames.at(i));
        locations.append(location);
        names.append(QString());
        if (!location || location->mapping->path.isEmpty()) {
            places.append(QStringLiteral("0x") + QString::number(frames.at(i), 16));
            continue;
        }
        const Mapping& mapping = *location->mapping;
        places.append(QFileInfo(mapping.path).fileName() + QStringLiteral("+0x") + QString::number(location->moduleOffset, 16));
        if (!mapping.path.startsWith(QLatin1Char('['))) {
            ModuleFrames& module = modules[mapping.path];
            module.mapping = mapping;
            module.frames.append(i);
        }
    }

    QList<Mapping> mappings;
    for (const ModuleFrames& module : std::as_const(modules)) {
        mappings.append(module.mapping);
    }
    QFuture<QList<Addressing>> checking = QtConcurrent::run([mappings] {
        QList<Addressing> addressing;
        for (const Mapping& mapping : mappings) {
            addressing.append(addressingOf(mapping));
        }
        return addressing;
    });
    const QList<Addressing> addressing = co_await checking;

    qsizetype moduleIndex = 0;
    for (const ModuleFrames& module : std::as_const(modules)) {
        const Addressing mode = addressing.value(moduleIndex++, Addressing::unusable);
        if (mode == Addressing::unusable) {
            continue;
        }
        QStringList arguments { QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-p"), QStringLiteral("-s"),
            QStringLiteral("-e"), module.mapping.path };
        for (const int frame : module.frames) {
            quint64 address = mode == Addressing::absolute ? frames.at(frame) : locations.at(frame)->moduleOffset;
            // Outer frames hold return addresses, the instruction after the
            // call: one byte back lies in the call itself.
            if (frame > 0 && address > 0) {
                --address;
            }
            arguments.append(QStringLiteral("0x") + QString::number(address, 16));
        }
        try {
            auto running = runChildProcess(QStringLiteral("addr2line"), arguments, timeoutPerModule);
            const ChildProcessResult result = co_await std::move(running);
            const QList<QByteArray> lines = result.standardOutput.split('\n');
            if (result.exitCode != 0 || lines.size() < module.frames.size()) {
                continue;
            }
            for (qsizetype i = 0; i < module.frames.size(); ++i) {
                names[module.frames.at(i)] = frameName(lines.at(i));
            }
        } catch (...) {
            // No addr2line, or it failed: the module and offset still place the frame.
        }
    }

    QStringList lines;
    for (int i = 0; i < frames.size(); ++i) {
        QString line = QStringLiteral("#%1 %2").arg(i).arg(places.at(i));
        if (!names.at(i).isEmpty()) {
            line += QLatin1Char(' ') + names.at(i);
        }
        lines.append(line);
    }
    co_return lines.join(QLatin1Char('\n'));
}

} // namespace rododav::native_crash
