#include "core/platform/linux/dbus_call.h"

#include "core/util/next_signal.h"

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>

#include <memory>

namespace rododav {

QCoro::Task<QDBusMessage> callDBus(QDBusConnection bus, QDBusMessage call, std::chrono::milliseconds timeout, const QObject* owner)
{
    const QDBusPendingCall pending = bus.asyncCall(call, static_cast<int>(timeout.count()));
    // The watcher announces even an answer that is already there through the
    // event loop, so connecting after making it misses nothing.
    const auto watcher = std::make_unique<QDBusPendingCallWatcher>(pending);
    if (!watcher->isFinished()) {
        auto finished = nextSignal(watcher.get(), &QDBusPendingCallWatcher::finished, { owner });
        co_await std::move(finished);
    }
    co_return watcher->reply();
}

bool isNoOwnerError(const QDBusMessage& answer)
{
    if (answer.type() != QDBusMessage::ErrorMessage) {
        return false;
    }
    const QString name = answer.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

} // namespace rododav
