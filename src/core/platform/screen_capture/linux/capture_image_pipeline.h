#pragma once

#include <QByteArray>
#include <QImage>

namespace rododav {

// What happens to a grabbed desktop before it leaves the machine: fitted into
// 3840 x 1080 (smooth scaling), optionally blurred by the three down-and-up
// passes, encoded as JPEG in memory. Pure image work, safe on any thread.
class CaptureImagePipeline {
public:
    static QImage fit(const QImage& desktop);
    static QImage blur(const QImage& image);
    // The blur of `image` as if first fitted into `target` by an area
    // average, without drawing the fitted picture.
    static QImage blur(const QImage& image, QSize target);
    static QByteArray encodeJpeg(const QImage& image, int quality);
    static QByteArray process(const QImage& desktop, bool blurEnabled, int quality);
    // Whether every pixel lies within `tolerance` levels (per colour channel)
    // of one colour: a blank or hidden screen, not a picture of work. A null
    // image counts as uniform.
    static bool isUniform(const QImage& image, int tolerance = 4);
};

} // namespace rododav
