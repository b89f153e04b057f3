#pragma once

#include "core/util/instant.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace rododav {

// What a process wrote about its own fatal signal (native_crash_handler.h),
// read back at the next start. The file is line-based text:
//
//   talvo-native-crash 1          written when the handler is installed
//   appVersion 2.1.11
//   pid 4711
//   signal 11                     the rest only by a dying process, in this order
//   code 1                        si_code: > 0 the kernel raised it, <= 0 a process sent it
//   address 0x10                  si_addr
//   sender 4700                   si_pid, for a signal a process sent
//   pc 0x55d0c0a1b2c3             the instruction that faulted, where the platform tells it
//   time 1767225600 123456789     CLOCK_REALTIME
//   frame 0x55d0c0a1b2c3          backtrace(), innermost first
//   maps                          then /proc/self/maps as the process saw it
//   end
//
// A crash can cut the tail off (a second fault while writing): whatever
// came before still counts.
struct NativeCrashRecord {
    // One line of /proc/self/maps.
    struct Mapping {
        quint64 start = 0;
        quint64 end = 0; // exclusive
        quint64 fileOffset = 0;
        quint64 inode = 0;
        QString path; // empty for anonymous memory; "[vdso]" and the like as the kernel names them
        bool deleted = false; // the file was replaced or removed while mapped
    };

    // Where a stack address lay: the module and the offset from the
    // module's load base (where its file offset 0 is mapped). The next
    // process has other load bases, so only this pair means anything later.
    struct Location {
        const Mapping* mapping = nullptr;
        quint64 moduleOffset = 0;
    };

    QString appVersion;
    qint64 pid = 0;
    int signal = 0;
    int code = 0;
    quint64 address = 0;
    std::optional<qint64> sender;
    quint64 pc = 0;
    Instant time; // local time
    QList<quint64> frames;
    QList<Mapping> mappings;
    bool complete = false; // the "end" line was reached

    // Gives nothing when the file holds no signal (its process ended some
    // other way) or is not a record.
    static std::optional<NativeCrashRecord> parse(const QByteArray& text);

    // "SIGSEGV (Segmentation fault) at 0x10", "SIGABRT (Aborted)",
    // "SIGSEGV (Segmentation fault) sent by process 4700".
    QString errorText() const;

    // The stack from the faulting instruction outwards: the handler's own
    // frames (those before `pc`) left out when `pc` is among the frames.
    QList<quint64> stackFrames() const;

    std::optional<Location> locate(quint64 address) const;

    // "SIGSEGV" and "Segmentation fault"; "signal 42" and "" for others.
    static QString signalName(int signal);
    static QString signalDescription(int signal);
};

namespace native_crash_format {
    inline constexpr char magic[] = "talvo-native-crash 1";
    inline constexpr char fileSuffix[] = ".crashrec";
} // namespace native_crash_format

} // namespace rododav
