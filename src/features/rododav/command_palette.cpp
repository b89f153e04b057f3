#include "features/rododav/command_palette.h"

#include "core/widgets/dialog_opener.h"
#include "features/rododav/palette_model.h"

#include <QJSEngine>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace rododav::CommandPalette {

namespace {
    // The dialog may still be bound to its model until the host's deferred
    // deletion has run, so the model goes the same way.
    struct DeleteLater {
        void operator()(QObject* object) const { object->deleteLater(); }
    };
} // namespace

QUrl component()
{
    return DialogOpener::moduleComponent(QStringLiteral("features/rododav/CommandPalette.qml"));
}

QCoro::Task<> show(DialogOpener& dialogs, QList<PaletteAction> actions)
{
    std::unique_ptr<PaletteModel, DeleteLater> model(new PaletteModel(std::move(actions)));
    QJSEngine::setObjectOwnership(model.get(), QJSEngine::CppOwnership);
    auto shown = dialogs.open(component(), QVariantMap { { QStringLiteral("paletteModel"), QVariant::fromValue<QObject*>(model.get()) } });
    co_await shown;
    if (std::optional<PaletteAction> action = model->takeChosen(); action && action->onSelected) {
        action->onSelected();
    }
}

} // namespace rododav::CommandPalette
