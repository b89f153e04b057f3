/*
 * Opens the organisation-picker QML dialog through the dialog opener and maps the value it
 * resolves with to an optional bool.
 */
#include "features/auth/org_picker_modal.h"

#include "core/config/qml_module.h"
#include "core/controls/dialog_opener.h"

#include <QVariant>

namespace rododav::OrgPickerModal {

QUrl component()
{
    return qmlModuleUrl(QStringLiteral("features/auth/OrgPickerModal.qml"));
}

std::optional<bool> resultFrom(const QVariant& resolved)
{
    // Only a value whose type is exactly bool counts. An int 1 or the text "true" gives nullopt,
    // the same as a dismissal.
    if (resolved.typeId() == QMetaType::Bool) {
        return resolved.toBool();
    }
    return std::nullopt;
}

QCoro::Task<std::optional<bool>> show(DialogOpener& dialogs)
{
    auto shown = dialogs.open(component());
    const QVariant resolved = co_await shown;
    co_return resultFrom(resolved);
}

} // namespace rododav::OrgPickerModal
