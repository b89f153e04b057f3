// The allocator tuning the executable applies before anything else: freed
// large blocks go back to the system, also after a larger block was freed.
// glibc on its own raises its mmap threshold to the size of each freed
// mmapped block, so after one desktop-sized picture the next megabytes came
// from the heap and stayed with the process.
#include "app/allocator_tuning.h"

#include <QFile>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace rododav;

namespace {

// The process's anonymous memory (its heaps and mmapped blocks) in KiB.
qint64 anonymousKb()
{
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith("Anonymous:")) {
            return line.mid(10).trimmed().split(' ').constFirst().toLongLong();
        }
    }
    return -1;
}

// Seen from outside, so the compiler cannot leave out an allocation and its free.
void* volatile g_lastBlock = nullptr;

void* touched(std::size_t bytes)
{
    void* block = std::malloc(bytes);
    std::memset(block, 1, bytes);
    g_lastBlock = block;
    return block;
}

} // namespace

class TestAllocatorTuning : public QObject {
    Q_OBJECT

private slots:
    void freedMegabytesLeaveTheProcess()
    {
#if !defined(__GLIBC__)
        QSKIP("the tuning is for glibc");
#endif
#if defined(__SANITIZE_ADDRESS__)
        // Its allocator stands in for glibc's and keeps freed blocks in
        // quarantine: there is no glibc allocator to tune or to measure.
        QSKIP("AddressSanitizer replaces glibc's allocator");
#endif
        if (anonymousKb() < 0) {
            QSKIP("no /proc/self/smaps_rollup");
        }
        tuneAllocator();
        // A desktop-sized picture, freed: untuned, the threshold is 16 MiB from here on.
        std::free(touched(16 << 20));
        const qint64 before = anonymousKb();
        std::vector<void*> blocks;
        for (int i = 0; i < 32; ++i) {
            blocks.push_back(touched(1 << 20));
        }
        // The last one stays, so a heap could not give back its free top either.
        for (int i = 0; i + 1 < 32; ++i) {
            std::free(blocks[std::size_t(i)]);
        }
        const qint64 grown = anonymousKb() - before;
        std::free(blocks.back());
        QVERIFY2(grown < 8 * 1024, qPrintable(QStringLiteral("%1 KiB still held after 31 of 32 MiB were freed").arg(grown)));
    }
};

QTEST_APPLESS_MAIN(TestAllocatorTuning)
#include "test_allocator_tuning.moc"
