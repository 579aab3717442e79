#pragma once
// The guide graph of the Guiding Info window: the guide star's x and y offsets of the last guide
// cycles as two traces around zero, the corrections sent as bars below them, and the RMS of each
// axis and the total over what is shown. Clearing starts a new measurement.

#include <QWidget>
#include <array>
#include <cstddef>

namespace qdm {

class GuideGraph : public QWidget {
    Q_OBJECT
  public:
    // The cycles kept: several minutes at the usual one to two seconds a cycle.
    static constexpr std::size_t kCapacity = 300;

    struct Sample {
        double dx = 0;  // pixels
        double dy = 0;
        int correctionX = 0;  // as sent: pulse milliseconds or AO steps
        int correctionY = 0;
    };
    struct Rms {
        double x = 0;
        double y = 0;
        double total = 0;
    };

    explicit GuideGraph(QWidget* parent = nullptr);

    void Add(const Sample& sample);
    void Clear();
    std::size_t count() const { return count_; }
    // The i-th sample kept, oldest first.
    const Sample& at(std::size_t i) const;
    Rms rms() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::array<Sample, kCapacity> samples_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

}  // namespace qdm
