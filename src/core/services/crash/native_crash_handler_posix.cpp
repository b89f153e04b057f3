// The fatal-signal handler of Linux (and other POSIX) builds.
#ifndef _WIN32

#include "core/services/crash/native_crash_handler.h"
#include "core/services/crash/native_crash_record.h"
#include "core/storage/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/file.h>
#include <ucontext.h>
#include <unistd.h>

namespace rododav::native_crash {

namespace {
    constexpr int kFatalSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
    constexpr int kMaxFrames = 128;
    // Room for the kernel's signal frame (several KiB with AVX-512 state),
    // the unwinder behind backtrace() and the handler itself.
    constexpr std::size_t kAltStackSize = 256 * 1024;

    // Everything the handler touches is set up before it is installed.
    int g_recordFd = -1;
    int g_mapsFd = -1;
    std::atomic<bool> g_installed { false };
    std::atomic<int> g_handling { 0 }; // the signal being recorded; 0 before any
    std::atomic<bool> g_recorded { false };
    std::atomic<bool> g_abortReported { false };
    std::atomic<HandlerTestHook> g_testHook { nullptr };
    void* g_frames[kMaxFrames];
    char g_copyBuffer[4096];
    alignas(16) char g_altStack[kAltStackSize];
    QString g_ownPath; // never read by the handler

    void writeAll(int fd, const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t written = ::write(fd, data, size);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            data += written;
            size -= std::size_t(written);
        }
    }

    // One line of the record, built in a fixed buffer and written with
    // write(2): no allocation, no stdio, no locale, nothing that may hold a
    // lock the crashed code held.
    class RecordLine {
    public:
        RecordLine& text(const char* text)
        {
            while (*text != '\0') {
                put(*text++);
            }
            return *this;
        }
        RecordLine& hex(std::uintptr_t value)
        {
            char digits[2 * sizeof value];
            int count = 0;
            do {
                digits[count++] = "0123456789abcdef"[value & 0xf];
                value >>= 4;
            } while (value != 0);
            text("0x");
            while (count > 0) {
                put(digits[--count]);
            }
            return *this;
        }
        RecordLine& decimal(long long value)
        {
            unsigned long long magnitude
                = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
            char digits[24];
            int count = 0;
            do {
                digits[count++] = char('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude != 0);
            if (value < 0) {
                put('-');
            }
            while (count > 0) {
                put(digits[--count]);
            }
            return *this;
        }
        void writeTo(int fd)
        {
            put('\n');
            writeAll(fd, m_buffer, m_length);
            m_length = 0;
        }

    private:
        void put(char c)
        {
            if (m_length < sizeof m_buffer) {
                m_buffer[m_length++] = c;
            }
        }
        char m_buffer[256];
        std::size_t m_length = 0;
    };

    std::uintptr_t faultingInstruction(void* context)
    {
        if (!context) {
            return 0;
        }
        [[maybe_unused]] const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
        return std::uintptr_t(machine->gregs[REG_RIP]);
#elif defined(__i386__)
        return std::uintptr_t(machine->gregs[REG_EIP]);
#elif defined(__aarch64__)
        return std::uintptr_t(machine->pc);
#else
        return 0;
#endif
    }

    // The memory map as it is at the crash, not at start-up: plug-ins and
    // QML modules load later, and a frame in one of them is only placed
    // through the map of the moment. The file was opened at install; read
    // from offset 0, the kernel generates it afresh.
    void copyMemoryMap(int fd)
    {
        if (g_mapsFd < 0 || ::lseek(g_mapsFd, 0, SEEK_SET) != 0) {
            return;
        }
        while (true) {
            const ssize_t count = ::read(g_mapsFd, g_copyBuffer, sizeof g_copyBuffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return;
            }
            writeAll(fd, g_copyBuffer, std::size_t(count));
        }
    }

    // The lines a signal's number and time come first in: if writing the
    // rest fails (a second fault), the record still names the crash.
    void writeRecord(int signal, const siginfo_t* info, void* context)
    {
        const int fd = g_recordFd;
        RecordLine line;
        line.text("signal ").decimal(signal).writeTo(fd);
        line.text("code ").decimal(info ? info->si_code : 0).writeTo(fd);
        line.text("address ").hex(info ? std::uintptr_t(info->si_addr) : 0).writeTo(fd);
        if (info && info->si_code <= 0) {
            line.text("sender ").decimal(info->si_pid).writeTo(fd);
        }
        if (const std::uintptr_t pc = faultingInstruction(context)) {
            line.text("pc ").hex(pc).writeTo(fd);
        }
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        line.text("time ").decimal(now.tv_sec).text(" ").decimal(now.tv_nsec).writeTo(fd);
        if (const HandlerTestHook hook = g_testHook.load()) {
            hook(signal);
        }
        // Raw addresses only: naming them (dladdr, backtrace_symbols) would
        // allocate. The next start places them through the map below.
        const int count = ::backtrace(g_frames, kMaxFrames);
        for (int i = 0; i < count; ++i) {
            line.text("frame ").hex(std::uintptr_t(g_frames[i])).writeTo(fd);
        }
        line.text("maps").writeTo(fd);
        copyMemoryMap(fd);
        line.text("end").writeTo(fd);
    }

    void endWithDefaultAction(int signal)
    {
        struct sigaction action { };
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
        // The fatal signals are blocked while the handler runs: this one stays
        // pending and ends the process by its default action (exit status,
        // core dump) as soon as the handler returns. A fault would strike
        // again on return anyway; a signal sent by kill() would not.
        ::raise(signal);
    }

    // Never loops and never records twice. The fatal signals are blocked
    // while it runs, so a fault inside it is fatal at once: the kernel
    // forces the default action of a blocked synchronous fault. A fatal
    // signal of another thread meanwhile finds the flag taken, waits a
    // little for the record to be finished and ends the process itself.
    void onFatalSignal(int signal, siginfo_t* info, void* context)
    {
        const int savedErrno = errno;
        int none = 0;
        if (!g_handling.compare_exchange_strong(none, signal)) {
            for (int i = 0; i < 200 && !g_recorded.load(); ++i) {
                timespec pause { 0, 10'000'000 };
                ::nanosleep(&pause, nullptr);
            }
            endWithDefaultAction(signal);
            errno = savedErrno;
            return;
        }
        if (g_recordFd >= 0 && !(signal == SIGABRT && g_abortReported.load())) {
            writeRecord(signal, info, context);
        }
        g_recorded = true;
        endWithDefaultAction(signal);
        errno = savedErrno;
    }

    QString errnoText(const char* what)
    {
        return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
    }
} // namespace

QString install(const QString& folder, const QString& appVersion)
{
    if (g_installed.exchange(true)) {
        return {};
    }
    if (!ensurePrivateFolder(folder)) {
        return QStringLiteral("cannot create %1").arg(folder);
    }
    const QString path = QDir(folder).filePath(QStringLiteral("%1-%2%3")
                                                   .arg(::getpid())
                                                   .arg(QDateTime::currentMSecsSinceEpoch())
                                                   .arg(QLatin1String(native_crash_format::fileSuffix)));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errnoText("cannot open the crash record");
    }
    // Held for the life of the process and let go by the kernel however the
    // process ends: the next start takes only records whose lock it gets,
    // never the one of a process that still runs.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const QString failure = errnoText("cannot lock the crash record");
        ::close(fd);
        return failure;
    }
    const QByteArray header = QByteArray(native_crash_format::magic) + "\nappVersion " + appVersion.toUtf8() + "\npid "
        + QByteArray::number(qint64(::getpid())) + '\n';
    writeAll(fd, header.constData(), std::size_t(header.size()));
    g_mapsFd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);

    // The first backtrace() loads the unwinder (dlopen, malloc): done here,
    // never for the first time inside the handler.
    void* warmUp[4];
    ::backtrace(warmUp, 4);

    // A stack overflow leaves no stack to run the handler on: it runs on a
    // stack of its own. Alternate stacks are per thread; this one serves the
    // thread that installs (the event loop's, where nearly all code runs).
    // An overflow on another thread still ends the process, unrecorded.
    stack_t altStack {};
    altStack.ss_sp = g_altStack;
    altStack.ss_size = sizeof g_altStack;
    ::sigaltstack(&altStack, nullptr);

    g_recordFd = fd;
    g_ownPath = path;
    struct sigaction action { };
    action.sa_sigaction = &onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : kFatalSignals) {
        ::sigaction(signal, &action, nullptr);
    }
    return {};
}

void abortAlreadyReported()
{
    g_abortReported = true;
}

QString ownRecordPath()
{
    return g_ownPath;
}

void setHandlerTestHook(HandlerTestHook hook)
{
    g_testHook = hook;
}

} // namespace rododav::native_crash

#endif
