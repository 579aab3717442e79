/*
 * Builds the guider window from the GuiderDialog model's field list. The guide picture has a fixed
 * place, and sections of controls are stacked to its right and below it. Make builds each control
 * by its field kind, registers it by name and gives most of them a refresher. Changes go through
 * Apply to the model, and RefreshControls reruns every refresher, then re-applies enabled states
 * and the caption. Everything sits on a scrolled page whose paint events are caught to draw the
 * picture and star marks. Mouse moves and releases are turned into page positions and passed to
 * the model.
 */
#include "app/guider_dialog_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>
#include <vector>

#include "app/picture_levels.h"
#include "app/screen_fit.h"
#include "commands/guider_dialog.h"

namespace qdm {
namespace {

using Kind = DialogField::Kind;

constexpr int kPictureRight = kGuiderPictureX + kGuideWidth;
constexpr int kPictureBottom = kGuiderPictureY + kGuideHeight;
constexpr int kGap = 8;
// The picked star's mark: short enough to leave the star itself visible.
constexpr int kMarkArm = 6;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The pointer returned points into `fields`, so it stays valid only while that vector lives;
// callers keep their own copy of the field list for as long as they use it.
const DialogField* Find(const std::vector<DialogField>& fields, const std::string& name) {
    const auto it = std::find_if(fields.begin(), fields.end(),
                                 [&name](const DialogField& f) { return f.name == name; });
    return it == fields.end() ? nullptr : &*it;
}

}  // namespace

TGQDDialog::TGQDDialog(GuiderDialog& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowTitle(Q(std::string(model_.Caption())));
    setMouseTracking(true);

    // The right-hand column starts two gaps to the right of the picture's right edge.
    const int right = kPictureRight + 2 * kGap;
    const int rightWidth = 430;
    QWidget* top = Section("", {"unit", "value", "start", "stop", "select-guide-star"},
                           kGuiderPictureX, 0, right + rightWidth - kGuiderPictureX, 5);
    top->setFixedHeight(kGuiderPictureY - 2);

    int y = kGuiderPictureY;
    // Each section is placed at the running y, which then moves down by the section's height plus
    // half a gap.
    auto stack = [&](const char* title, const std::vector<std::string>& names, int columns) {
        QWidget* s = Section(title, names, right, y, rightWidth, columns);
        y += s->height() + kGap / 2;
    };
    stack("Guide Star", {"co-ordinates", "selected-x", "selected-y"}, 3);
    stack(
        "Telescope",
        {"train", "use-default", "default-r-a", "latest-r-a", "default-dec", "latest-dec",
         "default-ra-backlash", "latest-ra-backlash", "default-dec-backlash", "latest-dec-backlash",
         "default-ra-angle", "latest-ra-angle", "change-defaults", "save-latest", "ignore-backlash",
         "ignore-ra-angle", "swap-n-s-direction", "swap-e-w-direction"},
        2);
    stack("Guider Images",
          {"1-sec-pause", "bin-2x2", "clear-camera", "apply-median-filter-to-all-images"}, 2);
    stack("Stretch Image", {"stretch-min", "stretch-max", "apply-stretch-to-guider-images"}, 2);
    stack("Guiding", {"guiding-mode", "guiding-mode-text", "take-darkframe", "apply-darkframe"}, 2);
    const int rightBottom = y;

    y = kPictureBottom + kGap;
    auto below = [&](const char* title, const std::vector<std::string>& names, int columns) {
        QWidget* s = Section(title, names, kGuiderPictureX, y, kGuideWidth, columns);
        y += s->height() + kGap / 2;
    };
    below("AO Unit",
          {"ao-train", "ao-use-default", "ao-up-down", "ao-left-right", "ao-change-defaults",
           "ao-save-latest", "swap-up-down", "swap-left-right", "swap-mount-n-s", "swap-mount-e-w",
           "ao-port", "ao-mode", "ao-mode-text", "centralise-ao"},
          3);
    below("Move Telescope", {"move-up", "move-down", "move-left", "move-right"}, 4);

    auto* closing = new QWidget(this);
    auto* row = new QHBoxLayout(closing);
    auto* toMain = new QPushButton(Q(std::string(model_.AcceptCaption())), closing);
    toMain->setObjectName("go-to-main-camera");
    toMain->setAutoDefault(false);
    connect(toMain, &QPushButton::clicked, this, &TGQDDialog::accept);
    controls_["go-to-main-camera"] = toMain;
    row->addWidget(toMain);
    QString caption;
    // The "start-guiding" button goes in the closing row instead of a section. Its caption comes
    // from the field itself, so the returned caption is not used.
    for (const DialogField& f : model_.Fields())
        if (f.name == "start-guiding")
            row->addWidget(Make(f, closing, caption));
    closing->adjustSize();
    // The closing buttons sit under the right-hand column, level with the left one's foot when
    // there is room.
    const int bottom = std::max(y, rightBottom + closing->height());
    // If the left column ends at 700 and the right at 600, with closing buttons 30 high, bottom is
    // 700 and the buttons sit at y = 670.
    closing->move(right, bottom - closing->height());

    refusal_ = new QLabel(this);
    refusal_->setStyleSheet("color: #a00000");
    refusal_->setGeometry(kGuiderPictureX, bottom, kGuideWidth, 16);
    // The page's extra 20 pixels of height hold the refusal line, and the event filter routes the
    // page's paint events to PaintPicture.
    page_ = PutOnScrolledPage(this, QSize(right + rightWidth + kGap, bottom + 20));
    page_->installEventFilter(this);

    model_.SetFrameShown([this] {
        RefreshControls();
        page_->repaint();
    });
    RefreshControls();
}

// The model's callback captures `this`, so it is emptied before the window goes.
TGQDDialog::~TGQDDialog() {
    model_.SetFrameShown({});
}

// Names the model does not list are skipped and leave no gap. Cells fill row by row, so with 3
// columns the fifth control lands in row 1, column 1. A control that returns a caption is paired
// with a label in one cell. The box is given its width first, so adjustSize fixes the height that
// the caller stacks by.
QWidget* TGQDDialog::Section(const char* title, const std::vector<std::string>& names, int x, int y,
                             int w, int columns) {
    QWidget* box = *title != 0 ? new QGroupBox(title, this) : new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(4, *title != 0 ? 4 : 0, 4, 2);
    grid->setVerticalSpacing(2);
    const std::vector<DialogField> fields = model_.Fields();
    int at = 0;
    for (const std::string& name : names) {
        const DialogField* f = Find(fields, name);
        if (f == nullptr)
            continue;
        QString caption;
        QWidget* control = Make(*f, box, caption);
        QWidget* cell = control;
        if (!caption.isEmpty()) {
            cell = new QWidget(box);
            auto* pair = new QHBoxLayout(cell);
            pair->setContentsMargins(0, 0, 0, 0);
            pair->addWidget(new QLabel(caption, cell));
            control->setParent(cell);
            pair->addWidget(control, 1);
        }
        grid->addWidget(cell, at / columns, at % columns);
        ++at;
    }
    box->setFixedWidth(w);
    box->adjustSize();
    box->move(x, y);
    return box;
}

// Only labels, read-outs and number fields return a caption to show beside them. Check boxes and
// buttons carry their own, and choices have none.
QWidget* TGQDDialog::Make(const DialogField& f, QWidget* parent, QString& caption) {
    const std::string name = f.name;
    QWidget* control = nullptr;
    switch (f.kind) {
        case Kind::Label:
        case Kind::ReadOnly: {
            auto* shown = new QLabel(parent);
            shown->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            // The pointer read-out holds a position and a value.
            shown->setMinimumWidth(name == "co-ordinates" ? 110 : 60);
            refreshers_[name] = [this, shown, name] { shown->setText(Q(model_.Get(name))); };
            caption = Q(f.caption);
            control = shown;
            break;
        }
        case Kind::Text:
        case Kind::Number: {
            auto* spin = new QSpinBox(parent);
            spin->setRange(static_cast<int>(f.min), static_cast<int>(f.max));
            // The refresher's setRange and setValue also emit valueChanged; Apply ignores those
            // calls while refreshing_ is set.
            connect(spin, &QSpinBox::valueChanged, this,
                    [this, name](int v) { Apply(name, QString::number(v)); });
            // The exposure value's range follows the unit.
            refreshers_[name] = [this, spin, name] {
                const std::vector<DialogField> fields = model_.Fields();
                if (const DialogField* now = Find(fields, name))
                    spin->setRange(static_cast<int>(now->min), static_cast<int>(now->max));
                // Text that is not a number reads as 0, which the spin box then holds within its
                // range.
                spin->setValue(Q(model_.Get(name)).trimmed().toInt());
            };
            caption = Q(f.caption);
            control = spin;
            break;
        }
        case Kind::Check: {
            auto* box = new QCheckBox(Q(f.caption), parent);
            connect(box, &QCheckBox::clicked, this,
                    [this, name](bool on) { Apply(name, on ? "1" : "0"); });
            refreshers_[name] = [this, box, name] { box->setChecked(model_.Get(name) == "1"); };
            control = box;
            break;
        }
        case Kind::Choice: {
            auto* group = new QWidget(parent);
            auto* line = new QHBoxLayout(group);
            line->setContentsMargins(0, 0, 0, 0);
            auto* buttons = new QButtonGroup(group);
            for (std::size_t i = 0; i < f.choices.size(); ++i) {
                auto* radio = new QRadioButton(Q(f.choices[i]), group);
                radio->setObjectName(Q(name + "-" + std::to_string(i)));
                buttons->addButton(radio, static_cast<int>(i));
                line->addWidget(radio);
                const std::string choice = f.choices[i];
                connect(radio, &QRadioButton::clicked, this,
                        [this, name, choice] { Apply(name, Q(choice)); });
            }
            const std::vector<std::string> choices = f.choices;
            refreshers_[name] = [this, buttons, choices, name] {
                const std::string value = model_.Get(name);
                for (std::size_t i = 0; i < choices.size(); ++i)
                    if (choices[i] == value)
                        buttons->button(static_cast<int>(i))->setChecked(true);
            };
            control = group;
            break;
        }
        case Kind::Hold: {
            // The arrows of "Move Telescope" share a caption; their names tell them apart.
            const std::string arrow = name.substr(name.find('-') + 1);
            auto* button = new QPushButton(Q(arrow), parent);
            button->setAutoDefault(false);
            // The model gets "1" on press and "0" on release, so it sees how long the arrow is
            // held.
            connect(button, &QPushButton::pressed, this, [this, name] { Apply(name, "1"); });
            connect(button, &QPushButton::released, this, [this, name] { Apply(name, "0"); });
            control = button;
            break;
        }
        case Kind::Button: {
            auto* button = new QPushButton(Q(f.caption), parent);
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, [this, name] { Apply(name, "1"); });
            // Some buttons say what pressing them will do: "Use Trained", "Stop Guiding".
            refreshers_[name] = [this, button, name] {
                // An empty model text keeps the button's current caption.
                const std::string label = model_.Get(name);
                if (!label.empty())
                    button->setText(Q(label));
            };
            control = button;
            break;
        }
    }
    control->setEnabled(f.enabled);
    control->setObjectName(Q(name));
    controls_[name] = control;
    return control;
}

QWidget* TGQDDialog::Control(const std::string& name) const {
    const auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}

// refreshing_ stays set over the refreshers and the enabling loop, so the signals these changes
// emit are ignored by Apply.
void TGQDDialog::RefreshControls() {
    refreshing_ = true;
    for (auto& [name, refresh] : refreshers_)
        refresh();
    // "Apply DarkFrame" comes on once a dark has been taken.
    for (const DialogField& f : model_.Fields())
        if (QWidget* control = Control(f.name))
            control->setEnabled(f.enabled);
    refreshing_ = false;
    setWindowTitle(Q(std::string(model_.Caption())));
    page_->update();
}

// While the window is refreshing, calls are dropped. "start-guiding" starts the guiding loop only
// when guiding is not already running; otherwise the press goes to Set like any other field. The
// refresh runs on every path, refused or not.
void TGQDDialog::Apply(const std::string& name, const QString& value) {
    if (refreshing_)
        return;
    refusal_->clear();
    // The loops run until "Stop", a press or a lost star; the window stays live between frames.
    if (name == "start") {
        model_.StartExposures(0);
    } else if (name == "start-guiding" && !model_.Guiding()) {
        model_.StartGuiding(0);
    } else {
        std::string error;
        if (!model_.Set(name, value.toStdString(), error))
            refusal_->setText(Q(error));
    }
    RefreshControls();
}

// The dialog closes only when the model accepts. reject always closes, after telling the model.
void TGQDDialog::accept() {
    if (model_.Accept())
        QDialog::accept();
}

void TGQDDialog::reject() {
    model_.Reject();
    QDialog::reject();
}

// Returning true stops the page's own painting, so PaintPicture does all of it. QPainter may draw
// on the page only while the page is handling its paint event.
bool TGQDDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page_ && event->type() == QEvent::Paint) {
        PaintPicture();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TGQDDialog::PaintPicture() {
    QPainter painter(page_);
    const QRect area(kGuiderPictureX, kGuiderPictureY, kGuideWidth, kGuideHeight);
    // The bitmap is read from disk at each paint.
    QImage picture(Q(model_.GuiderBitmapPath()));
    // Unless the person stretches the frame, it is shown levelled: the high bytes of a guider
    // frame leave the sky black and most stars too dim to see, let alone pick.
    if (model_.Get("apply-stretch-to-guider-images") != "1")
        picture = Levelled(picture);
    // When no frame is shown, or the file cannot be read, the picture area is filled black
    // instead.
    if (model_.FrameShown() && !picture.isNull())
        painter.drawImage(area.topLeft(), picture);
    else
        painter.fillRect(area, Qt::black);
    // Star positions are picture pixels, shifted by the picture's place on the page. Each mark is
    // a cross whose arms run from 2 to 6 pixels out from the centre. The picked star is red and
    // the training star green.
    const auto mark = [&painter](IntPair star, QColor colour) {
        const int x = kGuiderPictureX + star.x;
        const int y = kGuiderPictureY + star.y;
        painter.setPen(QPen(colour, 1));
        painter.drawLine(x - kMarkArm, y, x - 2, y);
        painter.drawLine(x + 2, y, x + kMarkArm, y);
        painter.drawLine(x, y - kMarkArm, x, y - 2);
        painter.drawLine(x, y + 2, x, y + kMarkArm);
    };
    if (model_.Picked())
        mark(model_.PickedStar(), QColor(255, 0, 0));
    if (const auto step = model_.TrainingStar())
        mark(*step, QColor(0, 255, 0));
}

void TGQDDialog::mouseMoveEvent(QMouseEvent* event) {
    // Positions on the page, which scrolls on a small screen.
    const QPoint at = page_->mapFrom(this, event->position().toPoint());
    model_.PointerAt(at.x(), at.y());
    if (auto it = refreshers_.find("co-ordinates"); it != refreshers_.end())
        it->second();
    QDialog::mouseMoveEvent(event);
}

// A left or right release goes to the model, and the controls refresh. The page repaints at once,
// so the new mark shows straight away.
void TGQDDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        const QPoint at = page_->mapFrom(this, event->position().toPoint());
        model_.Release(at.x(), at.y());
        RefreshControls();
        page_->repaint();
    }
    QDialog::mouseReleaseEvent(event);
}

}  // namespace qdm
