/*
 * Builds the camera panel window by hand: each control is put at fixed dialog-unit coordinates
 * turned into pixels, registered by name in controls_, and, where it shows model state, given a
 * refresher that reads its value back from the CameraPanel. Clicks and edits go through Apply or
 * Step, which write to the model with Set, show any refusal in red, and then run every refresher
 * so the window matches the model again. The model's focus-frame callback drives the same refresh,
 * adds the frame's FWHM to a curve window made on first use, and repaints so that paintEvent draws
 * the focus bitmap.
 */
#include "app/camera_panel_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>
#include <string>
#include <vector>

#include "app/focus_curve.h"
#include "app/screen_fit.h"
#include "commands/camera_panel.h"

namespace qdm {
namespace {

// Dialog units in pixels: a quarter of the average character width across, an eighth of the
// character height down, with room for the 128-pixel focus frame drawn at its fixed place left of
// the stretch bar and above the check boxes.
constexpr double kUnitX = 1.9;
constexpr double kUnitY = 2.2;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Rounds to the nearest pixel by adding one half before truncating: the dialog's 397 units across
// give 397 × 1.9 = 754.3, then 754.8, then 754 pixels; its 272 units down give 598.4, then 598.9,
// then 598.
int Px(int units) {
    return static_cast<int>(units * kUnitX + 0.5);
}
int Py(int units) {
    return static_cast<int>(units * kUnitY + 0.5);
}

}  // namespace

// Sets the geometry from dialog units. A non-empty name becomes both the Qt object name and the
// key in controls_, which lets Control and the enabling loop find the widget. An empty name leaves
// the widget unregistered, and a repeated name replaces the earlier entry.
template <typename W>
W* TQDDialog::Place(W* widget, const std::string& name, int x, int y, int w, int h) {
    widget->setGeometry(Px(x), Py(y), Px(w), Py(h));
    if (!name.empty()) {
        widget->setObjectName(Q(name));
        controls_[name] = widget;
    }
    return widget;
}

TQDDialog::TQDDialog(CameraPanel& panel, std::string focusBitmap, QWidget* parent)
    : QDialog(parent), panel_(panel), focusBitmap_(std::move(focusBitmap)) {
    setWindowTitle(Q(std::string(panel_.Caption())));
    setFixedSize(Px(397), Py(272));
    // The layout's units were made for a 10-point Tahoma; the fonts found here are wider.
    QFont font("Tahoma");
    font.setPointSize(8);
    setFont(font);

    // Each lambda makes one kind of control. Those holding model state register a refresher under
    // the control's name, and RefreshControls runs them in the map's key order.
    const auto label = [this](const char* text, int x, int y, int w, int h) {
        Place(new QLabel(text, this), {}, x, y, w, h);
    };
    const auto frame = [this](const char* title, int x, int y, int w, int h) {
        auto* box = Place(new QGroupBox(title, this), {}, x, y, w, h);
        // Puts the group box beneath its sibling widgets so it never covers the controls placed
        // inside its area.
        box->lower();
    };
    const auto field = [this](const std::string& name, int x, int y, int w, int h, bool centred) {
        auto* shown = Place(new QLabel(this), name, x, y, w, h);
        shown->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (centred)
            shown->setAlignment(Qt::AlignCenter);
        refreshers_[name] = [this, shown, name] { shown->setText(Q(panel_.Get(name))); };
    };
    const auto check = [this](const std::string& name, const char* text, int x, int y, int w,
                              int h) {
        auto* box = Place(new QCheckBox(text, this), name, x, y, w, h);
        // QCheckBox::clicked comes only from the user and not from setChecked, so the refresher
        // below never sends a value back to the model.
        connect(box, &QCheckBox::clicked, this,
                [this, name](bool on) { Apply(name, on ? "1" : "0"); });
        refreshers_[name] = [this, box, name] { box->setChecked(panel_.Get(name) == "1"); };
    };
    const auto button = [this](const std::string& name, const char* text, int x, int y, int w,
                               int h) {
        auto* b = Place(new QPushButton(text, this), name, x, y, w, h);
        // Without auto-default, Enter does not press whichever button has focus; only "Take
        // Photo", made the default further down, answers it.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, name] { Apply(name, "1"); });
        return b;
    };
    const auto arrows = [this](const std::string& name, int x, int y, int w, int h,
                               const std::string& down, const std::string& up) {
        // Splits the width between two arrows, and the right one takes the odd unit: with w = 19
        // the left is 9 units wide and the right 10. The left arrow steps the `down` name by −1
        // and the right arrow steps `up` by +1.
        auto* left = Place(new QToolButton(this), name + "-left", x, y, w / 2, h);
        auto* right = Place(new QToolButton(this), name + "-right", x + w / 2, y, w - w / 2, h);
        left->setArrowType(Qt::LeftArrow);
        right->setArrowType(Qt::RightArrow);
        connect(left, &QToolButton::clicked, this, [this, down] { Step(down, -1); });
        connect(right, &QToolButton::clicked, this, [this, up] { Step(up, 1); });
    };
    const auto radios = [this](const std::string& name, const std::vector<const char*>& captions,
                               const std::vector<std::array<int, 4>>& places) {
        auto* group = new QButtonGroup(this);
        for (std::size_t i = 0; i < captions.size(); ++i) {
            const auto& p = places[i];
            // Radio buttons are registered as name-0, name-1 and so on, and each sends its own
            // caption as the value. The refresher checks the button whose caption equals the
            // model's text; the group is exclusive, so that unchecks the rest. A value matching no
            // caption changes nothing.
            auto* r = Place(new QRadioButton(captions[i], this), name + "-" + std::to_string(i),
                            p[0], p[1], p[2], p[3]);
            group->addButton(r, static_cast<int>(i));
            const std::string caption = captions[i];
            connect(r, &QRadioButton::clicked, this,
                    [this, name, caption] { Apply(name, Q(caption)); });
        }
        refreshers_[name] = [this, group, name, captions] {
            const std::string value = panel_.Get(name);
            for (std::size_t i = 0; i < captions.size(); ++i)
                if (value == captions[i])
                    group->button(static_cast<int>(i))->setChecked(true);
        };
    };

    frame("Exposure Mode", 2, 74, 120, 80);
    frame("Exposure Range", 126, 36, 66, 76);
    frame("", 2, 1, 120, 66);
    frame("Focus Window", 200, 36, 190, 114);
    frame("Filter Wheel", 288, 170, 104, 58);
    frame("", 2, 160, 282, 72);

    check("continuous-mode", "Continuous Mode", 8, 4, 110, 12);
    label("No of Exposures", 8, 21, 60, 10);
    // Both arrows name the same field, so Step changes that field's integer directly.
    arrows("no-of-exposures", 69, 18, 18, 15, "no-of-exposures", "no-of-exposures");
    field("no-of-exposures", 102, 20, 18, 12, true);
    check("alternative-slew-method", "Alternative Slew Method", 7, 38, 112, 12);
    check("average-multiple-exposures", "Average Multiple Exposures", 8, 51, 111, 12);

    radios("exposure-mode",
           {"High Resolution", "Binned 2x2", "Binned 3x3", "Binned 4x4", "User Defined SubFrame"},
           {{6, 86, 112, 12},
            {7, 98, 111, 12},
            {7, 111, 111, 12},
            {7, 123, 111, 12},
            {7, 138, 111, 12}});
    std::vector<const char*> ranges;
    std::vector<std::array<int, 4>> rangePlaces;
    // Takes the first five entries of kExposureRanges and stacks them 12 units apart from y = 46,
    // so they sit at 46, 58, 70, 82 and 94.
    for (int i = 0; i < 5; ++i) {
        ranges.push_back(kExposureRanges[i].caption);
        rangePlaces.push_back({131, 46 + 12 * i, 58, 11});
    }
    radios("exposure-range", ranges, rangePlaces);
    label("Exposure Value", 131, 116, 60, 10);
    arrows("exposure-value", 139, 128, 19, 17, "exposure-value-down", "exposure-value-up");
    auto* value = Place(new QLineEdit(this), "exposure-value", 174, 128, 20, 14);
    // textEdited fires only for typing, not for setText in the refresher. No refresh follows, so
    // the text being typed stays as it is, and a refused value leaves no message.
    connect(value, &QLineEdit::textEdited, this, [this](const QString& text) {
        std::string error;
        panel_.Set("exposure-value", text.toStdString(), error);
    });
    refreshers_["exposure-value"] = [this, value] {
        value->setText(Q(panel_.Get("exposure-value")));
    };

    label("Delay between exposures", 130, 9, 66, 10);
    radios("delay-in", {"Seconds", "Minutes"}, {{197, 5, 42, 11}, {197, 16, 42, 11}});
    arrows("delay-between-exposures", 243, 7, 17, 17, "delay-between-exposures",
           "delay-between-exposures");
    field("delay-between-exposures", 265, 9, 15, 12, true);
    check("delay-before-exposure", "Delay before exposure", 294, 9, 91, 12);

    label("Focus Mode", 210, 120, 60, 10);
    button("start", "Start", 210, 132, 39, 15);
    button("stop", "Stop", 256, 132, 39, 15);
    label("Max Value", 340, 52, 45, 10);
    field("max-value", 350, 64, 25, 11, true);
    label("FWHM", 356, 78, 30, 10);
    field("fwhm", 356, 89, 16, 12, true);
    label("Stretch", 296, 50, 30, 10);
    auto* stretch = Place(new QScrollBar(Qt::Vertical, this), "stretch", 301, 62, 11, 38);
    // With a page step of 49, a click in the trough moves the bar from one end of 1–50 to the
    // other.
    stretch->setRange(1, 50);
    stretch->setPageStep(49);
    // setValue in the refresher emits valueChanged. Without the refreshing_ check, every refresh
    // would write the value back through Apply, which refreshes again.
    connect(stretch, &QScrollBar::valueChanged, this, [this](int v) {
        if (!refreshing_)
            Apply("stretch", QString::number(v));
    });
    refreshers_["stretch"] = [this, stretch] {
        // The model's stretch text has to parse as an integer here.
        stretch->setValue(std::stoi(panel_.Get("stretch")));
    };
    field("stretch-value", 323, 74, 13, 12, true);
    // Replaces the refresher that field() registered for "stretch-value", so the box shows the
    // model's "stretch" value instead.
    refreshers_["stretch-value"] = [this] {
        static_cast<QLabel*>(controls_["stretch-value"])->setText(Q(panel_.Get("stretch")));
    };
    check("autochange-exposure", "Autochange Exposure", 293, 107, 92, 12);
    check("bin-focus-frame", "Bin Focus Frame", 293, 118, 92, 12);

    check("auto-save-image", "Auto Save Image", 10, 166, 99, 14);
    label("Last file no.", 115, 169, 48, 10);
    field("last-file-no", 164, 168, 28, 12, true);
    label("Sub-Dir", 196, 169, 28, 10);
    field("sub-dir", 226, 168, 53, 12, false);
    check("auto-remove-dark-frame", "Auto-Remove Dark Frame", 11, 183, 98, 12);
    field("dark-frame", 115, 184, 79, 11, false);
    check("auto-apply-flatfield", "Auto-Apply Flatfield", 11, 198, 98, 12);
    field("flatfield", 115, 198, 79, 12, false);
    check("apply-auto-processing", "Apply Auto-Processing", 11, 216, 98, 12);

    button("first", "First", 294, 208, 27, 15);
    button("next", "Next", 327, 207, 29, 15);
    button("prev", "Prev", 362, 207, 28, 15);
    field("filter-position", 301, 180, 16, 12, true);
    field("filter-name", 327, 181, 59, 11, true);

    label("Camera Mode", 190, 205, 80, 10);
    field("camera-mode", 187, 215, 93, 12, true);
    field("autoguider-status", 186, 231, 94, 12, true);

    auto* take = button("take-photo", "Take Photo", 7, 253, 75, 15);
    take->setDefault(true);
    button("autoguide-photo", "Autoguide Photo", 90, 253, 75, 15);
    button("cancel", "Cancel", 172, 253, 71, 15);
    button("go-to-autoguider", "Go to Autoguider ", 248, 253, 75, 15);
    button("help", "Help", 330, 253, 63, 15);
    // Only controls registered under a field's exact name are touched. Arrows, registered as
    // name-left and name-right, and radio buttons, registered as name-0 and so on, keep their
    // default state.
    for (const auto& f : panel_.Fields())
        if (auto it = controls_.find(f.name); it != controls_.end())
            it->second->setEnabled(f.enabled);

    refusal_ = Place(new QLabel(this), "refusal", 126, 150, 160, 10);
    refusal_->setStyleSheet("color: #a00000");

    // repaint paints at once instead of queueing, so each focus frame's bitmap and readings are
    // drawn as the frame arrives.
    panel_.SetFocusFrameShown([this] {
        RefreshControls();
        ShowFocusFwhm();
        repaint();
    });
    RefreshControls();
}

// Made once, as a tool window owned by the dialog, placed 8 pixels right of the dialog's frame and
// then kept on screen by FitOnScreen. Each call adds one point parsed from the "fwhm" text. Text
// that is not a number gives 0, which bestFwhm ignores. Showing only when hidden brings back a
// curve window the person closed at the next frame.
void TQDDialog::ShowFocusFwhm() {
    // The curve opens beside the panel with the focus loop's first frame.
    if (curveWindow_ == nullptr) {
        curveWindow_ = new QWidget(this, Qt::Tool);
        curveWindow_->setWindowTitle("Focus FWHM");
        curveWindow_->setObjectName("focus-fwhm");
        auto* layout = new QVBoxLayout(curveWindow_);
        curve_ = new FocusCurve(curveWindow_);
        layout->addWidget(curve_);
        auto* clear = new QPushButton("Clear", curveWindow_);
        clear->setAutoDefault(false);
        connect(clear, &QPushButton::clicked, curve_, &FocusCurve::Clear);
        layout->addWidget(clear);
        curveWindow_->resize(curveWindow_->sizeHint());
        curveWindow_->move(frameGeometry().topRight() + QPoint(8, 0));
        FitOnScreen(curveWindow_);
    }
    curve_->Add(QString::fromStdString(panel_.Get("fwhm")).trimmed().toDouble());
    if (!curveWindow_->isVisible())
        curveWindow_->show();
}

QWidget* TQDDialog::Control(const std::string& name) const {
    const auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}

// refreshing_ stays set while the refreshers run, so handlers that react to programmatic changes,
// such as the stretch bar's, do not write back to the model.
void TQDDialog::RefreshControls() {
    refreshing_ = true;
    for (auto& [name, refresh] : refreshers_)
        refresh();
    refreshing_ = false;
    update();
}

// The old refusal is cleared first. After a refused Set the refresh puts the control back to the
// model's value; a toggled check box, for instance, is unticked again. A model result of 1 accepts
// the dialog, 2 rejects it, and any other value keeps it open.
void TQDDialog::Apply(const std::string& name, const QString& value) {
    refusal_->clear();
    if (name == "start") {
        // Runs until a click or "Stop"; the window stays responsive between frames.
        panel_.StartFocus(0);
        RefreshControls();
        return;
    }
    std::string error;
    if (!panel_.Set(name, value.toStdString(), error))
        refusal_->setText(Q(error));
    RefreshControls();
    if (panel_.Result() == 1)
        accept();
    else if (panel_.Result() == 2)
        reject();
}

// The exposure-value arrows are sent as presses of the model's own down and up fields. For any
// other name, the arrow reads the integer and sets it one higher or lower: five exposures and the
// left arrow give Set("4"). A refused step drops its error text.
void TQDDialog::Step(const std::string& name, int by) {
    if (name == "exposure-value-down" || name == "exposure-value-up") {
        Apply(name, "1");
        return;
    }
    const int now = std::stoi(panel_.Get(name));
    std::string error;
    // At a limit the arrow does nothing.
    if (panel_.Set(name, std::to_string(now + by), error))
        RefreshControls();
}

// The bitmap is read from disk at each paint, and only once the model reports a frame written. A
// missing or unreadable file draws nothing. Pixel (422, 103) is about 222 units across and 47
// down, inside the Focus Window frame.
void TQDDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (!panel_.FocusFrameWritten())
        return;
    const QImage picture(Q(focusBitmap_));
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(422, 103), picture);
}

}  // namespace qdm
