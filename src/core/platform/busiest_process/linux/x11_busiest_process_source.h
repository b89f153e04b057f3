#pragma once

#include "core/platform/busiest_process/busiest_process_source.h"

#include <QList>
#include <QString>

namespace rododav {

// The windowed processes are the _NET_WM_PID owners of the window manager's
// client list (_NET_CLIENT_LIST on the root); without a window manager, the
// root's children that carry _NET_WM_PID. The busiest is the one with the
// most utime + stime in /proc/<pid>/stat; its name is /proc/<pid>/comm.
// A few property reads and small file reads: done on the loop.
class X11BusiestProcessSource : public BusiestProcessSource {
public:
    explicit X11BusiestProcessSource(QString procRoot = QStringLiteral("/proc"));

    QCoro::Task<QString> busiestWindowedProcess() override;
    QCoro::Task<> check() override;

    // The process ids owning a window, without repeats, in window order.
    static QList<qint64> windowedProcessIds();
    // The busiest of `pids` by processor time, read under `procRoot`; empty
    // when none could be read.
    static QString busiestOf(const QList<qint64>& pids, const QString& procRoot);

private:
    QString m_procRoot;
};

} // namespace rododav
