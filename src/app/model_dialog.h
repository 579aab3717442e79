#pragma once
// The Qt face of a dialog model: one widget per field, bound to the model. Every rule (ranges,
// what a value may be, what OK accepts) stays in the model; this class only shows the model's
// values, hands each change to it and shows its refusals.

#include <QDialog>
#include <QString>
#include <functional>
#include <map>
#include <string>

class QLabel;
class QWidget;

namespace qdm {

class DialogModel;
class ReportView;

class ModelDialog : public QDialog {
    Q_OBJECT
  public:
    // A modal dialog has the confirming button and Cancel; a modeless one only Close. An embedded
    // one is the controls part of a tool window: no button box, every button the model's own.
    enum class Face { Modal, Modeless, Embedded };
    ModelDialog(DialogModel& model, Face face, QWidget* parent = nullptr);
    ModelDialog(DialogModel& model, bool modal, QWidget* parent = nullptr)
        : ModelDialog(model, modal ? Face::Modal : Face::Modeless, parent) {}

    // Every control shows the model's current value again.
    void Refresh();
    // The widget bound to a field, by the field's batch name (for tests and the window).
    QWidget* Control(const std::string& name) const;
    // The model's drawing above the controls; null for a model that draws nothing.
    ReportView* picture() const { return picture_; }

    void accept() override;
    void reject() override;

  private:
    void Apply(const std::string& name, const QString& value);
    void ShowRefusal(const std::string& error);

    DialogModel& model_;
    std::map<std::string, QWidget*> controls_;
    std::map<std::string, std::function<void()>> refreshers_;
    QLabel* refusal_ = nullptr;
    ReportView* picture_ = nullptr;
    bool refreshing_ = false;
};

// The Qt file-dialog filter of a program filter "Description|pattern|Description|pattern|": each
// pattern also in lower case, as Linux file names have either.
QString QtFileFilter(const std::string& filter, QStringList* each = nullptr);

}  // namespace qdm
