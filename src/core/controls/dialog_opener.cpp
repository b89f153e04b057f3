/*
 * Sends dialog requests from C++ to the installed QML host handler, and provides the opener and
 * the strict true check.
 */
#include "core/controls/dialog_opener.h"

#include "core/util/log.h"

namespace rododav {

const Provider<DialogOpener> dialogOpenerProvider { "dialogOpenerProvider", [](Container&) { return std::make_unique<DialogOpener>(); } };

QCoro::Task<QVariant> DialogOpener::open(QUrl component, QVariantMap properties)
{
    if (!m_handler) {
        log::warning("DialogHost", QStringLiteral("No dialog host installed; not showing ") + component.toString());
        co_return QVariant();
    }
    // Copy the handler: it may be replaced while this dialog is open.
    const Handler handler = m_handler;
    auto shown = handler(std::move(component), std::move(properties));
    co_return co_await shown;
}

bool isExactlyTrue(const QVariant& answer)
{
    // Checking the type first rejects answers such as the string "true" or the number 1, which
    // toBool() would accept.
    return answer.typeId() == QMetaType::Bool && answer.toBool();
}

} // namespace rododav
