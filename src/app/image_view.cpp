#include "app/image_view.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "commands/app_state.h"
#include "display/display_map.h"

namespace qdm {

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

ImageView::ImageView(AppState& state, QWidget* parent)
    : QAbstractScrollArea(parent), state_(state) {
    viewport()->setMouseTracking(true);
    // The scroller starts with unit 1 and a range of 400 x 400 until the first picture.
    horizontalScrollBar()->setRange(0, 400);
    verticalScrollBar()->setRange(0, 400);
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setSingleStep(1);
}

bool ImageView::Install(const QString& path) {
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        return false;
    picture_ = std::move(image);
    UpdateScroller();
    return true;
}

void ImageView::UpdateScroller() {
    const QSize client = viewport()->size();
    const bool fit = state_.display.FitToWindow != 0;
    const int w = picture_.isNull() ? 0 : picture_.width();
    const int h = picture_.isNull() ? 0 : picture_.height();
    horizontalScrollBar()->setRange(0, fit ? 0 : std::max(0, w - client.width()));
    verticalScrollBar()->setRange(0, fit ? 0 : std::max(0, h - client.height()));
    horizontalScrollBar()->setPageStep(client.width());
    verticalScrollBar()->setPageStep(client.height());
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void ImageView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QRect client = viewport()->rect();
    const QColor background = BackgroundColour(state_.settings.WindowBackground);
    if (picture_.isNull()) {
        painter.fillRect(client, background);
        return;
    }
    const int sx = horizontalScrollBar()->value();
    const int sy = verticalScrollBar()->value();
    state_.frames.ScrollOffset[0] = static_cast<int16_t>(sx);
    state_.frames.ScrollOffset[1] = static_cast<int16_t>(sy);
    if (state_.display.FitToWindow) {
        // Every picture pixel scaled straight onto the client area, no smoothing.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(client, picture_);
    } else {
        const int cw = client.width();
        const int ch = client.height();
        const int cx =
            state_.display.CentreImage && cw > picture_.width() ? (cw - picture_.width()) / 2 : 0;
        const int cy =
            state_.display.CentreImage && ch > picture_.height() ? (ch - picture_.height()) / 2 : 0;
        const QRect shown(cx - sx, cy - sy, picture_.width(), picture_.height());
        painter.fillRect(client, background);
        painter.drawImage(shown.topLeft(), picture_);
    }
    if (drawOverlays)
        drawOverlays(painter);
    // The sky level of the picture's interior, which the colour tools and auto-processing read.
    state_.display.BackgroundLevel = InteriorBackgroundLevel(state_.frames);
    // The histogram window shows the counters this estimate left.
    RefreshHistogramWindow(state_);
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScroller();
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton && onLeftRelease)
        onLeftRelease(p.x(), p.y());
    else if (event->button() == Qt::RightButton && onRightRelease)
        onRightRelease(p.x(), p.y());
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (onPointerMove)
        onPointerMove(p.x(), p.y());
}

}  // namespace qdm
