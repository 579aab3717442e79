/*
 * Drives the camera panel dialog on screen against the program's state. Members are built in
 * declaration order, so the temp dir, host and clock exist before the program. The program exists
 * before the window, panel and dialog that use its state. The host is attached to the main window
 * before start-up, and the dialog is shown last. Tests reach controls by name, click them with
 * QTest, and check the shown text together with the state fields the clicks change.
 */
#include "app/camera_panel_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <cstdlib>

#include "app/main_window.h"
#include "app/qt_host.h"
#include "commands/camera_interface.h"
#include "commands/camera_panel.h"
#include "commands/program.h"
#include "commands/rebuild_display.h"
#include "support/test_support.h"

namespace qdm {
namespace {

class PanelWindowTest : public ::testing::Test {
  protected:
    PanelWindowTest()
        : program({dir.path()}, host, &clock),
          window(state(), program.commands()),
          panel(state()),
          dialog(panel, panel.FocusBitmapPath()) {
        host.Attach(&window);
        program.StartUp();
        dialog.show();
    }
    AppState& state() { return program.state(); }
    // An `ASSERT` here leaves only this helper, not the calling test.
    void Click(const char* name) {
        QWidget* w = dialog.Control(name);
        ASSERT_NE(w, nullptr) << name;
        QTest::mouseClick(w, Qt::LeftButton);
    }
    // Reads a label's text or a line edit's text, and gives an empty string for any other control.
    QString Shown(const char* name) {
        auto* label = qobject_cast<QLabel*>(dialog.Control(name));
        if (label != nullptr)
            return label->text();
        auto* edit = qobject_cast<QLineEdit*>(dialog.Control(name));
        return edit != nullptr ? edit->text() : QString();
    }

    test::TempDir dir;
    QtHost host;
    VirtualClock clock;
    Program program;
    MainWindow window;
    CameraPanel panel;
    TQDDialog dialog;
};

TEST_F(PanelWindowTest, RangeButtonsAndArrowsStepFromTheTypedNumber) {
    // The Tenth's range shows a starting value of 5.
    Click("exposure-range-2");  // "Tenth's"
    EXPECT_EQ(Shown("exposure-value"), "5");
    auto* value = qobject_cast<QLineEdit*>(dialog.Control("exposure-value"));
    value->selectAll();
    QTest::keyClicks(value, "37");
    // The arrow steps from the typed 37, not from the earlier 5, and writes 38 into the exposure
    // state.
    Click("exposure-value-right");
    EXPECT_EQ(Shown("exposure-value"), "38");
    EXPECT_EQ(state().exposure.ExposureValue, 38);
}

TEST_F(PanelWindowTest, CountAndDelayArrowsStopAtTheirLimits) {
    Click("no-of-exposures-left");
    EXPECT_EQ(Shown("no-of-exposures"), "1");
    // The 120 clicks overshoot on purpose, so the count must stop at 99.
    for (int i = 0; i < 120; ++i)
        Click("no-of-exposures-right");
    EXPECT_EQ(Shown("no-of-exposures"), "99");
    for (int i = 0; i < 25; ++i)
        Click("delay-between-exposures-right");
    EXPECT_EQ(Shown("delay-between-exposures"), "20");
    Click("continuous-mode");
    EXPECT_EQ(Shown("camera-mode"), "Series Imaging");
}

TEST_F(PanelWindowTest, FilterWheelWraps) {
    // Stepping back from the start wraps to position 7. Stepping forward from there wraps back to
    // the Blank position.
    Click("prev");
    EXPECT_EQ(Shown("filter-position"), "7");
    EXPECT_EQ(Shown("filter-name"), "Filter 7");
    Click("next");
    EXPECT_EQ(Shown("filter-name"), "Blank");
    EXPECT_EQ(Shown("autoguider-status"), "Guider Camera not detected");
}

TEST_F(PanelWindowTest, GuidingButtonsAreRefusedWhileGuidingElseCloseThePanel) {
    std::vector<std::string> shown;
    // Counts the messages the host would show, instead of showing them.
    host.messageAnswer = [&shown](std::string_view, std::string_view text) {
        shown.emplace_back(text);
    };
    state().run.GuidingWithGuider = 1;
    Click("autoguide-photo");
    Click("go-to-autoguider");
    // While guiding, both buttons only show a message and leave the dialog open.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(shown.size(), 2u);
    state().run.GuidingWithGuider = 0;
    Click("go-to-autoguider");
    // When not guiding, the autoguider button closes the dialog as rejected and sets the request
    // flag.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(state().run.GoToAutoguider, 1);
}

TEST_F(PanelWindowTest, AutoguidePhotoStartsARun) {
    state().run.GuiderStarPicked = 1;
    Click("autoguide-photo");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(state().run.GuideDuringExposure, 1);
}

TEST_F(PanelWindowTest, TakePhotoClosesOnlyForAValueFromOne) {
    auto* value = qobject_cast<QLineEdit*>(dialog.Control("exposure-value"));
    value->selectAll();
    QTest::keyClicks(value, "0");
    // A value of 0 does not close the panel; the value 3 does.
    Click("take-photo");
    EXPECT_TRUE(dialog.isVisible());
    value->selectAll();
    QTest::keyClicks(value, "3");
    Click("take-photo");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(PanelWindowTest, FocusFrameIsDrawnInThePanel) {
    DeviceTable table;
    state().cameraLink.Discover(host, {}, table);
    state().exposure.ExposureRange = 't';
    state().exposure.ExposureValue = 5;
    // Starts a focus run after a camera is discovered and the exposure is set. `processEvents`
    // then lets the dialog repaint before it is grabbed.
    panel.StartFocus(2);
    QApplication::processEvents();
    const QImage focus(QString::fromStdString(panel.FocusBitmapPath()));
    ASSERT_FALSE(focus.isNull());
    const QImage picture = dialog.grab().toImage();
    // Samples every seventh pixel of the focus picture, drawn with its corner at (422, 103) in the
    // dialog.
    for (int y = 0; y < focus.height(); y += 7)
        for (int x = 0; x < focus.width(); x += 7)
            EXPECT_EQ(picture.pixelColor(422 + x, 103 + y), focus.pixelColor(x, y))
                << x << "," << y;
    int differing = 0;
    for (int y = 0; y < focus.height(); ++y)
        for (int x = 0; x < focus.width(); ++x)
            differing += focus.pixelColor(x, y) != focus.pixelColor(0, 0);
    // A sky with stars, not a blank square.
    EXPECT_GT(differing, 0);
    EXPECT_NE(Shown("max-value"), "0");
    if (const char* out = std::getenv("QDM_TOOL_PICTURES"))
        picture.save(QString(out) + "/Camera_Panel_Focus.png");
}

TEST_F(PanelWindowTest, MainWindowAfterAnAutoMergedExposure) {
    const char* out = std::getenv("QDM_TOOL_PICTURES");
    // Runs only when an output folder for pictures is given.
    if (out == nullptr)
        GTEST_SKIP() << "QDM_TOOL_PICTURES not set";
    window.show();
    DeviceTable table;
    state().cameraLink.Discover(host, {}, table);
    state().frames.ReadoutMode = 2;
    state().frames.BinnedMode = 1;
    state().exposure.ExposureRange = 's';
    state().exposure.ExposureValue = 3;
    state().exposure.AlternativeSlew = 1;
    state().exposure.AverageExposures = 1;
    // Answers the panel by setting 5 exposures and pressing take-photo, so `CameraInterface` runs
    // a full merged series.
    host.dialogAnswer = [](DialogModel& model) {
        std::string error;
        model.Set("no-of-exposures", "5", error);
        model.Set("take-photo", "1", error);
        return model.Accept();
    };
    ASSERT_EQ(CameraInterface(state()), CommandResult::Done);
    QApplication::processEvents();
    window.grab().save(QString(out) + "/Main_Window_Auto_Merged.png");
}

}  // namespace
}  // namespace qdm
