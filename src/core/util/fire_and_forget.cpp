#include "core/util/fire_and_forget.h"

#include "core/util/log.h"
#include "core/util/wakeup.h"

#include <QByteArray>

namespace rododav {

namespace {
    UnhandledErrorHook& hookSlot()
    {
        static UnhandledErrorHook hook;
        return hook;
    }

    QCoro::Task<> guarded(QCoro::Task<> task, QString component)
    {
        try {
            co_await std::move(task);
        } catch (const AwaitAbandoned&) {
            // Its object went first (at exit, or with its owner): nobody is
            // left to answer, and nothing failed.
            log::info(component.toUtf8().constData(), QStringLiteral("Work left off: what it waited for was destroyed"));
        } catch (...) {
            const auto error = std::current_exception();
            log::error(component.toUtf8().constData(), QStringLiteral("Unhandled error: ") + describeException(error));
            reportUnhandledError(error, component);
        }
    }
} // namespace

void setUnhandledErrorHook(UnhandledErrorHook hook)
{
    hookSlot() = std::move(hook);
}

void reportUnhandledError(std::exception_ptr error, const QString& context)
{
    if (const auto& hook = hookSlot()) {
        try {
            hook(error, context);
        } catch (...) {
            // A failing reporter must never take the caller down with it.
        }
    }
}

QString describeException(std::exception_ptr error)
{
    if (!error) {
        return QStringLiteral("unknown error");
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void fireAndForget(QCoro::Task<> task, QString component)
{
    // The returned task is dropped on purpose: QCoro tasks run eagerly and
    // keep their frame alive until they finish.
    guarded(std::move(task), std::move(component));
}

} // namespace rododav
