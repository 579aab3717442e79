#pragma once
// The camera control panel's window: the controls at the places the panel's layout gives them,
// each bound to the panel model, and the focus frame drawn beside the focus controls.

#include <QDialog>
#include <functional>
#include <map>
#include <string>

class QLabel;
class QWidget;

namespace qdm {

class CameraPanel;
class FocusCurve;

class TQDDialog : public QDialog {
    Q_OBJECT
  public:
    // `focusBitmap` is the file the focus loop writes each frame into.
    TQDDialog(CameraPanel& panel, std::string focusBitmap, QWidget* parent = nullptr);

    // Every control shows the model's values again.
    void RefreshControls();
    QWidget* Control(const std::string& name) const;
    // The focus loop's FWHM curve, null until the first focus frame.
    FocusCurve* focusCurve() const { return curve_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void ShowFocusFwhm();
    void Apply(const std::string& name, const QString& value);
    void Step(const std::string& name, int by);
    template <typename W>
    W* Place(W* widget, const std::string& name, int x, int y, int w, int h);

    CameraPanel& panel_;
    QWidget* curveWindow_ = nullptr;
    FocusCurve* curve_ = nullptr;
    std::string focusBitmap_;
    std::map<std::string, QWidget*> controls_;
    std::map<std::string, std::function<void()>> refreshers_;
    QLabel* refusal_ = nullptr;
    bool refreshing_ = false;
};

}  // namespace qdm
