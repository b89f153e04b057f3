// The Linux /proc files of a process, whose command name the process chooses
// itself: a stat line gives its CPU ticks or nothing, never a negative count,
// whatever the name holds; the comm text loses its closing line breaks.
#include "fuzz_check.h"

#include "core/platform/busiest_process/proc_stat.h"

using namespace rododav;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = fuzz::bytes(data, size);
    if (const auto ticks = proc_stat::cpuTicks(text)) {
        FUZZ_CHECK(*ticks >= 0);
        // The same fields after any other name give the same ticks.
        const qsizetype close = text.lastIndexOf(')');
        FUZZ_CHECK(proc_stat::cpuTicks("1 (a) b)" + text.mid(close + 1)) == ticks);
    }

    const QString name = proc_stat::commName(text);
    FUZZ_CHECK(!name.endsWith(QLatin1Char('\n')));
    FUZZ_CHECK(name.size() <= text.size());
    return 0;
}
