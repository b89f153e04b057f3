/*
 * Reads back the text record the fatal-signal handler writes and turns it into the parts of a
 * report. parse takes the magic line, then key/value lines, then everything after "maps" as
 * memory-map lines until "end". errorText names the signal, and either the fault address or the
 * process that sent it. stackFrames trims the handler's own frames. locate places an address
 * inside a mapped file, using the mappings in the order the map lists them.
 */
#include "core/services/crash/native_crash_record.h"

#include <QByteArrayView>

#include <csignal>

namespace rododav {

namespace {
    std::optional<quint64> hexNumber(QByteArrayView text)
    {
        // The writer's numbers carry "0x" and the map's do not; both parse.
        if (text.startsWith("0x")) {
            text = text.sliced(2);
        }
        bool ok = false;
        // Text that fails to parse gives nullopt rather than 0, so callers can tell a bad field
        // from a zero one.
        const quint64 value = text.toULongLong(&ok, 16);
        return ok ? std::optional<quint64>(value) : std::nullopt;
    }

    std::optional<qint64> decimalNumber(QByteArrayView text)
    {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(value) : std::nullopt;
    }

    // "55d0c0a00000-55d0c0a1c000 r-xp 00001000 fe:00 247134   /usr/bin/app"
    std::optional<NativeCrashRecord::Mapping> parseMapping(QByteArrayView line)
    {
        // simplified collapses the padding between columns, so fields 0 to 4 are the range,
        // permissions, offset, device and inode; a line truncated before the inode is no mapping.
        const QList<QByteArray> fields = line.toByteArray().simplified().split(' ');
        if (fields.size() < 5) {
            return std::nullopt;
        }
        const qsizetype dash = fields.at(0).indexOf('-');
        if (dash <= 0) {
            return std::nullopt;
        }
        const auto start = hexNumber(QByteArrayView(fields.at(0)).first(dash));
        const auto end = hexNumber(QByteArrayView(fields.at(0)).sliced(dash + 1));
        const auto offset = hexNumber(fields.at(2));
        const auto inode = decimalNumber(fields.at(4));
        // A range with end <= start is rejected, so every stored mapping holds at least one
        // address.
        if (!start || !end || !offset || !inode || *end <= *start) {
            return std::nullopt;
        }
        NativeCrashRecord::Mapping mapping { *start, *end, *offset, quint64(*inode), {}, false };
        // The path is the rest of the line after the inode; it may hold blanks.
        qsizetype at = 0;
        // The path is cut from the raw line, not from fields, because simplified would collapse
        // blanks inside it: each pass skips the blanks and then one field, leaving at just past
        // the inode. An anonymous mapping ends up with an empty path.
        for (int field = 0; field < 5; ++field) {
            while (at < line.size() && line.at(at) == ' ') {
                ++at;
            }
            while (at < line.size() && line.at(at) != ' ') {
                ++at;
            }
        }
        QByteArray path = line.sliced(at).toByteArray().trimmed();
        static constexpr QByteArrayView deletedMark = " (deleted)";
        // The kernel appends " (deleted)" for a file removed since it was mapped; stripping it
        // keeps the path comparable and sets the flag instead.
        if (path.endsWith(deletedMark)) {
            path.chop(deletedMark.size());
            mapping.deleted = true;
        }
        mapping.path = QString::fromLocal8Bit(path);
        return mapping;
    }
} // namespace

std::optional<NativeCrashRecord> NativeCrashRecord::parse(const QByteArray& text)
{
    // The newline after "end" leaves an empty last element, which the loop never reaches.
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != native_crash_format::magic) {
        return std::nullopt;
    }
    NativeCrashRecord record;
    bool hasSignal = false;
    bool inMaps = false;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    // Starts after the magic line; a repeated key overwrites, except frame, which appends in stack
    // order.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines.at(i);
        // A record cut short by a second fault has no "end": what was read is kept, with complete
        // left false.
        if (line == "end") {
            record.complete = true;
            break;
        }
        // After "maps", every line is a mapping line; unparsable ones are skipped, and no more
        // keys are read.
        if (inMaps) {
            if (auto mapping = parseMapping(line)) {
                record.mappings.append(std::move(*mapping));
            }
            continue;
        }
        if (line == "maps") {
            inMaps = true;
            continue;
        }
        const qsizetype blank = line.indexOf(' ');
        // Empty lines and lines without a key before a blank are ignored.
        if (blank <= 0) {
            continue;
        }
        const QByteArrayView key = line.first(blank);
        const QByteArrayView value = line.sliced(blank + 1);
        if (key == "appVersion") {
            record.appVersion = QString::fromUtf8(value);
        } else if (key == "pid") {
            record.pid = decimalNumber(value).value_or(0);
        } else if (key == "signal") {
            if (const auto number = decimalNumber(value)) {
                record.signal = int(*number);
                hasSignal = true;
            }
        } else if (key == "code") {
            record.code = int(decimalNumber(value).value_or(0));
        } else if (key == "address") {
            record.address = hexNumber(value).value_or(0);
        } else if (key == "sender") {
            // Left empty when absent: the handler writes it only for si_code <= 0.
            record.sender = decimalNumber(value);
        } else if (key == "pc") {
            record.pc = hexNumber(value).value_or(0);
        } else if (key == "time") {
            // "12 500000" gives 12 s and 500000 ns, stored below as 12000500 microseconds; a
            // missing nanosecond part counts as 0.
            const qsizetype split = value.indexOf(' ');
            seconds = decimalNumber(split < 0 ? value : value.first(split)).value_or(0);
            nanoseconds = split < 0 ? 0 : decimalNumber(value.sliced(split + 1)).value_or(0);
        } else if (key == "frame") {
            if (const auto address = hexNumber(value)) {
                record.frames.append(*address);
            }
        }
    }
    // A header-only file, such as one left by a process that never took a fatal signal, yields no
    // record.
    if (!hasSignal) {
        return std::nullopt;
    }
    record.time = Instant::fromMicroseconds(seconds * 1'000'000 + nanoseconds / 1000, false);
    return record;
}

// Signal numbers differ between platforms, so the cases use the macros; SIGBUS is guarded where it
// is undefined, and unknown numbers read "signal N".
QString NativeCrashRecord::signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return QStringLiteral("SIGSEGV");
#ifdef SIGBUS
    case SIGBUS:
        return QStringLiteral("SIGBUS");
#endif
    case SIGFPE:
        return QStringLiteral("SIGFPE");
    case SIGILL:
        return QStringLiteral("SIGILL");
    case SIGABRT:
        return QStringLiteral("SIGABRT");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

QString NativeCrashRecord::signalDescription(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return QStringLiteral("Segmentation fault");
#ifdef SIGBUS
    case SIGBUS:
        return QStringLiteral("Bus error");
#endif
    case SIGFPE:
        return QStringLiteral("Floating-point exception");
    case SIGILL:
        return QStringLiteral("Illegal instruction");
    case SIGABRT:
        return QStringLiteral("Aborted");
    default:
        return {};
    }
}

QString NativeCrashRecord::errorText() const
{
    QString text = signalName(signal);
    const QString description = signalDescription(signal);
    if (!description.isEmpty()) {
        text += QStringLiteral(" (%1)").arg(description);
    }
    // si_addr means something only for a fault the kernel raised; for a
    // signal a process sent, the same bytes hold the sender.
    const bool faultWithAddress = code > 0 && signal != SIGABRT;
    if (faultWithAddress) {
        text += QStringLiteral(" at 0x") + QString::number(address, 16);
    } else if (sender && *sender != pid) {
        text += QStringLiteral(" sent by process %1").arg(*sender);
    }
    return text;
}

QList<quint64> NativeCrashRecord::stackFrames() const
{
    // backtrace ran inside the handler, so the first frames are the handler's own; cutting at pc,
    // when it appears, starts the stack at the faulting instruction.
    if (pc != 0) {
        const qsizetype at = frames.indexOf(pc);
        if (at >= 0) {
            return frames.mid(at);
        }
    }
    return frames;
}

std::optional<NativeCrashRecord::Location> NativeCrashRecord::locate(quint64 address) const
{
    for (qsizetype i = 0; i < mappings.size(); ++i) {
        const Mapping& mapping = mappings.at(i);
        if (address < mapping.start || address >= mapping.end) {
            continue;
        }
        // Anonymous and bracketed mappings such as [heap] or [vdso] have no file, so the offset
        // counts from the mapping's start.
        if (mapping.path.isEmpty() || mapping.path.startsWith(QLatin1Char('['))) {
            return Location { &mapping, address - mapping.start };
        }
        // The load base: the lowest mapping of the same file at file offset 0.
        quint64 base = mapping.start - mapping.fileOffset;
        // Scanning backwards from i relies on the map's ascending order; the inode check keeps a
        // file replaced under the same path from being taken.
        for (qsizetype j = i; j >= 0; --j) {
            const Mapping& earlier = mappings.at(j);
            if (earlier.path == mapping.path && earlier.inode == mapping.inode && earlier.fileOffset == 0) {
                base = earlier.start;
                break;
            }
        }
        return Location { &mapping, address - base };
    }
    // An address outside every mapping cannot be placed.
    return std::nullopt;
}

} // namespace rododav
