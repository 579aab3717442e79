#pragma once
// The Guiding Info window of guider-camera guiding: the last guider frame under the report's
// cross at the reference, the "Guidestar Movement" plot, the measured position, offsets, pulse
// lengths and AO figures, the guide graph of the last cycles with its RMS, and "Stop Guiding".

#include <functional>
#include <map>
#include <string>

#include "app/tool_window.h"

class QGridLayout;
class QLabel;
class QPushButton;

namespace qdm {

class GuideGraph;

// Where the report's cross at the reference expects the frame's top-left corner.
constexpr int kGuidingInfoFrameX = 8;
constexpr int kGuidingInfoFrameY = 8;

class GuidingInfoWindow : public ToolWindow {
    Q_OBJECT
  public:
    GuidingInfoWindow(const ToolReport& first, std::string guiderBitmap, std::function<void()> stop,
                      QWidget* parent);
    void Show(const ToolReport& report) override;

    // The value shown for a report field ("dx"), for tests.
    QString Shown(const std::string& field) const;
    QPushButton* stopButton() const { return stop_; }
    GuideGraph* graph() const { return graph_; }

  private:
    std::string guiderBitmap_;
    std::map<std::string, QLabel*> values_;
    QGridLayout* grid_ = nullptr;
    QPushButton* stop_ = nullptr;
    GuideGraph* graph_ = nullptr;
};

}  // namespace qdm
