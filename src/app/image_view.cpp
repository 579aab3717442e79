/*
 * The main window's picture widget. Install reads a bitmap and ToScreenFormat keeps a 32-bit copy
 * of it for painting. scale and origin work out the picture's size and place from the settings'
 * fill and centre flags, the aspect fit and the zoom; paintEvent, ToPicture and StepZoom all go
 * through them, so the three stay in step. Each paint also stores the picture scroll in the frames
 * state and refreshes the background level and the histogram window. Mouse and wheel input pans,
 * scrolls or zooms here, and otherwise goes to the mouse-mode callbacks in viewport co-ordinates.
 */
#include "app/image_view.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/night_colours.h"
#include "commands/app_state.h"
#include "display/display_map.h"

namespace qdm {
namespace {

// A wheel notch (120 eighths of a degree) scrolls this many view pixels.
constexpr int kWheelStep = 60;

}  // namespace

// 'l', like any other letter, falls to the default light grey.
QColor BackgroundColour(char letter) {
    switch (letter) {
        case 'r':
            return QColor(120, 40, 40);
        case 'g':
            return QColor(90, 90, 90);
        default:
            return QColor(192, 192, 192);
    }
}

void DrawPictureScaled(QPainter& painter, const QImage& picture, QPointF origin, QPointF scale,
                       const QRect& exposed) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // At scale 1 the exposed area maps straight onto picture pixels, so only its overlap with the
    // picture is copied; e.g. origin (-30, 10) and exposed (0, 0, 100, 50) give a source starting
    // at (30, -10), which is then clipped to the picture.
    if (scale.x() == 1.0 && scale.y() == 1.0) {
        const QPoint at = origin.toPoint();
        const QRect source = exposed.translated(-at).intersected(picture.rect());
        if (!source.isEmpty())
            painter.drawImage(source.topLeft() + at, picture, source);
        return;
    }
    // The picture pixels under the exposed area, one more on each side for the partial ones.
    const int left =
        std::max(0, static_cast<int>(std::floor((exposed.left() - origin.x()) / scale.x())));
    const int top =
        std::max(0, static_cast<int>(std::floor((exposed.top() - origin.y()) / scale.y())));
    // QRect's right edge is inclusive, hence the +1, and ceil keeps a partly covered pixel; e.g.
    // exposed right 99, origin 0, scale 2 gives ceil(100 / 2) = 50, so pixels 0 to 49.
    const int right =
        std::min(picture.width(),
                 static_cast<int>(std::ceil((exposed.right() + 1 - origin.x()) / scale.x())));
    const int bottom =
        std::min(picture.height(),
                 static_cast<int>(std::ceil((exposed.bottom() + 1 - origin.y()) / scale.y())));
    // Nothing of the picture lies under the exposed area, because it is scrolled away or the area
    // is past its edge.
    if (right <= left || bottom <= top)
        return;
    const QRect source(left, top, right - left, bottom - top);
    // The target begins at the first chosen pixel's scaled place, not at the exposed corner, so a
    // partial repaint lines up with the rest of the picture.
    const QRectF target(origin.x() + left * scale.x(), origin.y() + top * scale.y(),
                        source.width() * scale.x(), source.height() * scale.y());
    painter.drawImage(target, picture, source);
}

ImageView::ImageView(AppState& state, QWidget* parent)
    : QAbstractScrollArea(parent), state_(state) {
    // Tracking is needed for move events to arrive with no button held, which onPointerMove relies
    // on.
    viewport()->setMouseTracking(true);
    // The scroller starts with a range of 400 x 400 until the first picture.
    horizontalScrollBar()->setRange(0, 400);
    verticalScrollBar()->setRange(0, 400);
    horizontalScrollBar()->setSingleStep(kWheelStep);
    verticalScrollBar()->setSingleStep(kWheelStep);
}

bool ImageView::Install(const QString& path) {
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        return false;
    // The picture is replaced only after a successful read; a failed one keeps the old picture.
    picture_ = std::move(image);
    ToScreenFormat(picture_, shown_);
    // UpdateScroller sets the scroll back to 0, so each new picture opens at its top-left.
    UpdateScroller();
    return true;
}

void ToScreenFormat(const QImage& picture, QImage& shown) {
    // The buffer is reallocated only when the size or format differs.
    if (shown.size() != picture.size() || shown.format() != QImage::Format_RGB32)
        shown = QImage(picture.size(), QImage::Format_RGB32);
    const int w = picture.width();
    if (picture.format() == QImage::Format_Indexed8) {
        QRgb table[256];
        const QList<QRgb> colours = picture.colorTable();
        // Entries past the colour table fall back to grey level i, and alpha is forced to opaque
        // for the RGB32 copy.
        for (int i = 0; i < 256; ++i)
            table[i] = i < colours.size() ? colours[i] | 0xff000000u : qRgb(i, i, i);
        for (int y = 0; y < picture.height(); ++y) {
            const uchar* in = picture.constScanLine(y);
            auto* out = reinterpret_cast<QRgb*>(shown.scanLine(y));
            for (int x = 0; x < w; ++x)
                out[x] = table[in[x]];
        }
    } else if (picture.format() == QImage::Format_RGB888) {
        for (int y = 0; y < picture.height(); ++y) {
            const uchar* in = picture.constScanLine(y);
            auto* out = reinterpret_cast<QRgb*>(shown.scanLine(y));
            for (int x = 0; x < w; ++x)
                out[x] = qRgb(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
        }
    } else {
        // Any other format is left to Qt's conversion, which builds a new image.
        shown = picture.convertToFormat(QImage::Format_RGB32);
    }
}

bool ImageView::Fitted() const {
    return state_.display.FitToWindow != 0 || aspectFit_;
}

QSize ImageView::ZoomedSize() const {
    if (picture_.isNull())
        return {0, 0};
    return {static_cast<int>(std::lround(picture_.width() * zoom_)),
            static_cast<int>(std::lround(picture_.height() * zoom_))};
}

QPointF ImageView::scale() const {
    if (picture_.isNull())
        return {1.0, 1.0};
    const QSize client = viewport()->size();
    const double fx = static_cast<double>(client.width()) / picture_.width();
    const double fy = static_cast<double>(client.height()) / picture_.height();
    // Fill stretches each axis on its own; e.g. an 800 x 600 viewport and a 400 x 400 picture give
    // (2.0, 1.5).
    if (state_.display.FitToWindow)
        return {fx, fy};
    if (aspectFit_) {
        // The smaller factor keeps the whole picture visible: 1.5 both ways in the same example.
        const double f = std::min(fx, fy);
        return {f, f};
    }
    return {zoom_, zoom_};
}

QPointF ImageView::origin() const {
    if (picture_.isNull() || state_.display.FitToWindow)
        return {0.0, 0.0};
    const QSize client = viewport()->size();
    const QPointF s = scale();
    const double w = picture_.width() * s.x();
    const double h = picture_.height() * s.y();
    // The aspect fit centres regardless of CentreImage and ignores the scroll bars, which
    // UpdateScroller gives a range of 0 in a fit.
    if (aspectFit_)
        return {std::floor((client.width() - w) / 2), std::floor((client.height() - h) / 2)};
    // Centring applies only along an axis where the picture is narrower than the viewport; e.g.
    // client 800 and width 500 give 150.
    const double cx = state_.display.CentreImage && client.width() > w
                          ? std::floor((client.width() - w) / 2)
                          : 0.0;
    const double cy = state_.display.CentreImage && client.height() > h
                          ? std::floor((client.height() - h) / 2)
                          : 0.0;
    return {cx - horizontalScrollBar()->value(), cy - verticalScrollBar()->value()};
}

QPoint ImageView::ToPicture(QPoint p) const {
    const QPointF s = scale();
    const QPointF o = origin();
    // floor rather than truncation makes points left of or above the picture come out negative
    // instead of 0.
    return {static_cast<int>(std::floor((p.x() - o.x()) / s.x())),
            static_cast<int>(std::floor((p.y() - o.y()) / s.y()))};
}

QPoint ImageView::PictureScroll() const {
    if (Fitted())
        return {0, 0};
    // Scroll values are view pixels, so dividing by the zoom gives picture pixels: 300 at zoom 2
    // is 150.
    return {static_cast<int>(horizontalScrollBar()->value() / zoom_),
            static_cast<int>(verticalScrollBar()->value() / zoom_)};
}

void ImageView::UpdateScroller() {
    const QSize client = viewport()->size();
    const bool fit = Fitted();
    const QSize shown = ZoomedSize();
    // The range is how far the zoomed picture overhangs the viewport: 1200 wide at zoom 1 in 800
    // gives 0 to 400.
    horizontalScrollBar()->setRange(0, fit ? 0 : std::max(0, shown.width() - client.width()));
    verticalScrollBar()->setRange(0, fit ? 0 : std::max(0, shown.height() - client.height()));
    horizontalScrollBar()->setPageStep(client.width());
    verticalScrollBar()->setPageStep(client.height());
    // Every call, a resize included, sends the view back to 0; StepZoom sets its own scroll only
    // after this.
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void ImageView::SetZoom(double zoom) {
    // The zoom is clamped to the first and last steps; a value between steps is kept as given.
    zoom_ = std::clamp(zoom, kZoomSteps[0], kZoomSteps[std::size(kZoomSteps) - 1]);
    aspectFit_ = false;
    UpdateScroller();
    if (onZoomChanged)
        onZoomChanged();
}

void ImageView::SetAspectFit(bool on) {
    aspectFit_ = on;
    UpdateScroller();
    if (onZoomChanged)
        onZoomChanged();
}

void ImageView::StepZoom(int steps, QPoint anchor) {
    if (anchor.x() < 0)
        anchor = viewport()->rect().center();
    // From a fit, the steps start at the fit's own scale.
    const double from = aspectFit_ ? scale().x() : zoom_;
    const QPointF o = origin();
    const QPointF s = scale();
    // The picture point under the anchor, taken from the old origin and scale before the zoom
    // changes.
    const QPointF under((anchor.x() - o.x()) / s.x(), (anchor.y() - o.y()) / s.y());
    double next = from;
    // The steps ascend: in takes the first one above, out the last one below, and at either end
    // next stays at from; e.g. 1.0 steps in to 1.5 and out to 0.75. The 1e-6 keeps from from
    // counting as a step past itself.
    if (steps > 0) {
        for (double z : kZoomSteps)
            if (z > from + 1e-6) {
                next = z;
                break;
            }
    } else {
        for (double z : kZoomSteps)
            if (z < from - 1e-6)
                next = z;
    }
    // Leaving a fit always goes on, even when the scale would not change.
    if (next == zoom_ && !aspectFit_)
        return;
    zoom_ = next;
    aspectFit_ = false;
    UpdateScroller();
    // The point under the anchor stays under it.
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(under.x() * zoom_)) - anchor.x());
    verticalScrollBar()->setValue(static_cast<int>(std::lround(under.y() * zoom_)) - anchor.y());
    if (onZoomChanged)
        onZoomChanged();
}

void ImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect client = viewport()->rect();
    // At night the ground around the picture is black, not a bright grey turned red.
    const QColor background =
        NightColours() ? QColor(Qt::black) : BackgroundColour(state_.settings.WindowBackground);
    if (picture_.isNull()) {
        painter.fillRect(client, background);
        return;
    }
    const QPoint scroll = PictureScroll();
    // The scroll is stored in picture pixels as 16-bit values on each paint.
    state_.frames.ScrollOffset[0] = static_cast<int16_t>(scroll.x());
    state_.frames.ScrollOffset[1] = static_cast<int16_t>(scroll.y());
    const QPointF s = scale();
    const QPointF o = origin();
    const QRect exposed = event->rect();
    // A fill covers the whole viewport, so there is no background to paint.
    if (!state_.display.FitToWindow) {
        // The background only where the picture does not cover.
        const QRectF covered(o.x(), o.y(), picture_.width() * s.x(), picture_.height() * s.y());
        const QRegion around = QRegion(exposed) - QRegion(covered.toRect());
        for (const QRect& r : around)
            painter.fillRect(r, background);
    }
    // The RGB32 copy is drawn, not the picture as read.
    DrawPictureScaled(painter, shown_, o, s, exposed);
    if (drawOverlays) {
        // The marks are placed in picture pixels less the scroll, as the mouse modes count them.
        painter.save();
        // Origin, then scale, then scroll: a mark at picture pixel less scroll lands on the
        // pixel's place in the viewport.
        painter.translate(o);
        painter.scale(s.x(), s.y());
        painter.translate(scroll);
        drawOverlays(painter);
        painter.restore();
    }
    // The tint comes after the overlays, so the marks are reddened too.
    if (NightColours())
        TintRed(painter, exposed);
    // The sky level of the picture's interior, which the colour tools and auto-processing read.
    state_.display.BackgroundLevel = InteriorBackgroundLevel(state_.frames);
    // The histogram window shows the counters this estimate left.
    RefreshHistogramWindow(state_);
}

void ImageView::resizeEvent(QResizeEvent* event) {
    // The base handler runs first so the new viewport size is in place; this also sends the scroll
    // back to 0.
    QAbstractScrollArea::resizeEvent(event);
    UpdateScroller();
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    const bool middle = event->button() == Qt::MiddleButton;
    // The left button pans only when the callback exists and agrees; otherwise its release goes to
    // onLeftRelease.
    const bool left = event->button() == Qt::LeftButton && leftDragPans && leftDragPans();
    if (!middle && !left)
        return;
    panning_ = true;
    panMoved_ = false;
    panFrom_ = event->position().toPoint();
    panScroll_ = {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // A press that never moved 4 pixels is still a click and reaches the release callbacks.
    const bool wasPan = panning_ && panMoved_;
    panning_ = false;
    if (wasPan) {
        viewport()->unsetCursor();
        return;
    }
    if (event->button() == Qt::LeftButton && onLeftRelease)
        onLeftRelease(p.x(), p.y());
    else if (event->button() == Qt::RightButton && onRightRelease)
        onRightRelease(p.x(), p.y());
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (panning_) {
        const QPoint moved = p - panFrom_;
        // A few pixels of wobble in a click are not a drag.
        if (!panMoved_ && moved.manhattanLength() < 4)
            return;
        if (!panMoved_)
            viewport()->setCursor(Qt::ClosedHandCursor);
        panMoved_ = true;
        // Measured from the scroll at the press, so the picture follows the pointer.
        horizontalScrollBar()->setValue(panScroll_.x() - moved.x());
        verticalScrollBar()->setValue(panScroll_.y() - moved.y());
        return;
    }
    if (onPointerMove)
        onPointerMove(p.x(), p.y());
}

void ImageView::wheelEvent(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    // The vertical wheel is read first; the horizontal one counts only when it is 0.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    if (event->modifiers() & Qt::ControlModifier) {
        // One step per event, however large the delta.
        if (delta != 0)
            StepZoom(delta > 0 ? 1 : -1, event->position().toPoint());
        event->accept();
        return;
    }
    // A touchpad gives pixels; a wheel gives notches of 120.
    const QPoint pixels = event->pixelDelta();
    // A notch of 120 scrolls 60 pixels; it is subtracted, so a positive delta scrolls towards the
    // top.
    QPoint by = !pixels.isNull() ? pixels : angle * kWheelStep / 120;
    // Shift turns the wheel sideways.
    if (event->modifiers() & Qt::ShiftModifier)
        by = QPoint(by.y() != 0 ? by.y() : by.x(), 0);
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - by.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - by.y());
    event->accept();
}

}  // namespace qdm
