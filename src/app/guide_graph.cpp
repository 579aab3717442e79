/*
 * Holds the last kCapacity guide samples in a ring buffer and paints them as x and y offset traces
 * around a zero line, scaled to the largest offset in whole pixels. The corrections appear as bars
 * in a band below the plot, scaled to the largest correction, and the RMS of each axis and of both
 * together is printed along the top. The newest sample is always at the right edge, and Add and
 * Clear each queue a repaint.
 */
#include "app/guide_graph.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/night_colours.h"

namespace qdm {
namespace {

const QColor kXColour(70, 140, 255);
const QColor kYColour(255, 90, 70);
constexpr int kCorrectionBand = 30;
constexpr int kTextBand = 18;
// The fewest columns the width is divided into, so that a short run is not stretched across the
// plot.
constexpr std::size_t kShownAtLeast = 60;

}  // namespace

GuideGraph::GuideGraph(QWidget* parent) : QWidget(parent) {
    setObjectName("guide-graph");
    setMinimumSize(300, 150);
}

QSize GuideGraph::sizeHint() const {
    return {620, 190};
}

// Until the buffer is full, samples go after the last one. After that each sample overwrites the
// oldest and first_ moves on by one.
void GuideGraph::Add(const Sample& sample) {
    if (count_ < kCapacity) {
        samples_[(first_ + count_) % kCapacity] = sample;
        ++count_;
    } else {
        samples_[first_] = sample;
        first_ = (first_ + 1) % kCapacity;
    }
    update();
}

void GuideGraph::Clear() {
    first_ = 0;
    count_ = 0;
    update();
}

const GuideGraph::Sample& GuideGraph::at(std::size_t i) const {
    return samples_[(first_ + i) % kCapacity];
}

// Root mean square of each axis, and of both offsets together. Samples dx = 3 and dx = −1 with
// zero dy give sx = 10 and n = 2, so x is √5 ≈ 2.24. With no samples all three are 0.
GuideGraph::Rms GuideGraph::rms() const {
    Rms r;
    if (count_ == 0)
        return r;
    double sx = 0;
    double sy = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        sx += at(i).dx * at(i).dx;
        sy += at(i).dy * at(i).dy;
    }
    const double n = static_cast<double>(count_);
    r.x = std::sqrt(sx / n);
    r.y = std::sqrt(sy / n);
    r.total = std::sqrt((sx + sy) / n);
    return r;
}

void GuideGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool night = NightColours();
    const QColor ground = night ? QColor(0, 0, 0) : QColor(20, 24, 32);
    const QColor grid = night ? QColor(70, 0, 0) : QColor(70, 76, 90);
    const QColor text = night ? QColor(200, 20, 20) : QColor(220, 220, 220);
    const QColor xColour = night ? QColor(230, 40, 40) : kXColour;
    const QColor yColour = night ? QColor(130, 0, 0) : kYColour;
    p.fillRect(rect(), ground);
    // The plot leaves kTextBand at the top for the RMS line and kCorrectionBand plus 4 at the
    // bottom for the bars. If the plot is narrower or shorter than 10 pixels, only the background
    // is painted.
    const QRect plot(40, kTextBand, width() - 48, height() - kTextBand - kCorrectionBand - 4);
    if (plot.width() < 10 || plot.height() < 10)
        return;

    // The scale: whole pixels, at least one either side of zero.
    double biggest = 1.0;
    int biggestCorrection = 1;
    for (std::size_t i = 0; i < count_; ++i) {
        biggest = std::max({biggest, std::abs(at(i).dx), std::abs(at(i).dy)});
        biggestCorrection =
            std::max({biggestCorrection, std::abs(at(i).correctionX), std::abs(at(i).correctionY)});
    }
    // A largest offset of 2.3 pixels gives a range of 3, so the plot spans ±3 and each pixel of
    // offset is a sixth of the plot's height.
    const double range = std::ceil(biggest);
    const double mid = plot.center().y();
    const double perPixel = plot.height() / (2.0 * range);
    p.setPen(grid);
    p.drawRect(plot);
    p.drawLine(plot.left(), static_cast<int>(mid), plot.right(), static_cast<int>(mid));
    p.setPen(text);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    p.drawText(QRect(0, plot.top() - 6, 36, 12), Qt::AlignRight | Qt::AlignVCenter,
               QString("+%1").arg(range));
    p.drawText(QRect(0, static_cast<int>(mid) - 6, 36, 12), Qt::AlignRight | Qt::AlignVCenter,
               "0 px");
    p.drawText(QRect(0, plot.bottom() - 6, 36, 12), Qt::AlignRight | Qt::AlignVCenter,
               QString("-%1").arg(range));

    const Rms r = rms();
    p.setPen(xColour);
    p.drawText(QRect(4, 1, 140, kTextBand - 2), Qt::AlignLeft | Qt::AlignVCenter,
               QString("x RMS %1 px").arg(r.x, 0, 'f', 2));
    p.setPen(yColour);
    p.drawText(QRect(150, 1, 140, kTextBand - 2), Qt::AlignLeft | Qt::AlignVCenter,
               QString("y RMS %1 px").arg(r.y, 0, 'f', 2));
    p.setPen(text);
    p.drawText(QRect(296, 1, width() - 300, kTextBand - 2), Qt::AlignLeft | Qt::AlignVCenter,
               QString("total %1 px over %2 cycles").arg(r.total, 0, 'f', 2).arg(count_));
    if (count_ == 0)
        return;

    // The newest cycle at the right edge; the width holds the cycles kept, or a minute's worth
    // at the start so that the first cycles are not crowded at the edge.
    const std::size_t columns = std::max<std::size_t>(count_, kShownAtLeast);
    // With 10 samples there are 60 columns, so the step is the width divided by 59. The newest
    // sample sits at the right edge and the oldest 9 steps to its left.
    const double step = static_cast<double>(plot.width()) / static_cast<double>(columns - 1);
    const double right = plot.right();
    const auto xAt = [&](std::size_t i) {
        return right - static_cast<double>(count_ - 1 - i) * step;
    };
    // A pointer to a Sample member lets the same loop draw either axis.
    const auto trace = [&](double Sample::*axis, const QColor& colour) {
        QPainterPath path;
        for (std::size_t i = 0; i < count_; ++i) {
            const double value = std::clamp(at(i).*axis, -range, range);
            const QPointF point(xAt(i), mid - value * perPixel);
            if (i == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        p.setPen(QPen(colour, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    };
    p.setRenderHint(QPainter::Antialiasing);
    trace(&Sample::dx, xColour);
    trace(&Sample::dy, yColour);
    p.setRenderHint(QPainter::Antialiasing, false);

    // The corrections: x bars above the band's middle line, y below, scaled to the largest.
    const int bandMid = plot.bottom() + 4 + kCorrectionBand / 2;
    // The largest correction fills the half band less one pixel, 14 pixels. With a largest of 200,
    // each unit is 0.07 pixels, so a correction of 100 becomes a bar rounded to 7 pixels. Bars are
    // one pixel narrower than the step, and at least 1 wide.
    const double perUnit = (kCorrectionBand / 2 - 1) / static_cast<double>(biggestCorrection);
    const int barWidth = std::max(1, static_cast<int>(step) - 1);
    for (std::size_t i = 0; i < count_; ++i) {
        const int x = static_cast<int>(xAt(i));
        const int hx = static_cast<int>(std::lround(std::abs(at(i).correctionX) * perUnit));
        const int hy = static_cast<int>(std::lround(std::abs(at(i).correctionY) * perUnit));
        // x bars rise from the band's middle and y bars hang from one pixel below it, so the
        // middle line drawn afterwards covers neither.
        if (hx > 0)
            p.fillRect(x - barWidth / 2, bandMid - hx, barWidth, hx, xColour);
        if (hy > 0)
            p.fillRect(x - barWidth / 2, bandMid + 1, barWidth, hy, yColour);
    }
    p.setPen(grid);
    p.drawLine(plot.left(), bandMid, plot.right(), bandMid);
}

}  // namespace qdm
