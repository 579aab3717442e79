// The window as an observer meets it: guiding stopped from Guiding Info while the guider dialog is
// modal, tool windows owned by the main window, every window within the screen, a guider picture
// that shows its stars, trainings that say what they measured, file dialogs that start where the
// last file was, a failed save that keeps the caption, the wheel, the status bar during an
// exposure and the headed rate fields of Set Program Defaults. On the offscreen platform, against
// the simulated camera on the virtual clock.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "app/camera_panel_dialog.h"
#include "app/focus_curve.h"
#include "app/guide_graph.h"
#include "app/guider_dialog_window.h"
#include "app/guiding_info_window.h"
#include "app/image_view.h"
#include "app/main_window.h"
#include "app/model_dialog.h"
#include "app/qt_host.h"
#include "app/screen_fit.h"
#include "commands/camera_panel.h"
#include "commands/guide_loop.h"
#include "commands/guider_dialog.h"
#include "commands/program.h"
#include "commands/rebuild_display.h"
#include "core/program_defaults_dialog.h"
#include "files/image_io.h"
#include "processing/colour/colour_synthesis.h"
#include "sim/sky.h"
#include "support/test_support.h"

namespace qdm {
namespace {

// Records what the window's status bar was told.
class StatusHost : public QtHost {
  public:
    // Records each text and then forwards it, so the real status bar still updates.
    void SetStatusText(std::string_view text) override {
        statusTexts.emplace_back(text);
        QtHost::SetStatusText(text);
    }
    std::vector<std::string> statusTexts;
};

// Hot pixels are turned off. With brightStars, both ends of the star flux range are raised.
ProgramOptions Options(const std::string& root, bool brightStars) {
    ProgramOptions o;
    o.root = root;
    o.sim.sky.hotPixels = 0;
    if (brightStars) {
        o.sim.sky.brightestFlux = 8e6;
        o.sim.sky.faintestFlux = 2e6;
    }
    return o;
}

class WindowFaultsTest : public ::testing::Test {
  protected:
    // Defaults to bright stars. DefaultSkyTest passes false to keep the simulated sky's own flux
    // range.
    explicit WindowFaultsTest(bool brightStars = true)
        : program(Options(dir.path(), brightStars), host, &clock),
          window(state(), program.commands()) {
        host.Attach(&window);
        host.messageAnswer = [this](std::string_view, std::string_view text) {
            messages.emplace_back(text);
        };
        window.show();
        program.StartUp();
        RebuildDisplay(state());
        window.RefreshCommands();
        // These settings are written after StartUp, so they replace whatever start-up loaded.
        // Cameras are then discovered through the host with empty options.
        state().settings.TelescopeInterface = 'b';
        state().settings.GuideMaskRadius = 8;
        DeviceTable table;
        state().cameraLink.Discover(host, {}, table);
    }
    AppState& state() { return program.state(); }
    // The screen's available area for the main window, used by every on-screen check.
    QRect Area() const { return AvailableArea(&window); }
    // A top-level window's frame lies within the screen's available area.
    void ExpectOnScreen(const QWidget* w, const char* what) {
        // The frame is built from the position and size, and must lie fully inside the available
        // area.
        const QRect frame(w->pos(), w->size());
        EXPECT_TRUE(Area().contains(frame)) << what << ": " << frame.x() << "," << frame.y() << " "
                                            << frame.width() << "x" << frame.height();
    }
    // A guider frame taken and its brightest star picked through the dialog's model. The whole
    // frame is searched, away from the edges: a faint star would be refused as no star at all.
    void PickBrightestStar(GuiderDialog& model) {
        // One exposure fills the guide frame, and the brightest sample is searched within x
        // 20..480 and y 20..270. The pick mode is set first, then the release is sent in dialog
        // coordinates by adding the guider picture offsets.
        model.StartExposures(1);
        const IntPair best = test::BrightestGuiderSample(state().frames, 20, 480, 20, 270);
        std::string error;
        ASSERT_TRUE(model.Set("select-guide-star", "1", error)) << error;
        model.Release(best.x + kGuiderPictureX, best.y + kGuiderPictureY);
        ASSERT_TRUE(model.Picked());
    }

    test::TempDir dir;
    StatusHost host;
    VirtualClock clock;
    Program program;
    MainWindow window;
    std::vector<std::string> messages;
};

TEST_F(WindowFaultsTest, StopGuidingInGuidingInfoEndsGuidingStartedFromTheModalGuiderDialog) {
    GuiderDialog model(state());
    TGQDDialog dialog(model, &window);
    // Creates the folder of the guider bitmap path so the dialog has a directory to write its
    // picture into.
    std::filesystem::create_directories(
        std::filesystem::path(model.GuiderBitmapPath()).parent_path());
    dialog.setModal(true);
    dialog.show();
    // The guider dialog must be the active modal widget; otherwise the test would not show that a
    // window blocked by it still gets clicks.
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    PickBrightestStar(model);

    // Once the window is up, its button is clicked as the window system delivers a click: a
    // window blocked by the modal dialog would never see it.
    bool clicked = false;
    bool ownedByDialog = false;
    // This zero-interval timer can fire only while StartGuiding processes events. Each tick checks
    // whether Guiding Info is ready to be clicked.
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* info = dynamic_cast<GuidingInfoWindow*>(host.toolWindows().Find(kGuidingInfoWindow));
        // Waits until the window exists and is visible and guiding has started. The clicked flag
        // limits it to one click.
        if (clicked || info == nullptr || !info->isVisible() || state().run.GuidingWithGuider == 0)
            return;
        ownedByDialog = info->parentWidget() == &dialog;
        clicked = true;
        QPushButton* stop = info->stopButton();
        // The click goes to the native window handle, at the stop button's centre mapped into the
        // info window's coordinates.
        QTest::mouseClick(info->windowHandle(), Qt::LeftButton, {},
                          stop->mapTo(info, stop->rect().center()));
    });
    poll.start();
    const GuideLoopResult result = model.StartGuiding(200);
    poll.stop();
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(ownedByDialog);
    // Stopping ends the loop before the 200 cycles asked for, clears the guiding flag and closes
    // Guiding Info.
    EXPECT_EQ(result.end, GuideEnd::Stopped) << ::testing::PrintToString(messages);
    EXPECT_LT(result.cycles, 200);
    EXPECT_EQ(state().run.GuidingWithGuider, 0);
    EXPECT_EQ(host.toolWindows().Find(kGuidingInfoWindow), nullptr);
}

TEST_F(WindowFaultsTest, ToolWindowsAreOwnedByTheMainWindowComeForwardAndOpenOnTheScreen) {
    ToolReport r;
    r.window = "Photometry";
    // Wider and taller than the screen.
    r.canvasWidth = Area().width() + 300;
    r.canvasHeight = Area().height() + 200;
    // Publishing a report with a canvas larger than the screen creates the tool window. It is
    // owned by the main window, has the Qt::Tool type and is fitted within the area.
    host.Reports().Publish(r);
    ToolWindow* tool = host.toolWindows().Find("Photometry");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->parentWidget(), &window);
    EXPECT_EQ(tool->windowType(), Qt::Tool);
    ExpectOnScreen(tool, "photometry");
    // Results published again keep it on the screen.
    tool->move(Area().right() - 20, Area().bottom() - 20);
    host.Reports().Publish(r);
    ExpectOnScreen(tool, "photometry again");
    host.Reports().Close("Photometry");
}

TEST_F(WindowFaultsTest, TheMainWindowAndEveryDialogFitTheScreen) {
    ExpectOnScreen(&window, "main window");
    // The status bar's top-left corner, in global coordinates, lies inside the area.
    EXPECT_TRUE(Area().contains(window.statusBar()->mapToGlobal(QPoint(0, 0))));

    // Set Program Defaults as the host shows it: its buttons stay in view, the body scrolls.
    ProgramDefaultsDialog defaults(
        state().settings, [] {}, state().root, host);
    ModelDialog shown(defaults, true, &window);
    // FitOnScreen is called before show, and the shown frame must then fit.
    FitOnScreen(&shown, &window);
    shown.show();
    ExpectOnScreen(&shown, "program defaults");
    // OK, Cancel and the "Set ..." buttons stay within the dialog.
    int buttons = 0;
    for (auto* button : shown.findChildren<QPushButton*>()) {
        ++buttons;
        // The bottom-right corner of every push button must lie inside the dialog's rectangle, so
        // none is cut off.
        EXPECT_TRUE(shown.rect().contains(button->mapTo(&shown, button->rect().bottomRight())))
            << button->text().toStdString();
    }
    EXPECT_GE(buttons, 3);
    QPushButton* ok = nullptr;
    for (auto* button : shown.findChildren<QPushButton*>())
        if (button->text() == "OK")
            ok = button;
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(shown.rect().contains(ok->mapTo(&shown, ok->rect().bottomRight())));

    GuiderDialog guider(state());
    TGQDDialog guiderWindow(guider, &window);
    FitOnScreen(&guiderWindow, &window);
    guiderWindow.show();
    // The guider and camera panel dialogs are fitted and checked the same way.
    ExpectOnScreen(&guiderWindow, "guider dialog");

    CameraPanel panel(state());
    TQDDialog panelWindow(panel, panel.FocusBitmapPath(), &window);
    FitOnScreen(&panelWindow, &window);
    panelWindow.show();
    ExpectOnScreen(&panelWindow, "camera panel");
}

// The simulated sky as it comes, with faint stars and a dark sky.
class DefaultSkyTest : public WindowFaultsTest {
  protected:
    // Uses the sky's default star fluxes.
    DefaultSkyTest() : WindowFaultsTest(false) {}
};

TEST_F(DefaultSkyTest, TheGuiderPictureShowsItsStarsOnADarkSky) {
    GuiderDialog model(state());
    std::filesystem::create_directories(
        std::filesystem::path(model.GuiderBitmapPath()).parent_path());
    TGQDDialog dialog(model, &window);
    dialog.show();
    model.StartExposures(1);
    ASSERT_TRUE(model.FrameShown());
    const QImage shown = dialog.grab().toImage();
    const uint16_t* frame = state().frames.GuideFrame();
    // The raw high bytes: a few of the stars reach a visible grey at all.
    int rawBright = 0;
    int shownBright = 0;
    int shownDark = 0;
    int brightest = 0;
    for (int y = 0; y < kGuideHeight; ++y)
        for (int x = 0; x < kGuideWidth; ++x) {
            // The high byte of each 16-bit sample puts raw and shown values on the same 0..255
            // scale, which the 64 and 32 thresholds use.
            const int raw = frame[y * kGuideWidth + x] >> 8;
            const int grey = qGray(shown.pixel(x + kGuiderPictureX, y + kGuiderPictureY));
            rawBright += raw >= 64;
            shownBright += grey >= 64;
            shownDark += grey < 32;
            brightest = std::max(brightest, grey);
        }
    // The displayed picture reaches full white somewhere.
    EXPECT_EQ(brightest, 255);
    // Many more star pixels can be seen, and the sky stays dark.
    EXPECT_GT(shownBright, 3 * std::max(rawBright, 10));
    // More than nine tenths of the guide pixels must show darker than grey 32.
    EXPECT_GT(shownDark, kGuideWidth * kGuideHeight * 9 / 10);
}

TEST_F(WindowFaultsTest, TrainingIsRefusedWithoutATelescopeAndReportsItsFiguresWithUnits) {
    GuiderDialog model(state());
    std::filesystem::create_directories(
        std::filesystem::path(model.GuiderBitmapPath()).parent_path());
    TGQDDialog dialog(model, &window);
    dialog.show();
    PickBrightestStar(model);

    state().settings.TelescopeInterface = 'n';
    // RefreshControls is needed for the mode label to reflect the changed setting; the label then
    // names "None".
    dialog.RefreshControls();
    EXPECT_NE(qobject_cast<QLabel*>(dialog.Control("guiding-mode-text"))->text().indexOf("None"),
              -1);
    messages.clear();
    // Training with this setting gives exactly one message naming the telescope interface and
    // leaves the guider untrained.
    QTest::mouseClick(dialog.Control("train"), Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("telescope interface"), std::string::npos) << messages[0];
    EXPECT_FALSE(state().guiderTraining.Trained);

    // Back on 'b', training succeeds. The last message starts with the verdict and gives the rates
    // with their units.
    state().settings.TelescopeInterface = 'b';
    messages.clear();
    QTest::mouseClick(dialog.Control("train"), Qt::LeftButton);
    ASSERT_TRUE(state().guiderTraining.Trained);
    ASSERT_FALSE(messages.empty());
    const std::string& report = messages.back();
    EXPECT_EQ(report.find("Training succeeded: usable for guiding."), 0u) << report;
    EXPECT_NE(report.find("pixels per second"), std::string::npos);
    EXPECT_NE(report.find("degrees"), std::string::npos);
    // The figures as measured still follow.
    EXPECT_NE(report.find("slew RA = "), std::string::npos);
}

TEST(TrainingSummary, SaysWhetherGuidingCanUseIt) {
    TelescopeTraining t;
    // RA moved only in one component and Dec only in the other, so the axes are told apart and
    // training succeeds.
    t.TrainedRa = {-4, 0};
    t.TrainedDec = {0, 4};
    EXPECT_EQ(TrainingSummary(t).find("Training succeeded"), 0u);
    t.TrainedDec = {0, 0};
    // A Dec move of zero is reported as no Dec movement. With RA also zero, the summary reports
    // that nothing moved.
    EXPECT_NE(TrainingSummary(t).find("did not move in Dec"), std::string::npos);
    t.TrainedRa = {0, 0};
    EXPECT_NE(TrainingSummary(t).find("did not move."), std::string::npos);
    // Both moves along one line cannot tell the axes apart.
    t.TrainedRa = {-4, 0};
    // {-4,0} and {4,1} lie almost on one line in opposite directions, so the summary calls the
    // training doubtful.
    t.TrainedDec = {4, 1};
    EXPECT_NE(TrainingSummary(t).find("doubtful"), std::string::npos);
}

TEST_F(WindowFaultsTest, FileDialogsStartInTheLastFolder) {
    const std::string last = dir.path() + "/observing";
    std::filesystem::create_directories(last);
    state().files.LastDirectory = last;
    // The same check runs for both the Open and the Save dialog.
    for (const FileDialogKind kind : {FileDialogKind::Open, FileDialogKind::Save}) {
        QString started;
        // Inside the file dialog's modal loop, this reads the folder the dialog starts in and then
        // cancels it.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            started = dialog->directory().absolutePath();
            dialog->reject();
        });
        FileDialogRequest request = OpenRequest(1);
        request.kind = kind;
        // A cancelled dialog gives no file name. The start folder is compared after
        // std::filesystem::canonical resolves the path.
        EXPECT_FALSE(host.AskFileName(request));
        EXPECT_EQ(started.toStdString(), std::filesystem::canonical(last).string());
    }
}

TEST_F(WindowFaultsTest, AFailedSaveKeepsTheWindowsName) {
    // Every dialog is accepted, so the save goes straight to the file answer.
    host.dialogAnswer = [](DialogModel&) { return true; };
    const QString before = window.windowTitle();
    const std::string nameBefore = state().frames.CurrentImageName;
    host.fileAnswer = [](const FileDialogRequest&) {
        // On Linux, /proc does not take new files, so this save fails.
        return std::optional<FileDialogAnswer>(FileDialogAnswer{"/proc/x.fit", 1});
    };
    window.Dispatch(CommandId::SaveAsFitsFile);
    // After the failure the title and the current image name are unchanged, and a message was
    // shown.
    EXPECT_EQ(window.windowTitle(), before);
    EXPECT_EQ(state().frames.CurrentImageName, nameBefore);
    ASSERT_FALSE(messages.empty());

    const std::string good = dir.path() + "/m42.fit";
    host.fileAnswer = [good](const FileDialogRequest&) {
        return std::optional<FileDialogAnswer>(FileDialogAnswer{good, 1});
    };
    window.Dispatch(CommandId::SaveAsFitsFile);
    // A save to a writable path renames the window after the new file.
    EXPECT_TRUE(window.windowTitle().endsWith("m42.fit")) << window.windowTitle().toStdString();
}

TEST_F(WindowFaultsTest, TheWheelScrollsAScreenfulInANotchOrTwelveAndShiftScrollsSideways) {
    // A small window keeps the picture larger than the viewport at zoom 1, which the assertion on
    // the scroll range checks.
    window.resize(500, 400);
    ImageView* view = window.view();
    view->SetZoom(1.0);
    ASSERT_GT(view->verticalScrollBar()->maximum(), 200);
    const auto wheel = [view](Qt::KeyboardModifiers modifiers) {
        const QPointF at(50, 50);
        // An angle delta of -120 is one wheel notch downward.
        QWheelEvent e(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &e);
    };
    wheel(Qt::NoModifier);
    // One notch scrolls at least 40 but less than a full viewport height.
    const int notch = view->verticalScrollBar()->value();
    EXPECT_GE(notch, 40);
    EXPECT_LT(notch, view->viewport()->height());
    EXPECT_EQ(view->horizontalScrollBar()->value(), 0);
    // With Shift the same notch scrolls sideways by the same amount and leaves the vertical
    // position alone.
    wheel(Qt::ShiftModifier);
    EXPECT_EQ(view->verticalScrollBar()->value(), notch);
    EXPECT_EQ(view->horizontalScrollBar()->value(), notch);
    // With Ctrl the wheel zooms out a step.
    wheel(Qt::ControlModifier);
    EXPECT_LT(view->zoom(), 1.0);
}

TEST_F(DefaultSkyTest, TheStatusBarSaysWhatRunsAndTheTimeLeftDuringAnExposure) {
    // The camera panel is filled in as a person would: a 3-second exposure with a photo taken. It
    // is then accepted.
    host.dialogAnswer = [](DialogModel& panel) {
        std::string error;
        EXPECT_TRUE(panel.Set("exposure-range", "Seconds", error)) << error;
        EXPECT_TRUE(panel.Set("exposure-value", "3", error)) << error;
        EXPECT_TRUE(panel.Set("take-photo", "1", error)) << error;
        return panel.Accept();
    };
    window.Dispatch(CommandId::CameraInterface);
    const auto& texts = host.statusTexts;
    // True when any recorded status text contains the part.
    const auto has = [&texts](const std::string& part) {
        return std::any_of(texts.begin(), texts.end(), [&part](const std::string& t) {
            return t.find(part) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("EXPOSURE UNDERWAY"));
    // The countdown on the virtual clock must show both 3 and 1 seconds left, and the read-out
    // stage must follow.
    EXPECT_TRUE(has("3 s left"));
    EXPECT_TRUE(has("1 s left"));
    EXPECT_TRUE(has("READING"));
    // The new frame's stars.
    EXPECT_TRUE(window.starReadout()->text().startsWith("Stars "))
        << window.starReadout()->text().toStdString();
    EXPECT_GT(window.lastStars().count, 5);
    // The star read-out reports more than five stars, with a median FWHM within 0.6 of 3.06.
    EXPECT_NEAR(window.lastStars().medianFwhm, 3.06, 0.6);
    // Done: the bar no longer says an exposure runs.
    EXPECT_EQ(window.statusBar()->currentMessage().indexOf("left"), -1);
}

TEST_F(WindowFaultsTest, ProgramDefaultsGroupTheRateFieldsUnderTheirCamera) {
    ProgramDefaultsDialog defaults(
        state().settings, [] {}, state().root, host);
    ModelDialog shown(defaults, true, &window);
    for (const auto& [group, field] :
         {std::pair{"group-Main Camera", "main-camera-ra-pixels-per-sec"},
          std::pair{"group-Main Camera", "main-camera-dec-backlash"},
          std::pair{"group-Autoguider", "autoguider-ra-pixels-per-sec"},
          std::pair{"group-Autoguider", "autoguider-dec-backlash"}}) {
        // Each rate field must sit inside its camera's group box, found by its object name.
        // SCOPED_TRACE names the field on a failure.
        SCOPED_TRACE(field);
        auto* box = shown.findChild<QGroupBox*>(group);
        ASSERT_NE(box, nullptr);
        QWidget* control = shown.Control(field);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(box->isAncestorOf(control));
    }
    EXPECT_EQ(shown.findChild<QGroupBox*>("group-Autoguider")->title(), "Autoguider");
}

}  // namespace
}  // namespace qdm

namespace qdm {
namespace {

// A white star on a grey sky, rendered through the simulated sensor's colour matrix, comes out of
// the colour synthesis white on grey.
TEST_F(WindowFaultsTest, ASimulatedWhiteStarOnAGreySkySynthesisesWhiteOnGrey) {
    FrameStore& frames = state().frames;
    frames.Geometry = FullGeometry();
    SkyOptions o;
    // Noise and hot pixels are off, so only the sky background and the star remain.
    o.noise = false;
    o.hotPixels = 0;
    o.backgroundPerSecond = 2000;
    SkyRenderer sky(o, kFullWidth, kFullHeight, true);
    SimStar white;
    // The star sits on a pixel centre, at an offset of 0.5.
    white.x = 600.5;
    white.y = 400.5;
    white.flux = 2e5;
    sky.SetStars({white});
    sky.Render(0, 0, kFullWidth, kFullHeight, 1, 1, 1000, 0, 0, 1, frames.ImageFrame());
    const ProgramSettings& s = state().settings;
    SynthesizeColour(frames, host, s.PixelOffset, s.LineOffset,
                     RedGainDivisor(s.DaylightImage != 0, s.IrFilterUsed != 0));
    const auto rgb = [&frames](int x, int y) {
        const std::size_t at = static_cast<std::size_t>(y) * kFullWidth + x;
        // The planes are red, blue, green.
        return std::array<double, 3>{static_cast<double>(frames.ColourPlanes()[0][at]),
                                     static_cast<double>(frames.ColourPlanes()[2][at]),
                                     static_cast<double>(frames.ColourPlanes()[1][at])};
    };
    // The sky, at any site of the cell.
    const auto skyAt = rgb(200, 200);
    // All four sites of one 2x2 cell must give grey sky, with each ratio to green within 3 %.
    for (const QPoint p :
         {QPoint(200, 200), QPoint(201, 200), QPoint(200, 201), QPoint(201, 201)}) {
        // Encodes the point as one number; for example, (201,200) gives 2010200.
        SCOPED_TRACE(p.x() * 10000 + p.y());
        const auto [r, g, b] = rgb(p.x(), p.y());
        ASSERT_GT(g, 0);
        EXPECT_NEAR(r / g, 1.0, 0.03);
        EXPECT_NEAR(b / g, 1.0, 0.03);
    }
    // The star's light above the sky, summed over its disc.
    std::array<double, 3> star{};
    // A 21x21 box around the star, minus the sky value at (200,200), sums only the star's light
    // per channel.
    for (int y = 390; y <= 410; ++y)
        for (int x = 590; x <= 610; ++x) {
            const auto c = rgb(x, y);
            for (int i = 0; i < 3; ++i)
                star[i] += c[i] - skyAt[i];
        }
    // Index 1 is green, so red and blue are compared with it.
    ASSERT_GT(star[1], 0);
    EXPECT_NEAR(star[0] / star[1], 1.0, 0.03);
    EXPECT_NEAR(star[2] / star[1], 1.0, 0.03);
}

}  // namespace
}  // namespace qdm

namespace qdm {
namespace {

// Builds a Guiding Info report with a 640x310 canvas. The fields carry dx, dy, both slew times and
// the caption that names the cycle's stage.
ToolReport CycleReport(const char* caption, const char* dx, const char* dy, const char* sx) {
    ToolReport r;
    r.window = kGuidingInfoWindow;
    r.canvasWidth = 640;
    r.canvasHeight = 310;
    r.fields = {{"dx", dx},
                {"dy", dy},
                {"Slew time x axis", sx},
                {"Slew time y axis", "    0"},
                {"Caption", caption}};
    return r;
}

TEST_F(WindowFaultsTest, TheGuideGraphKeepsTheGuideCyclesWithTheirRmsUntilCleared) {
    // A stabilising cycle opens the window but adds nothing to the graph.
    host.Reports().Publish(CycleReport(kCaptionStabilising, "5.0", "5.0", "  900"));
    auto* info = dynamic_cast<GuidingInfoWindow*>(host.toolWindows().Find(kGuidingInfoWindow));
    ASSERT_NE(info, nullptr);
    GuideGraph* graph = info->graph();
    ASSERT_NE(graph, nullptr);
    // Stabilising cycles are not guiding.
    EXPECT_EQ(graph->count(), 0u);
    // Two guiding cycles are added. at(0) is the first, which is why its correction parses from "
    // 120" as 120.
    host.Reports().Publish(CycleReport(kCaptionGuiding, "0.3", "-0.4", "  120"));
    host.Reports().Publish(CycleReport(kCaptionGuiding, "-0.3", "0.4", " -120"));
    ASSERT_EQ(graph->count(), 2u);
    EXPECT_DOUBLE_EQ(graph->at(1).dx, -0.3);
    EXPECT_EQ(graph->at(0).correctionX, 120);
    EXPECT_NEAR(graph->rms().x, 0.3, 1e-9);
    EXPECT_NEAR(graph->rms().y, 0.4, 1e-9);
    // RMS x is sqrt((0.09+0.09)/2) = 0.3 and RMS y is 0.4. The total is sqrt(0.09+0.16) = 0.5.
    EXPECT_NEAR(graph->rms().total, 0.5, 1e-9);
    const QImage drawn = graph->grab().toImage();
    EXPECT_FALSE(drawn.isNull());

    // Past its capacity the oldest cycles go.
    for (std::size_t i = 0; i < GuideGraph::kCapacity; ++i)
        host.Reports().Publish(CycleReport(kCaptionGuiding, "1.0", "0.0", "    0"));
    // kCapacity cycles of dx 1.0 push out both earlier cycles, so RMS x becomes exactly 1.0.
    EXPECT_EQ(graph->count(), GuideGraph::kCapacity);
    EXPECT_NEAR(graph->rms().x, 1.0, 1e-9);

    QTest::mouseClick(info->findChild<QPushButton*>("clear-graph"), Qt::LeftButton);
    // The clear button empties the graph.
    EXPECT_EQ(graph->count(), 0u);
    host.Reports().Close(kGuidingInfoWindow);
}

}  // namespace
}  // namespace qdm

namespace qdm {
namespace {

TEST_F(WindowFaultsTest, ZoomStepsFitsPanningAndThePointerReadout) {
    window.resize(700, 520);
    ImageView* view = window.view();
    ASSERT_TRUE(view->HasPicture());
    view->SetZoom(1.0);
    window.ViewAction("view-zoom-in")->trigger();
    // From 1.0 each zoom-in step gives 1.5 and then 2.0, and the read-out shows it as a
    // percentage.
    EXPECT_DOUBLE_EQ(view->zoom(), 1.5);
    window.ViewAction("view-zoom-in")->trigger();
    EXPECT_DOUBLE_EQ(view->zoom(), 2.0);
    EXPECT_EQ(window.zoomReadout()->text(), "Zoom 200 %");
    // Kept between runs.
    ExtensionSettings kept(ExtensionSettings::PathUnder(state().root.Root()));
    ASSERT_TRUE(kept.Load());
    EXPECT_DOUBLE_EQ(kept.GetDouble(kZoomKey, 0), 2.0);
    for (int i = 0; i < 12; ++i)
        window.ViewAction("view-zoom-out")->trigger();
    // Twelve steps out from 2.0 end at 0.25.
    EXPECT_DOUBLE_EQ(view->zoom(), 0.25);
    window.ViewAction("view-actual-size")->trigger();
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);

    // The fit that keeps the shape: one scale for both axes, the whole picture in view.
    window.ViewAction("view-fit-keeping-shape")->trigger();
    ASSERT_TRUE(view->aspectFit());
    // Both axes share one scale, the whole picture fits the viewport within half a pixel, and the
    // view origin maps to picture (0,0).
    EXPECT_DOUBLE_EQ(view->scale().x(), view->scale().y());
    const QSize client = view->viewport()->size();
    EXPECT_LE(view->picture().width() * view->scale().x(), client.width() + 0.5);
    EXPECT_LE(view->picture().height() * view->scale().y(), client.height() + 0.5);
    EXPECT_EQ(view->ToPicture(view->origin().toPoint()), QPoint(0, 0));

    // At 200 % a viewport point covers half as many picture pixels; the read-out shows the pixel
    // and its value.
    view->SetZoom(2.0);
    // At zoom 2 with no scroll, viewport point (21,41) maps to picture pixel (10,20). The value is
    // read from row 20, column 10.
    QTest::mouseMove(view->viewport(), QPoint(21, 41));
    const uint16_t value = state().frames.ImageFrame()[20 * state().frames.Geometry.Width + 10];
    EXPECT_EQ(window.pointerReadout()->text().toStdString(),
              "x 10  y 20  " + std::to_string(value) + " ADU");

    // A drag with the middle button pans the picture.
    QTest::mousePress(view->viewport(), Qt::MiddleButton, {}, QPoint(300, 300));
    // The move is built by hand so that it carries the middle button as held.
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 250),
                     view->viewport()->mapToGlobal(QPointF(200, 250)), Qt::NoButton,
                     Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::MiddleButton, {}, QPoint(200, 250));
    // Dragging from (300,300) to (200,250) scrolls the viewport by 100 and 50. At zoom 2 that is
    // 50 and 25 picture pixels.
    EXPECT_EQ(view->horizontalScrollBar()->value(), 100);
    EXPECT_EQ(view->verticalScrollBar()->value(), 50);
    EXPECT_EQ(view->PictureScroll(), QPoint(50, 25));
}

TEST_F(WindowFaultsTest, NightColoursTurnWindowsAndPictureRedOnBlackAndAreKept) {
    window.resize(700, 520);
    window.ViewAction("view-night-colours")->trigger();
    ASSERT_TRUE(window.nightColours());
    // Night colours give a window palette with no green or blue and a bright red text colour.
    const QColor ground = QApplication::palette().color(QPalette::Window);
    EXPECT_EQ(ground.green(), 0);
    EXPECT_EQ(ground.blue(), 0);
    EXPECT_GT(QApplication::palette().color(QPalette::WindowText).red(), 150);
    const QImage picture = window.view()->viewport()->grab().toImage();
    // The sampled picture points also lose their green and blue.
    for (const QPoint p : {QPoint(10, 10), QPoint(200, 150), QPoint(400, 300)}) {
        const QColor c = picture.pixelColor(p);
        EXPECT_EQ(c.green(), 0);
        EXPECT_EQ(c.blue(), 0);
    }
    ExtensionSettings kept(ExtensionSettings::PathUnder(state().root.Root()));
    ASSERT_TRUE(kept.Load());
    // The night setting is written to the extension settings.
    EXPECT_TRUE(kept.GetBool(kNightColoursKey, false));
    // A window opened afterwards, as the next run's, starts at night with the zoom kept.
    window.view()->SetZoom(0.5);
    {
        // A new window reads the kept settings when it is built: night colours on with its action
        // checked, and the zoom at 0.5. It is destroyed at the end of the block, before night
        // colours are turned off.
        MainWindow next(state(), program.commands());
        EXPECT_TRUE(next.nightColours());
        EXPECT_TRUE(next.ViewAction("view-night-colours")->isChecked());
        EXPECT_DOUBLE_EQ(next.view()->zoom(), 0.5);
    }
    window.ViewAction("view-night-colours")->trigger();
    EXPECT_FALSE(window.nightColours());
    // Turning night colours off restores a palette with green in it.
    EXPECT_GT(QApplication::palette().color(QPalette::Window).green(), 100);
}

}  // namespace
}  // namespace qdm

namespace qdm {
namespace {

TEST_F(WindowFaultsTest, TheFocusLoopPlotsEachFramesFwhm) {
    CameraPanel panel(state());
    TQDDialog dialog(panel, panel.FocusBitmapPath(), &window);
    dialog.show();
    // No focus curve exists until a focus run starts.
    EXPECT_EQ(dialog.focusCurve(), nullptr);
    std::string error;
    // Starting a run of 3 frames plots one point per frame. The curve's window is visible and
    // owned by the camera panel dialog.
    ASSERT_TRUE(panel.Set("start", "3", error)) << error;
    ASSERT_NE(dialog.focusCurve(), nullptr);
    EXPECT_EQ(dialog.focusCurve()->count(), 3u);
    EXPECT_TRUE(dialog.focusCurve()->window()->isVisible());
    EXPECT_EQ(dialog.focusCurve()->window()->parentWidget(), &dialog);
}

}  // namespace
}  // namespace qdm
