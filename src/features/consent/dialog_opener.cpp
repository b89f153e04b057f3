/*
 * Forwards dialog requests to a host function when one is set; the default provider makes an
 * opener without one, so dialogs resolve empty until the window connects a host.
 */
#include "features/consent/dialog_opener.h"

#include "core/util/log.h"

namespace rododav {

const Provider<DialogOpener> dialogOpenerProvider { "dialogOpenerProvider", [](Container&) { return std::make_unique<DialogOpener>(); } };

DialogOpener::DialogOpener(Open open) : m_open(std::move(open))
{
}

QCoro::Task<QVariant> DialogOpener::open(QUrl url, QVariantMap properties)
{
    if (!m_open) {
        log::warning("DialogOpener", QStringLiteral("No dialog host to open ") + url.toString());
        return []() -> QCoro::Task<QVariant> { co_return QVariant(); }();
    }
    return m_open(std::move(url), std::move(properties));
}

} // namespace rododav
