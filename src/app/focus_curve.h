#pragma once
// The focus loop's curve: the FWHM of each focus frame against the seconds since the loop's first
// frame, so that focusing has a curve to follow down to its lowest point.

#include <QElapsedTimer>
#include <QWidget>
#include <array>
#include <cstddef>

namespace qdm {

class FocusCurve : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::size_t kCapacity = 600;

    explicit FocusCurve(QWidget* parent = nullptr);
    // A frame's FWHM, at the time it came.
    void Add(double fwhm);
    void AddAt(double seconds, double fwhm);
    void Clear();
    std::size_t count() const { return count_; }
    double bestFwhm() const;
    QSize sizeHint() const override { return {420, 220}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Point {
        double seconds = 0;
        double fwhm = 0;
    };
    const Point& at(std::size_t i) const { return points_[(first_ + i) % kCapacity]; }

    std::array<Point, kCapacity> points_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    QElapsedTimer since_;
};

}  // namespace qdm
