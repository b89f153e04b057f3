#pragma once

#include <QCoroTask>
#include <QUrl>

#include <optional>

namespace rododav {

class DialogOpener;

// The organisation picker as a dialog of the window's dialog host.
namespace OrgPickerModal {
    QUrl component();
    // True after a successful switch, false when closed with its close button,
    // nothing when dismissed by a tap outside.
    QCoro::Task<std::optional<bool>> show(DialogOpener& dialogs);
    // The dialog's result as show() gives it.
    std::optional<bool> resultFrom(const QVariant& resolved);
} // namespace OrgPickerModal

} // namespace rododav
