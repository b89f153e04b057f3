/*
 * Supplies the default Webcam: AbsentWebcam reports no camera and answers every capture with a
 * missing result, logging the lack of a backend once per instance.
 */
#include "core/platform/webcam/webcam.h"

#include "core/util/log.h"

namespace rododav {

namespace {

    class AbsentWebcam : public Webcam {
    public:
        QCoro::Task<bool> isCameraAvailable() override
        {
            sayOnce();
            co_return false;
        }
        QCoro::Task<CameraCaptureResult> capture() override
        {
            sayOnce();
            co_return CameraCaptureResult::missing(QStringLiteral("No camera backend"));
        }

    private:
        // m_said limits the warning to the first call on this instance, whichever method makes it.
        void sayOnce()
        {
            if (!m_said) {
                m_said = true;
                log::warning("CameraService", QStringLiteral("No camera backend on this platform"));
            }
        }
        bool m_said = false;
    };

} // namespace

const Provider<Webcam> webcamProvider { "webcamProvider",
    [](Container&) -> std::unique_ptr<Webcam> { return std::make_unique<AbsentWebcam>(); } };

} // namespace rododav
