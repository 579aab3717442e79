// The window's picture: a full frame converted to the screen's format once per frame, then one
// repaint of a 1920 x 1080 picture area at each zoom step and in the fits (the budget is 16 ms).
// And the star measurement run on every main-camera frame (the budget is 20 ms).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <vector>

#include "analysis/star_sizes.h"
#include "app/image_view.h"
#include "core/frame_store.h"
#include "sim/sky.h"

namespace {

QImage FullFramePicture() {
    QImage picture(qdm::kFullWidth, qdm::kFullHeight, QImage::Format_Indexed8);
    QList<QRgb> grey(256);
    for (int i = 0; i < 256; ++i)
        grey[i] = qRgb(i, i, i);
    picture.setColorTable(grey);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.scanLine(y)[x] = static_cast<uchar>((x * 7 + y * 13) & 0xff);
    return picture;
}

void BM_PictureToScreenFormat(benchmark::State& st) {
    const QImage picture = FullFramePicture();
    QImage shown;
    for (auto _ : st) {
        qdm::ToScreenFormat(picture, shown);
        benchmark::DoNotOptimize(shown.constBits());
    }
}
BENCHMARK(BM_PictureToScreenFormat)->Unit(benchmark::kMillisecond);

// Arg: zoom in percent; 0 the fit that keeps the shape, -1 the fill.
void BM_RepaintFullFrame(benchmark::State& st) {
    QImage shown;
    qdm::ToScreenFormat(FullFramePicture(), shown);
    QImage screen(1920, 1080, QImage::Format_RGB32);
    const QRect area = screen.rect();
    QPointF scale;
    if (st.range(0) == -1) {
        scale = {1920.0 / qdm::kFullWidth, 1080.0 / qdm::kFullHeight};
    } else if (st.range(0) == 0) {
        const double f = 1080.0 / qdm::kFullHeight;
        scale = {f, f};
    } else {
        const double zoom = static_cast<double>(st.range(0)) / 100.0;
        scale = {zoom, zoom};
    }
    // Scrolled to the middle of the picture where it is larger than the area.
    const QPointF origin(std::min(0.0, (1920 - shown.width() * scale.x()) / 2),
                         std::min(0.0, (1080 - shown.height() * scale.y()) / 2));
    for (auto _ : st) {
        QPainter painter(&screen);
        painter.fillRect(area, Qt::gray);
        qdm::DrawPictureScaled(painter, shown, origin, scale, area);
        painter.end();
        benchmark::DoNotOptimize(screen.constBits());
    }
}
BENCHMARK(BM_RepaintFullFrame)
    ->Arg(25)
    ->Arg(50)
    ->Arg(67)
    ->Arg(100)
    ->Arg(150)
    ->Arg(200)
    ->Arg(400)
    ->Arg(0)
    ->Arg(-1)
    ->Unit(benchmark::kMillisecond);

void BM_StarSizesFullFrame(benchmark::State& st) {
    qdm::SkyOptions o;
    std::vector<uint16_t> frame(qdm::kFrameSamples);
    qdm::SkyRenderer sky(o, qdm::kFullWidth, qdm::kFullHeight, true);
    sky.Render(0, 0, qdm::kFullWidth, qdm::kFullHeight, 1, 1, 30'000, 0, 0, 1, frame.data());
    qdm::StarMeter meter;
    for (auto _ : st) {
        const qdm::StarSizes s = meter.Measure(frame.data(), qdm::kFullWidth, qdm::kFullHeight);
        benchmark::DoNotOptimize(s);
    }
    st.counters["stars"] = meter.Measure(frame.data(), qdm::kFullWidth, qdm::kFullHeight).count;
}
BENCHMARK(BM_StarSizesFullFrame)->Unit(benchmark::kMillisecond);

}  // namespace
