/*
 * Opens the palette dialog with the actions' shown fields (no operations) and, once the dialog
 * resolves, runs the chosen action's operation. chosenFrom keeps an answer only when it is an
 * index inside the list.
 */
#include "features/palette/command_palette.h"

#include "core/config/qml_module.h"
#include "core/controls/dialog_opener.h"
#include "features/palette/palette_model.h"

#include <QVariantMap>

namespace rododav::CommandPalette {

QUrl component()
{
    return qmlModuleUrl(QStringLiteral("features/palette/CommandPalette.qml"));
}

std::optional<int> chosenFrom(const QVariant& resolved, int count)
{
    bool ok = false;
    // An invalid or null answer (a dismissal) becomes -1, and a value that does not convert leaves
    // ok false, so both end as nullopt. With count 3, an answer of 3 is refused and 2 is kept.
    const int index = resolved.isValid() && !resolved.isNull() ? resolved.toInt(&ok) : -1;
    if (!ok || index < 0 || index >= count) {
        return std::nullopt;
    }
    return index;
}

QCoro::Task<> show(DialogOpener& dialogs, QList<PaletteAction> actions)
{
    auto shown = dialogs.open(component(), QVariantMap { { QStringLiteral("actions"), PaletteModel::toVariantList(actions) } });
    const QVariant resolved = co_await shown;
    // The by-value list lives in the coroutine frame, so it is still there after the await. An
    // action without onSelected is skipped.
    if (const std::optional<int> index = chosenFrom(resolved, int(actions.size())); index && actions.at(*index).onSelected) {
        actions.at(*index).onSelected();
    }
}

} // namespace rododav::CommandPalette
