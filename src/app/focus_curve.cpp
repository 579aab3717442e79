/*
 * Keeps up to kCapacity FWHM readings in a ring buffer, each stamped with the seconds since the
 * first reading after construction or Clear. It paints them as a line from zero up to a rounded
 * ceiling, with the newest reading and the smallest positive one in the caption. Add stamps each
 * reading from the widget's own timer, while AddAt takes a time directly. Once the buffer is full,
 * each new point overwrites the oldest.
 */
#include "app/focus_curve.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/night_colours.h"

namespace qdm {

FocusCurve::FocusCurve(QWidget* parent) : QWidget(parent) {
    setObjectName("focus-curve");
    setMinimumSize(240, 140);
}

// The timer restarts when the curve is empty or was invalidated by Clear, so the first point of a
// run lands at 0 s.
void FocusCurve::Add(double fwhm) {
    if (count_ == 0 || !since_.isValid())
        since_.start();
    AddAt(static_cast<double>(since_.elapsed()) / 1000.0, fwhm);
}

// Until the buffer is full, points go after the last one. After that each point overwrites the
// oldest and first_ advances: with 600 kept and first_ at 0, the next point replaces slot 0 and
// first_ becomes 1.
void FocusCurve::AddAt(double seconds, double fwhm) {
    const Point p{seconds, fwhm};
    if (count_ < kCapacity) {
        points_[(first_ + count_) % kCapacity] = p;
        ++count_;
    } else {
        points_[first_] = p;
        first_ = (first_ + 1) % kCapacity;
    }
    update();
}

void FocusCurve::Clear() {
    first_ = 0;
    count_ = 0;
    since_.invalidate();
    update();
}

// Zero and negative readings are skipped, so the result is 0 when no reading is positive.
double FocusCurve::bestFwhm() const {
    double best = 0;
    for (std::size_t i = 0; i < count_; ++i)
        if (at(i).fwhm > 0 && (best == 0 || at(i).fwhm < best))
            best = at(i).fwhm;
    return best;
}

void FocusCurve::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool night = NightColours();
    const QColor text = night ? QColor(200, 20, 20) : QColor(220, 220, 220);
    const QColor line = night ? QColor(230, 40, 40) : QColor(90, 200, 120);
    p.fillRect(rect(), night ? QColor(0, 0, 0) : QColor(20, 24, 32));
    const QRect plot(44, 20, width() - 54, height() - 44);
    p.setPen(night ? QColor(70, 0, 0) : QColor(70, 76, 90));
    p.drawRect(plot);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(text);
    const double best = bestFwhm();
    p.drawText(QRect(4, 2, width() - 8, 16), Qt::AlignLeft | Qt::AlignVCenter,
               count_ == 0 ? QString("FWHM of each focus frame")
                           : QString("FWHM now %1, best %2")
                                 .arg(at(count_ - 1).fwhm, 0, 'f', 1)
                                 .arg(best, 0, 'f', 1));
    if (count_ == 0)
        return;
    // The ceiling is at least 1, then 10% above the largest reading, rounded up: a largest reading
    // of 4.3 gives 4.73, so the axis tops at 5.
    double top = 1;
    for (std::size_t i = 0; i < count_; ++i)
        top = std::max(top, at(i).fwhm);
    top = std::ceil(top * 1.1);
    const double t0 = at(0).seconds;
    const double span = std::max(1.0, at(count_ - 1).seconds - t0);
    p.drawText(QRect(0, plot.top() - 6, 40, 12), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(top));
    p.drawText(QRect(0, plot.bottom() - 6, 40, 12), Qt::AlignRight | Qt::AlignVCenter, "0");
    p.drawText(QRect(plot.left(), plot.bottom() + 4, plot.width(), 14), Qt::AlignRight,
               QString("%1 s").arg(span, 0, 'f', 0));
    // Several frames within a second are spread by their order instead.
    const bool byOrder = span <= 1.0 && count_ > 1;
    QPainterPath path;
    for (std::size_t i = 0; i < count_; ++i) {
        // With three points taken within one second, they are placed at 0, 0.5 and 1 of the width.
        const double along = byOrder ? static_cast<double>(i) / static_cast<double>(count_ - 1)
                                     : (at(i).seconds - t0) / span;
        const QPointF point(plot.left() + along * plot.width(),
                            plot.bottom() - at(i).fwhm / top * plot.height());
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
        p.fillRect(QRectF(point - QPointF(1.5, 1.5), QSizeF(3, 3)), line);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(line, 1.5));
    p.drawPath(path);
}

}  // namespace qdm
