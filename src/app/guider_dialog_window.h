#pragma once
// The guider dialog's window: the last guider frame drawn at its fixed place in the client area,
// where clicks pick the guide star and the pointer's position is read out, with the dialog's
// controls around it, each bound to the guider dialog model.

#include <QDialog>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QLabel;
class QWidget;

namespace qdm {

class GuiderDialog;
struct DialogField;

class TGQDDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TGQDDialog(GuiderDialog& model, QWidget* parent = nullptr);
    ~TGQDDialog() override;

    // Every control shows the model's values again.
    void RefreshControls();
    QWidget* Control(const std::string& name) const;

    void accept() override;
    void reject() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // The guider frame and the marks, on the page under the controls.
    void PaintPicture();
    void Apply(const std::string& name, const QString& value);
    // A control for the field, bound to the model; its caption goes beside it when it has none.
    QWidget* Make(const DialogField& field, QWidget* parent, QString& caption);
    QWidget* Section(const char* title, const std::vector<std::string>& names, int x, int y, int w,
                     int columns);

    GuiderDialog& model_;
    std::map<std::string, QWidget*> controls_;
    std::map<std::string, std::function<void()>> refreshers_;
    QLabel* refusal_ = nullptr;
    QWidget* page_ = nullptr;
    bool refreshing_ = false;
};

}  // namespace qdm
