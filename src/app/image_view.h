#pragma once
// The picture of the main window: the display bitmap as the core wrote it, drawn unscaled and
// scrolled, fitted to the window or centred, on the background colour of the settings.

#include <QAbstractScrollArea>
#include <QImage>
#include <functional>

namespace qdm {

struct AppState;

class ImageView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit ImageView(AppState& state, QWidget* parent = nullptr);

    // Reads the bitmap file with Qt's image reader and shows it. False when it cannot be read.
    bool Install(const QString& path);
    bool HasPicture() const { return !picture_.isNull(); }
    const QImage& picture() const { return picture_; }

    // The scroll ranges follow the picture and the window, and the view goes back to the origin.
    void UpdateScroller();

    // Mouse events in window (viewport) coordinates, for the mouse modes.
    std::function<void(int x, int y)> onLeftRelease;
    std::function<void(int x, int y)> onRightRelease;
    std::function<void(int x, int y)> onPointerMove;
    // Drawn over the picture after it, in window coordinates.
    std::function<void(class QPainter&)> drawOverlays;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    AppState& state_;
    QImage picture_;
};

// The window background of a settings letter: 'l' light grey, 'r' red, 'g' grey.
QColor BackgroundColour(char letter);

}  // namespace qdm
