#include "core/platform/screen_capture/linux/capture_image_pipeline.h"

#include "core/platform/screen_capture/screen_capture.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace rododav {

namespace {

    // One axis of a resampling: each output is a weighted sum of a few inputs.
    struct Resampling {
        struct Tap {
            int index;
            float weight;
        };
        struct Output {
            const Tap* begin;
            const Tap* end;
        };
        int inputs = 0;
        std::vector<Tap> taps;
        std::vector<Output> outputs; // point into taps: moved, never copied

        Resampling() = default;
        Resampling(Resampling&&) = default;
        Resampling& operator=(Resampling&&) = default;
        Resampling(const Resampling&) = delete;
        Resampling& operator=(const Resampling&) = delete;

        void finish(const std::vector<std::size_t>& starts)
        {
            outputs.clear();
            for (std::size_t j = 0; j + 1 < starts.size(); ++j) {
                outputs.push_back({ taps.data() + starts[j], taps.data() + starts[j + 1] });
            }
        }
    };

    // Each output is the mean of the inputs its cell covers (parts of the edge
    // inputs by their share): the area average of a smooth downscale.
    Resampling areaAverage(int from, int to)
    {
        Resampling r;
        r.inputs = from;
        std::vector<std::size_t> starts { 0 };
        const double scale = double(from) / to;
        for (int j = 0; j < to; ++j) {
            const double begin = j * scale;
            const double end = std::min<double>(from, (j + 1) * scale);
            for (int i = int(begin); i < from && i < end; ++i) {
                const double covered = std::min<double>(i + 1, end) - std::max<double>(i, begin);
                if (covered > 0) {
                    r.taps.push_back({ i, float(covered / scale) });
                }
            }
            starts.push_back(r.taps.size());
        }
        r.finish(starts);
        return r;
    }

    // Pixel-centre bilinear interpolation: two inputs per output (one at the edges).
    Resampling bilinear(int from, int to)
    {
        Resampling r;
        r.inputs = from;
        std::vector<std::size_t> starts { 0 };
        const double scale = double(from) / to;
        for (int j = 0; j < to; ++j) {
            const double u = std::clamp((j + 0.5) * scale - 0.5, 0.0, double(from - 1));
            const int i0 = int(u);
            const double f = u - i0;
            if (f > 0 && i0 + 1 < from) {
                r.taps.push_back({ i0, float(1 - f) });
                r.taps.push_back({ i0 + 1, float(f) });
            } else {
                r.taps.push_back({ i0, 1.0f });
            }
            starts.push_back(r.taps.size());
        }
        r.finish(starts);
        return r;
    }

    // `outer` after `inner`: one resampling from inner's inputs to outer's outputs.
    Resampling compose(const Resampling& outer, const Resampling& inner)
    {
        Resampling r;
        r.inputs = inner.inputs;
        std::vector<std::size_t> starts { 0 };
        std::vector<double> row(std::size_t(inner.inputs));
        for (const Resampling::Output& out : outer.outputs) {
            std::fill(row.begin(), row.end(), 0.0);
            for (const Resampling::Tap* t = out.begin; t != out.end; ++t) {
                const Resampling::Output& in = inner.outputs[std::size_t(t->index)];
                for (const Resampling::Tap* u = in.begin; u != in.end; ++u) {
                    row[std::size_t(u->index)] += double(t->weight) * u->weight;
                }
            }
            for (int i = 0; i < inner.inputs; ++i) {
                if (row[std::size_t(i)] != 0.0) {
                    r.taps.push_back({ i, float(row[std::size_t(i)]) });
                }
            }
            starts.push_back(r.taps.size());
        }
        r.finish(starts);
        return r;
    }

    // Red, green and blue as floats, row after row.
    struct Plane {
        int width = 0;
        int height = 0;
        std::vector<float> values;

        Plane(int w, int h) : width(w), height(h), values(std::size_t(w) * std::size_t(h) * 3) { }
        float* row(int y) { return values.data() + std::size_t(y) * std::size_t(width) * 3; }
        const float* row(int y) const { return values.data() + std::size_t(y) * std::size_t(width) * 3; }
    };

    Plane resampleRows(const QImage& image, const Resampling& r)
    {
        Plane out(int(r.outputs.size()), image.height());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            float* target = out.row(y);
            for (const Resampling::Output& o : r.outputs) {
                float red = 0;
                float green = 0;
                float blue = 0;
                for (const Resampling::Tap* t = o.begin; t != o.end; ++t) {
                    const QRgb pixel = line[t->index];
                    red += t->weight * float(qRed(pixel));
                    green += t->weight * float(qGreen(pixel));
                    blue += t->weight * float(qBlue(pixel));
                }
                *target++ = red;
                *target++ = green;
                *target++ = blue;
            }
        }
        return out;
    }

    Plane resampleRowsOf(const Plane& in, const Resampling& r)
    {
        Plane out(int(r.outputs.size()), in.height);
        for (int y = 0; y < in.height; ++y) {
            const float* line = in.row(y);
            float* target = out.row(y);
            for (const Resampling::Output& o : r.outputs) {
                float sum[3] = { 0, 0, 0 };
                for (const Resampling::Tap* t = o.begin; t != o.end; ++t) {
                    const float* pixel = line + 3 * t->index;
                    sum[0] += t->weight * pixel[0];
                    sum[1] += t->weight * pixel[1];
                    sum[2] += t->weight * pixel[2];
                }
                *target++ = sum[0];
                *target++ = sum[1];
                *target++ = sum[2];
            }
        }
        return out;
    }

    Plane resampleColumns(const Plane& in, const Resampling& r)
    {
        Plane out(in.width, int(r.outputs.size()));
        const std::size_t rowLength = std::size_t(in.width) * 3;
        for (std::size_t j = 0; j < r.outputs.size(); ++j) {
            float* target = out.row(int(j));
            for (const Resampling::Tap* t = r.outputs[j].begin; t != r.outputs[j].end; ++t) {
                const float* source = in.row(t->index);
                for (std::size_t i = 0; i < rowLength; ++i) {
                    target[i] += t->weight * source[i];
                }
            }
        }
        return out;
    }

} // namespace

QImage CaptureImagePipeline::fit(const QImage& desktop)
{
    const QSize target = captureTargetSize(desktop.size());
    if (target == desktop.size()) {
        return desktop;
    }
    return desktop.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage CaptureImagePipeline::blur(const QImage& image)
{
    return blur(image, image.size());
}

QImage CaptureImagePipeline::blur(const QImage& image, QSize target)
{
    if (image.isNull() || target.isEmpty()) {
        return image;
    }
    const QImage source = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_RGB32);
    // The output size; the source may be larger (a desktop not yet fitted).
    const int width = target.width();
    const int height = target.height();

    // Every pass is a resampling of each axis on its own (the area average
    // down, the bilinear interpolation up), so the three passes are products
    // of small matrices per axis. Only the first step down reads the full
    // picture and only the last step up writes it; the steps between work on
    // the small pictures, exactly as if the full-size ones had been drawn.
    std::vector<Resampling> horizontal;
    std::vector<Resampling> vertical;
    std::vector<int> columns; // the pass widths, then the full width
    std::vector<int> rows;
    int lastWidth = width;
    int lastHeight = height;
    for (std::size_t pass = 0; pass < std::size(kBlurPassSizes); ++pass) {
        const QSize size = kBlurPassSizes[pass];
        Resampling downX = areaAverage(width, size.width());
        Resampling downY = areaAverage(height, size.height());
        if (pass == 0 && source.size() != target) {
            // The fit into the stored size is itself an area average: the
            // first step down reads the desktop as it was grabbed.
            downX = compose(downX, areaAverage(source.width(), width));
            downY = compose(downY, areaAverage(source.height(), height));
        }
        if (pass > 0) {
            // Up from the previous pass to full size, then down to this one.
            downX = compose(downX, bilinear(lastWidth, width));
            downY = compose(downY, bilinear(lastHeight, height));
        }
        horizontal.push_back(std::move(downX));
        vertical.push_back(std::move(downY));
        lastWidth = size.width();
        lastHeight = size.height();
    }

    // Down: rows first (the full picture, read once), then columns.
    Plane current = resampleRows(source, horizontal.front());
    current = resampleColumns(current, vertical.front());
    for (std::size_t pass = 1; pass < horizontal.size(); ++pass) {
        current = resampleColumns(resampleRowsOf(current, horizontal[pass]), vertical[pass]);
    }
    // Up: the rows of the smallest picture to full width, then each output
    // line blends two of them. In fixed point (levels x 128, weights x 256):
    // the one loop over every output pixel stays a few integer operations.
    const Plane wide = resampleRowsOf(current, bilinear(lastWidth, width));
    std::vector<qint32> fixedRows(wide.values.size());
    std::transform(wide.values.begin(), wide.values.end(), fixedRows.begin(),
        [](float v) { return qint32(std::clamp(v, 0.0f, 255.0f) * 128.0f + 0.5f); });
    const std::size_t rowLength = std::size_t(width) * 3;
    const Resampling upY = bilinear(lastHeight, height);
    QImage blurred(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(blurred.scanLine(y));
        const Resampling::Output& taps = upY.outputs[std::size_t(y)];
        const bool two = taps.end - taps.begin > 1;
        const qint32* first = fixedRows.data() + std::size_t(taps.begin->index) * rowLength;
        const qint32* second = two ? fixedRows.data() + std::size_t((taps.begin + 1)->index) * rowLength : first;
        const qint32 w0 = two ? qint32(taps.begin->weight * 256.0f + 0.5f) : 256;
        const qint32 w1 = 256 - w0;
        for (int x = 0; x < width; ++x) {
            const qint32* a = first + 3 * x;
            const qint32* b = second + 3 * x;
            const quint32 red = quint32(w0 * a[0] + w1 * b[0] + (1 << 14)) >> 15;
            const quint32 green = quint32(w0 * a[1] + w1 * b[1] + (1 << 14)) >> 15;
            const quint32 blue = quint32(w0 * a[2] + w1 * b[2] + (1 << 14)) >> 15;
            line[x] = 0xFF000000u | (red << 16) | (green << 8) | blue;
        }
    }
    return blurred;
}

QByteArray CaptureImagePipeline::encodeJpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image)) {
        throw std::runtime_error(QStringLiteral("JPEG encoding failed: %1").arg(writer.errorString()).toStdString());
    }
    return bytes;
}

QByteArray CaptureImagePipeline::process(const QImage& desktop, bool blurEnabled, int quality)
{
    if (blurEnabled) {
        // Blurred straight from the desktop: no full-size fitted picture.
        return encodeJpeg(blur(desktop, captureTargetSize(desktop.size())), quality);
    }
    return encodeJpeg(fit(desktop), quality);
}

bool CaptureImagePipeline::isUniform(const QImage& image, int tolerance)
{
    if (image.isNull()) {
        return true;
    }
    // One pass over 32-bit pixels, tracking each channel's range; it stops at
    // the first pixel that breaks the bound, which on a real desktop is early.
    const QImage pixels = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_RGB32);
    const QRgb first = reinterpret_cast<const QRgb*>(pixels.constScanLine(0))[0];
    int low[3] = { qRed(first), qGreen(first), qBlue(first) };
    int high[3] = { low[0], low[1], low[2] };
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const int channel[3] = { qRed(row[x]), qGreen(row[x]), qBlue(row[x]) };
            for (int c = 0; c < 3; ++c) {
                low[c] = std::min(low[c], channel[c]);
                high[c] = std::max(high[c], channel[c]);
                if (high[c] - low[c] > 2 * tolerance) {
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace rododav
