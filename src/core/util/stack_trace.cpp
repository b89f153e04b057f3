#include "core/util/stack_trace.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>

#if __has_include(<execinfo.h>) && __has_include(<cxxabi.h>)
#include <cxxabi.h>
#include <execinfo.h>
#define RODODAV_HAS_BACKTRACE 1
#endif

namespace rododav {

namespace {
#ifdef RODODAV_HAS_BACKTRACE
    // backtrace_symbols gives "binary(mangled+0x1f) [0xaddress]": swap the mangled
    // name for its readable form and keep the rest as the runtime wrote it.
    QString demangledFrame(const char* frame)
    {
        const QString text = QString::fromLocal8Bit(frame);
        const qsizetype open = text.indexOf(QLatin1Char('('));
        const qsizetype plus = open < 0 ? -1 : text.indexOf(QLatin1Char('+'), open);
        if (open < 0 || plus <= open + 1) {
            return text;
        }
        const QByteArray mangled = text.mid(open + 1, plus - open - 1).toLocal8Bit();
        int status = 0;
        char* readable = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
        if (status != 0 || !readable) {
            std::free(readable);
            return text;
        }
        QString result = text.left(open + 1) + QString::fromLocal8Bit(readable) + text.mid(plus);
        std::free(readable);
        return result;
    }
#endif
} // namespace

QString currentStackTrace(int skipFrames)
{
#ifdef RODODAV_HAS_BACKTRACE
    constexpr int kMaxFrames = 64;
    void* addresses[kMaxFrames];
    const int count = backtrace(addresses, kMaxFrames);
    char** symbols = backtrace_symbols(addresses, count);
    if (!symbols) {
        return {};
    }
    QStringList lines;
    // Frame 0 is this function.
    for (int i = 1 + std::max(skipFrames, 0); i < count; ++i) {
        lines.append(QStringLiteral("#%1 %2").arg(i - 1 - std::max(skipFrames, 0)).arg(demangledFrame(symbols[i])));
    }
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
#else
    Q_UNUSED(skipFrames);
    return {};
#endif
}

} // namespace rododav
