// The blur passes against a plain reading of them: each pass draws the
// picture into the small size by area averaging and back to full size by
// bilinear interpolation, in double precision and pixel by pixel.
#include "core/platform/screen_capture/linux/capture_image_pipeline.h"
#include "core/platform/screen_capture/screen_capture.h"

#include <QImage>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

using namespace rododav;

namespace {

struct Picture {
    int width;
    int height;
    std::vector<std::array<double, 3>> pixels;
    std::array<double, 3>& at(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    const std::array<double, 3>& at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

double overlap(double a0, double a1, double b0, double b1)
{
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

Picture areaDown(const Picture& in, int width, int height)
{
    Picture out { width, height, std::vector<std::array<double, 3>>(std::size_t(width) * std::size_t(height)) };
    const double sx = double(in.width) / width;
    const double sy = double(in.height) / height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::array<double, 3> sum {};
            for (int j = int(y * sy); j < std::min(in.height, int(std::ceil((y + 1) * sy))); ++j) {
                for (int i = int(x * sx); i < std::min(in.width, int(std::ceil((x + 1) * sx))); ++i) {
                    const double w = overlap(i, i + 1, x * sx, (x + 1) * sx) * overlap(j, j + 1, y * sy, (y + 1) * sy);
                    for (int c = 0; c < 3; ++c) {
                        sum[std::size_t(c)] += w * in.at(i, j)[std::size_t(c)];
                    }
                }
            }
            for (int c = 0; c < 3; ++c) {
                out.at(x, y)[std::size_t(c)] = sum[std::size_t(c)] / (sx * sy);
            }
        }
    }
    return out;
}

Picture bilinearUp(const Picture& in, int width, int height)
{
    Picture out { width, height, std::vector<std::array<double, 3>>(std::size_t(width) * std::size_t(height)) };
    for (int y = 0; y < height; ++y) {
        const double v = std::clamp((y + 0.5) * in.height / height - 0.5, 0.0, double(in.height - 1));
        const int j = int(v);
        const int j1 = std::min(j + 1, in.height - 1);
        for (int x = 0; x < width; ++x) {
            const double u = std::clamp((x + 0.5) * in.width / width - 0.5, 0.0, double(in.width - 1));
            const int i = int(u);
            const int i1 = std::min(i + 1, in.width - 1);
            const double fu = u - i;
            const double fv = v - j;
            for (std::size_t c = 0; c < 3; ++c) {
                out.at(x, y)[c] = (1 - fu) * (1 - fv) * in.at(i, j)[c] + fu * (1 - fv) * in.at(i1, j)[c] + (1 - fu) * fv * in.at(i, j1)[c]
                    + fu * fv * in.at(i1, j1)[c];
            }
        }
    }
    return out;
}

QImage randomDesktop(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Blocks and noise: edges to blur, and no flat picture.
            const int block = ((x / 17) + (y / 13)) % 3;
            image.setPixel(x, y, qRgb(block * 100 + int(random.bounded(50)), int(random.bounded(256)), (x * 255) / width));
        }
    }
    return image;
}

} // namespace

class TestCapturePipeline : public QObject {
    Q_OBJECT

private slots:
    // A desktop larger than the stored size is blurred as if fitted first
    // (by an area average), without the fitted picture being drawn.
    void blurIsTheThreeDownAndUpPasses_data()
    {
        QTest::addColumn<QSize>("desktop");
        QTest::addColumn<QSize>("size");
        QTest::newRow("whole multiples") << QSize(192, 108) << QSize(192, 108);
        QTest::newRow("uneven cells") << QSize(211, 97) << QSize(211, 97);
        QTest::newRow("smaller than a pass") << QSize(40, 30) << QSize(40, 30);
        QTest::newRow("fitted by half") << QSize(384, 216) << QSize(192, 108);
        QTest::newRow("fitted unevenly") << QSize(500, 301) << QSize(211, 97);
    }

    void blurIsTheThreeDownAndUpPasses()
    {
        QFETCH(QSize, desktop);
        QFETCH(QSize, size);
        const QImage image = randomDesktop(desktop.width(), desktop.height());
        Picture expected { desktop.width(), desktop.height(), {} };
        for (int y = 0; y < desktop.height(); ++y) {
            for (int x = 0; x < desktop.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                expected.pixels.push_back({ double(qRed(p)), double(qGreen(p)), double(qBlue(p)) });
            }
        }
        if (desktop != size) {
            expected = areaDown(expected, size.width(), size.height());
        }
        for (const QSize& pass : kBlurPassSizes) {
            expected = bilinearUp(areaDown(expected, pass.width(), pass.height()), size.width(), size.height());
        }

        const QImage blurred = desktop == size ? CaptureImagePipeline::blur(image) : CaptureImagePipeline::blur(image, size);
        QCOMPARE(blurred.size(), size);
        QCOMPARE(blurred.format(), QImage::Format_RGB32);
        int worst = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb p = blurred.pixel(x, y);
                const auto& e = expected.at(x, y);
                worst = std::max({ worst, std::abs(qRed(p) - int(std::lround(e[0]))), std::abs(qGreen(p) - int(std::lround(e[1]))),
                    std::abs(qBlue(p) - int(std::lround(e[2]))) });
            }
        }
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("off by %1").arg(worst)));
    }

    void flatPictureStaysItsColour()
    {
        QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0x82, 0xDE, 0x09));
        const QImage blurred = CaptureImagePipeline::blur(image);
        QCOMPARE(blurred.pixel(0, 0), qRgb(0x82, 0xDE, 0x09));
        QCOMPARE(blurred.pixel(960, 540), qRgb(0x82, 0xDE, 0x09));
        QCOMPARE(blurred.pixel(1919, 1079), qRgb(0x82, 0xDE, 0x09));
    }
};

QTEST_GUILESS_MAIN(TestCapturePipeline)
#include "test_capture_pipeline.moc"
