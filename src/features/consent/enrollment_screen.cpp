/*
 * Builds the face enrollment controller, wires its upload to the API, opens the page through the
 * dialog host and waits for it to close. The upload goes through a free coroutine that holds only
 * the API pointer and its own copies of the bytes and filename. A page that closes with no valid,
 * non-null answer gives nothing; otherwise the controller's result is returned, which may itself
 * be empty.
 */
#include "features/consent/enrollment_screen.h"

#include "core/config/qml_module.h"
#include "core/container/container.h"
#include "core/controls/dialog_opener.h"
#include "core/platform/webcam/webcam.h"
#include "core/services/api/rododav_api.h"
#include "features/consent/dialog_model_holder.h"

namespace rododav {

QUrl EnrollmentScreen::component()
{
    return qmlModuleUrl(QStringLiteral("features/consent/EnrollmentScreen.qml"));
}

namespace {
    // A free coroutine with its arguments by value: it may outlive the page.
    QCoro::Task<> enrollThrough(RododavApi* api, QByteArray imageBytes, QString filename)
    {
        auto sent = api->enrollFace(std::move(imageBytes), std::move(filename));
        co_await std::move(sent);
    }
} // namespace

QCoro::Task<std::optional<EnrollmentResult>> EnrollmentScreen::show(Container& container)
{
    RododavApi* api = &container.read(rododavApiProvider);
    DialogModelHolder<EnrollmentController> model(new EnrollmentController(container.read(webcamProvider),
        [api](QByteArray bytes, QString filename) { return enrollThrough(api, std::move(bytes), std::move(filename)); }));
    // Started before the page opens, so the camera check is already under way while QML loads it.
    model->start();
    QVariantMap properties { { QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get()) } };
    auto shown = container.read(dialogOpenerProvider).open(component(), std::move(properties));
    const QVariant answer = co_await std::move(shown);
    if (!answer.isValid() || answer.isNull()) {
        co_return std::nullopt;
    }
    std::optional<EnrollmentResult> result = model->result();
    co_return result;
}

} // namespace rododav
