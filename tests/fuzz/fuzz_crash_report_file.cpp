// The file of pending crash reports: any text gives the reports read before
// a failure and a typed error text, never a crash; the reports written back
// read again without an error, and writing them once more gives the same text.
#include "fuzz_check.h"

#include "core/services/crash/crash_report_file.h"

using namespace rododav;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Instant now = Instant::fromMicroseconds(1'700'000'000'000'000, true);
    const CrashReportFile::LoadResult first = CrashReportFile::parse(fuzz::bytes(data, size), now);
    const QByteArray written = CrashReportFile::serialise(first.reports);
    const CrashReportFile::LoadResult second = CrashReportFile::parse(written, now);
    FUZZ_CHECK(second.error.isEmpty());
    FUZZ_CHECK(second.reports.size() == first.reports.size());
    const QByteArray rewritten = CrashReportFile::serialise(second.reports);
    const CrashReportFile::LoadResult third = CrashReportFile::parse(rewritten, now);
    FUZZ_CHECK(third.error.isEmpty());
    FUZZ_CHECK(third.reports == second.reports);
    FUZZ_CHECK(CrashReportFile::serialise(third.reports) == rewritten);
    return 0;
}
