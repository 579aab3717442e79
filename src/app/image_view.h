#pragma once
// The picture of the main window: the display bitmap as the core wrote it, scrolled, at a zoom
// step (25 % to 400 %), fitted to the window (filling it, or keeping the picture's shape) or
// centred, on the background colour of the settings. Dragging with the middle button, or with the
// left one while no mouse mode waits for a click, pans; the wheel scrolls, with Shift sideways and
// with Ctrl through the zoom steps.

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointF>
#include <functional>

namespace qdm {

struct AppState;

// The zoom steps, in view pixels per picture pixel.
constexpr double kZoomSteps[] = {0.25, 0.33, 0.5, 0.67, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0};

// Draws the part of `picture` that lands in `exposed` when the picture's top-left corner sits at
// `origin` and each of its pixels covers `scale` view pixels: only the picture pixels under the
// exposed area are scaled, without smoothing.
void DrawPictureScaled(class QPainter& painter, const QImage& picture, QPointF origin,
                       QPointF scale, const QRect& exposed);

// The picture in the screen's own format (32-bit RGB), into `shown`, which keeps its buffer while
// the size stays: the display bitmaps are 8-bit indexed or 24-bit, which Qt would convert again
// on every paint.
void ToScreenFormat(const QImage& picture, QImage& shown);

class ImageView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit ImageView(AppState& state, QWidget* parent = nullptr);

    // Reads the bitmap file with Qt's image reader and shows it. False when it cannot be read.
    bool Install(const QString& path);
    bool HasPicture() const { return !picture_.isNull(); }
    const QImage& picture() const { return picture_; }

    // The scroll ranges follow the picture, the zoom and the window, and the view goes back to
    // the origin.
    void UpdateScroller();

    // The zoom: a step of kZoomSteps, or the fit that keeps the picture's shape. The settings'
    // fill-the-window fit and centring still apply over them.
    double zoom() const { return zoom_; }
    bool aspectFit() const { return aspectFit_; }
    void SetZoom(double zoom);
    void SetAspectFit(bool on);
    // One step in (+1) or out (-1), keeping the picture point under `anchor` (viewport
    // co-ordinates) where it is; the viewport's centre when none is given.
    void StepZoom(int steps, QPoint anchor = QPoint(-1, -1));

    // View pixels per picture pixel along x and y as the picture is drawn now, and the viewport
    // position of the picture's top-left corner.
    QPointF scale() const;
    QPointF origin() const;
    // The picture pixel under a viewport point, and the top-left picture pixel shown.
    QPoint ToPicture(QPoint viewportPoint) const;
    QPoint PictureScroll() const;

    // Mouse events in window (viewport) co-ordinates, for the mouse modes.
    std::function<void(int x, int y)> onLeftRelease;
    std::function<void(int x, int y)> onRightRelease;
    std::function<void(int x, int y)> onPointerMove;
    // Whether a left-button drag may pan (no mouse mode is waiting for a click).
    std::function<bool()> leftDragPans;
    // The zoom changed (for the status bar and the settings).
    std::function<void()> onZoomChanged;
    // Drawn over the picture after it, in window coordinates.
    std::function<void(class QPainter&)> drawOverlays;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    // The picture's size on screen at the current zoom (not in a fit).
    QSize ZoomedSize() const;
    bool Fitted() const;

    AppState& state_;
    QImage picture_;
    QImage shown_;
    double zoom_ = 1.0;
    bool aspectFit_ = false;
    // A pan under way: where it started and the scroll values then.
    bool panning_ = false;
    bool panMoved_ = false;
    QPoint panFrom_;
    QPoint panScroll_;
};

// The window background of a settings letter: 'l' light grey, 'r' red, 'g' grey.
QColor BackgroundColour(char letter);

}  // namespace qdm
