#include "core/platform/busiest_process/linux/gnome_shell_busiest_process_source.h"

#include "core/platform/busiest_process/linux/x11_busiest_process_source.h"

#include <QDBusArgument>

namespace rododav {

GnomeShellBusiestProcessSource::GnomeShellBusiestProcessSource(QDBusConnection bus, QString procRoot)
    : m_extension(std::move(bus)), m_procRoot(std::move(procRoot))
{
}

QCoro::Task<std::optional<QList<qint64>>> GnomeShellBusiestProcessSource::windowedProcessIds()
{
    const std::optional<QDBusMessage> answer
        = co_await m_extension.call(QStringLiteral("Windows"), &status(), QStringLiteral("GNOME Shell extension"));
    if (!answer) {
        co_return std::nullopt;
    }
    QList<qint64> pids;
    const QVariant value = answer->arguments().value(0);
    if (!value.canConvert<QDBusArgument>()) {
        throw std::runtime_error("the GNOME Shell extension's window list has the wrong shape");
    }
    const QDBusArgument list = value.value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        uint pid = 0;
        QString windowClass;
        list.beginStructure();
        list >> pid >> windowClass;
        list.endStructure();
        if (pid > 0 && !pids.contains(qint64(pid))) {
            pids.append(qint64(pid));
        }
    }
    list.endArray();
    co_return pids;
}

QCoro::Task<QString> GnomeShellBusiestProcessSource::busiestWindowedProcess()
{
    const std::optional<QList<qint64>> pids = co_await windowedProcessIds();
    if (!pids) {
        co_return QString();
    }
    co_return X11BusiestProcessSource::busiestOf(*pids, m_procRoot);
}

QCoro::Task<> GnomeShellBusiestProcessSource::check()
{
    co_await windowedProcessIds();
}

} // namespace rododav
