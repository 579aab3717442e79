/*
 * Builds a Qt dialog from a DialogModel's field list and keeps the two in step. Each control sends
 * its value through Apply, which asks the model to Set it and shows the model's refusal text if it
 * declines. Apply then runs every control's refresher, so all controls show the model's values
 * again. A refreshing_ flag stops the setters called during Refresh from being sent back as edits.
 * The same builder serves modal, modeless and embedded faces, which differ in whether the body
 * scrolls, which closing buttons are added and how accept reaches the model.
 */
#include "app/model_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "app/screen_fit.h"
#include "app/tool_window.h"
#include "core/dialog_model.h"

namespace qdm {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The caption without the Windows mnemonic marker, which Qt would also take as one.
QString Caption(const std::string& caption) {
    return Q(caption);
}

}  // namespace

// Embedded, the dialog becomes a plain widget: the controls and the button row go into its own
// layout, with no scrolling and no closing buttons. Otherwise the controls sit on a separate body
// inside a scroll area, and the button row, the refusal label and the closing buttons follow below
// it in the frame.
ModelDialog::ModelDialog(DialogModel& model, Face face, QWidget* parent)
    : QDialog(parent), model_(model) {
    const bool modal = face == Face::Modal;
    const bool embedded = face == Face::Embedded;
    if (embedded)
        setWindowFlags(Qt::Widget);
    setWindowTitle(Q(std::string(model.Caption())));
    setModal(modal);
    // Laid out in sections so that a dialog with many controls still fits a screen: the radio
    // groups side by side, the check boxes in columns, the edits in forms of at most ten rows.
    // The controls sit on a body that scrolls when the screen is too small for it; the refusal
    // and the closing buttons stay in view below it.
    auto* frame = new QVBoxLayout(this);
    QWidget* body = embedded ? this : new QWidget(this);
    auto* outer = embedded ? frame : new QVBoxLayout(body);
    if (!embedded)
        outer->setContentsMargins(0, 0, 0, 0);
    if (model_.HasPicture()) {
        picture_ = new ReportView(this);
        outer->addWidget(picture_);
    }
    auto* choiceGrid = new QGridLayout;
    auto* checks = new QGridLayout;
    auto* edits = new QHBoxLayout;
    auto* buttonRow = new QHBoxLayout;
    outer->addLayout(choiceGrid);
    outer->addLayout(checks);
    outer->addLayout(edits);
    // The dialog's own buttons stay in view with the closing ones.
    if (embedded)
        outer->addLayout(buttonRow);
    int choiceCount = 0;
    int checkCount = 0;
    int editCount = 0;
    QFormLayout* form = nullptr;
    // Edits of a group share a form under its heading.
    std::map<std::string, QFormLayout*> groups;
    // The form the next edit row goes into.
    auto formRow = [&](const DialogField& f) -> QFormLayout* {
        if (!f.group.empty()) {
            QFormLayout*& grouped = groups[f.group];
            if (grouped == nullptr) {
                auto* box = new QGroupBox(Caption(f.group), this);
                box->setObjectName(Q("group-" + f.group));
                grouped = new QFormLayout(box);
                edits->addWidget(box, 0, Qt::AlignTop);
            }
            return grouped;
        }
        if (editCount++ % 10 == 0) {
            form = new QFormLayout;
            edits->addLayout(form);
        }
        return form;
    };
    constexpr int kChoiceColumns = 4;
    constexpr int kCheckColumns = 3;

    for (const DialogField& f : model_.Fields()) {
        // Copied so the lambdas below hold their own string rather than a reference into the
        // field.
        const std::string name = f.name;
        QWidget* control = nullptr;
        switch (f.kind) {
            case DialogField::Kind::Label:
            case DialogField::Kind::ReadOnly: {
                auto* label = new QLabel(this);
                label->setTextInteractionFlags(Qt::TextSelectableByMouse);
                // Labels only display: they get a refresher but no path back to the model.
                refreshers_[name] = [this, label, name] { label->setText(Q(model_.Get(name))); };
                formRow(f)->addRow(Caption(f.caption), label);
                control = label;
                break;
            }
            case DialogField::Kind::Text: {
                auto* edit = new QLineEdit(this);
                if (f.maxLength > 0)
                    edit->setMaxLength(static_cast<int>(f.maxLength));
                // Wide enough for what the field takes, within reason.
                const int chars = f.maxLength > 0 ? static_cast<int>(f.maxLength) : 30;
                // Eight pixels per allowed character, kept between 80 and 320. A 12-character
                // field gets 96; an unlimited one gets 30 × 8 = 240.
                edit->setMinimumWidth(std::clamp(chars * 8, 80, 320));
                // editingFinished fires on Return or on leaving the field, so the model is not
                // asked on every keystroke. Text typed without leaving the field is picked up by
                // accept.
                connect(edit, &QLineEdit::editingFinished, this,
                        [this, edit, name] { Apply(name, edit->text()); });
                refreshers_[name] = [this, edit, name] { edit->setText(Q(model_.Get(name))); };
                formRow(f)->addRow(Caption(f.caption), edit);
                control = edit;
                break;
            }
            case DialogField::Kind::Number: {
                // A spin box for a bounded range; a free number (any long) is typed.
                const bool bounded = f.min < f.max && f.min >= std::numeric_limits<int>::min() &&
                                     f.max <= std::numeric_limits<int>::max();
                if (bounded) {
                    auto* spin = new QSpinBox(this);
                    spin->setRange(static_cast<int>(f.min), static_cast<int>(f.max));
                    spin->setSingleStep(static_cast<int>(f.lineStep));
                    // valueChanged also fires when the refresher sets the value; Apply ignores it
                    // then because refreshing_ is set.
                    connect(spin, &QSpinBox::valueChanged, this,
                            [this, name](int v) { Apply(name, QString::number(v)); });
                    refreshers_[name] = [this, spin, name] {
                        // Text that does not parse as an integer gives 0, which setValue clamps
                        // into the spin box's range.
                        spin->setValue(Q(model_.Get(name)).trimmed().toInt());
                    };
                    formRow(f)->addRow(Caption(f.caption), spin);
                    control = spin;
                } else {
                    auto* edit = new QLineEdit(this);
                    if (f.maxLength > 0)
                        edit->setMaxLength(static_cast<int>(f.maxLength));
                    connect(edit, &QLineEdit::editingFinished, this,
                            [this, edit, name] { Apply(name, edit->text()); });
                    refreshers_[name] = [this, edit, name] { edit->setText(Q(model_.Get(name))); };
                    formRow(f)->addRow(Caption(f.caption), edit);
                    control = edit;
                }
                break;
            }
            case DialogField::Kind::Check: {
                auto* box = new QCheckBox(Caption(f.caption), this);
                // clicked fires only on user action, not on setChecked, and sends "1" or "0".
                connect(box, &QCheckBox::clicked, this,
                        [this, name](bool on) { Apply(name, on ? "1" : "0"); });
                refreshers_[name] = [this, box, name] {
                    const QString v = Q(model_.Get(name)).trimmed().toLower();
                    // "1", "on" or "yes" in any case counts as checked; anything else is
                    // unchecked.
                    box->setChecked(v == "1" || v == "on" || v == "yes");
                };
                // Three per row: the fifth box (count 4) lands in row 1, column 1.
                checks->addWidget(box, checkCount / kCheckColumns, checkCount % kCheckColumns);
                ++checkCount;
                control = box;
                break;
            }
            case DialogField::Kind::Choice: {
                auto* group = new QGroupBox(Caption(f.caption), this);
                auto* layout = new QGridLayout(group);
                auto* buttons = new QButtonGroup(group);
                // At least one column, even when the model gives zero or less.
                const int columns = std::max(1, f.columns);
                std::vector<std::string> values;
                for (std::size_t i = 0; i < f.choices.size(); ++i) {
                    auto* radio = new QRadioButton(Caption(f.choices[i]), group);
                    buttons->addButton(radio, static_cast<int>(i));
                    const int place = static_cast<int>(i);
                    layout->addWidget(radio, place / columns, place % columns);
                    // With byPlace a radio sends its 1-based position, so the third sends "3";
                    // otherwise it sends its own caption text.
                    const std::string value = f.byPlace ? std::to_string(i + 1) : f.choices[i];
                    values.push_back(value);
                    connect(radio, &QRadioButton::clicked, this,
                            [this, name, value] { Apply(name, Q(value)); });
                }
                // Checks the radio whose value equals the model's. If none matches, the group
                // keeps whatever was checked before.
                refreshers_[name] = [this, buttons, values, name] {
                    const std::string value = model_.Get(name);
                    for (std::size_t i = 0; i < values.size(); ++i) {
                        if (values[i] == value)
                            buttons->button(static_cast<int>(i))->setChecked(true);
                    }
                };
                // Four radio groups per row, filled left to right.
                choiceGrid->addWidget(group, choiceCount / kChoiceColumns,
                                      choiceCount % kChoiceColumns);
                ++choiceCount;
                control = group;
                break;
            }
            case DialogField::Kind::Hold: {
                auto* button = new QPushButton(Caption(f.caption), this);
                button->setAutoDefault(false);
                // Sends "1" while the button is held down and "0" when it is let go.
                connect(button, &QPushButton::pressed, this, [this, name] { Apply(name, "1"); });
                connect(button, &QPushButton::released, this, [this, name] { Apply(name, "0"); });
                buttonRow->addWidget(button);
                control = button;
                break;
            }
            case DialogField::Kind::Button: {
                // A modeless dialog's own Close is the button box's.
                if (face == Face::Modeless && f.name == "close")
                    continue;
                auto* button = new QPushButton(Caption(f.caption), this);
                button->setAutoDefault(false);
                connect(button, &QPushButton::clicked, this, [this, name] { Apply(name, "1"); });
                buttonRow->addWidget(button);
                control = button;
                break;
            }
        }
        // Every case that reaches here has set control.
        control->setEnabled(f.enabled);
        control->setObjectName(Q(name));
        // Registered under the field name for Control() and for accept's pass over pending edits.
        controls_[name] = control;
    }

    refusal_ = new QLabel(this);
    refusal_->setStyleSheet("color: #a00000");
    refusal_->setWordWrap(true);
    refusal_->hide();

    if (embedded) {
        outer->addWidget(refusal_);
        Refresh();
        return;
    }
    // Stretch factor 1, so the scrolling body takes any spare height.
    frame->addWidget(NewBodyScroll(body, this), 1);
    frame->addLayout(buttonRow);
    frame->addWidget(refusal_);
    // A modeless dialog with a Cancel button of its own ends itself through its model.
    if (modal || controls_.count("cancel") == 0) {
        auto* box = new QDialogButtonBox(this);
        if (modal) {
            QPushButton* ok = box->addButton(QDialogButtonBox::Ok);
            // An empty accept caption keeps Qt's own OK text.
            if (!model_.AcceptCaption().empty())
                ok->setText(Q(std::string(model_.AcceptCaption())));
            box->addButton(QDialogButtonBox::Cancel);
        } else {
            box->addButton(QDialogButtonBox::Close);
        }
        // accepted and rejected go to this class's overrides, so the model hears of either before
        // the dialog closes.
        connect(box, &QDialogButtonBox::accepted, this, &ModelDialog::accept);
        connect(box, &QDialogButtonBox::rejected, this, &ModelDialog::reject);
        frame->addWidget(box);
    }
    Refresh();
}

void ModelDialog::Refresh() {
    // A bar moved may move what the picture marks.
    if (picture_ != nullptr)
        picture_->Show(model_.Picture());
    // Raised around the refreshers so the signals their setters emit do not reach the model
    // through Apply.
    refreshing_ = true;
    for (auto& [name, refresh] : refreshers_)
        refresh();
    refreshing_ = false;
}

QWidget* ModelDialog::Control(const std::string& name) const {
    const auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}

// Returns at once during Refresh. A refused value leaves its message shown until a later Set
// succeeds. Either way, the refresh then shows whatever value the model now holds.
void ModelDialog::Apply(const std::string& name, const QString& value) {
    if (refreshing_)
        return;
    std::string error;
    if (model_.Set(name, value.toStdString(), error))
        refusal_->hide();
    else
        ShowRefusal(error);
    // Other controls may follow from this one (a radio group, a button that sets several).
    Refresh();
}

void ModelDialog::ShowRefusal(const std::string& error) {
    refusal_->setText(Q(error));
    refusal_->show();
}

// Pending edits are written first; the first one refused stops the accept and shows the reason. A
// modeless dialog closes whatever Accept returns. A modal one closes only when the model accepts;
// otherwise it stays open with its controls refreshed.
void ModelDialog::accept() {
    // An edit whose text was typed but not yet left still counts.
    for (const auto& [name, control] : controls_) {
        if (auto* edit = qobject_cast<QLineEdit*>(control); edit && edit->isModified()) {
            std::string error;
            if (!model_.Set(name, edit->text().toStdString(), error)) {
                ShowRefusal(error);
                return;
            }
            edit->setModified(false);
        }
    }
    if (!isModal()) {
        model_.Accept();
        QDialog::accept();
        return;
    }
    if (model_.Accept())
        QDialog::accept();
    else
        Refresh();
}

// The model's Reject runs before the dialog closes.
void ModelDialog::reject() {
    model_.Reject();
    QDialog::reject();
}

// Reads the filter as alternating description and pattern parts; a trailing description with no
// patterns is dropped. Patterns split on ';' are joined by spaces, each followed by its lower-case
// form when that differs, and a lone "*.*" becomes "*". So "Images|*.FIT;*.bmp" gives "Images
// (*.FIT *.fit *.bmp)". Entries are joined with ";;" and, when each is given, also stored there
// one per entry.
QString QtFileFilter(const std::string& filter, QStringList* each) {
    QStringList parts = Q(filter).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            patterns << p;
            if (p.toLower() != p)
                patterns << p.toLower();
        }
        const QString pattern = patterns.join(' ') == "*.*" ? QString("*") : patterns.join(' ');
        filters << parts[i] + " (" + pattern + ")";
    }
    if (each != nullptr)
        *each = filters;
    return filters.join(";;");
}

}  // namespace qdm
