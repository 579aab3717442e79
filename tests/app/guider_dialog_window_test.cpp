// The guider dialog's window and the Guiding Info window on the offscreen platform, against the
// simulated camera on the virtual clock.

#include "app/guider_dialog_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/guiding_info_window.h"
#include "app/main_window.h"
#include "app/picture_levels.h"
#include "app/qt_host.h"
#include "commands/guide_loop.h"
#include "commands/guider_dialog.h"
#include "commands/program.h"
#include "support/test_support.h"

namespace qdm {
namespace {

ProgramOptions SimOptions(const std::string& root) {
    ProgramOptions o;
    o.root = root;
    o.sim.sky.hotPixels = 0;
    o.sim.sky.brightestFlux = 8e6;
    o.sim.sky.faintestFlux = 2e6;
    return o;
}

class GuiderWindowTest : public ::testing::Test {
  protected:
    GuiderWindowTest()
        : program(SimOptions(dir.path()), host, &clock),
          window(state(), program.commands()),
          model(state()),
          dialog(model) {
        host.Attach(&window);
        // The folder of the guider picture, as the program's start-up makes it.
        std::filesystem::create_directories(
            std::filesystem::path(model.GuiderBitmapPath()).parent_path());
        host.messageAnswer = [this](std::string_view, std::string_view text) {
            messages.emplace_back(text);
        };
        state().settings.TelescopeInterface = 'b';
        // A small box: a neighbour's light would pull the centre off the brightest pixel.
        state().settings.GuideMaskRadius = 8;
        DeviceTable table;
        state().cameraLink.Discover(host, {}, table);
        std::string error;
        EXPECT_TRUE(model.Set("unit", "Tenths", error)) << error;
        dialog.show();
    }
    AppState& state() { return program.state(); }

    // The brightest sample in the middle of the guider frame, in frame co-ordinates.
    QPoint BrightestStar() {
        const IntPair best =
            test::BrightestGuiderSample(program.state().frames, 100, 400, 100, 190);
        return {best.x, best.y};
    }
    // A bright star saturates into a plateau; its middle is the star's centre.
    QPoint PlateauMiddle(QPoint first) {
        const uint16_t peak = Sample(first);
        int sx = 0;
        int sy = 0;
        int n = 0;
        for (int y = first.y(); y < first.y() + 12; ++y)
            for (int x = first.x() - 12; x < first.x() + 12; ++x)
                if (Sample({x, y}) == peak) {
                    sx += x;
                    sy += y;
                    ++n;
                }
        return {sx / n, sy / n};
    }
    uint16_t Sample(QPoint p) {
        return program.state().frames.GuideFrame()[p.y() * kGuideWidth + p.x()];
    }

    test::TempDir dir;
    QtHost host;
    VirtualClock clock;
    Program program;
    MainWindow window;
    GuiderDialog model;
    TGQDDialog dialog;
    std::vector<std::string> messages;
};

TEST_F(GuiderWindowTest, TheGuiderFrameIsDrawnAtItsPlaceAndAClickPicksTheStar) {
    // Before any frame the picture area is black.
    EXPECT_EQ(dialog.grab().toImage().pixelColor(100, 100), QColor(Qt::black));
    model.StartExposures(1);
    ASSERT_TRUE(model.FrameShown());
    const QPoint star = BrightestStar();
    ASSERT_GT(Sample(star), 0x8000);
    const QImage shown = dialog.grab().toImage();
    // The guider picture, levelled, is shown with the frame's corner at (10, 45).
    const QImage levelled = Levelled(QImage(QString::fromStdString(model.GuiderBitmapPath())));
    for (const QPoint p : {star, QPoint(3, 3), QPoint(499, 289), QPoint(250, 20)}) {
        SCOPED_TRACE(p.x() * 1000 + p.y());
        EXPECT_EQ(shown.pixelColor(p + QPoint(10, 45)), levelled.pixelColor(p));
    }

    // The pointer's frame position and the sample's high byte are read out.
    QTest::mouseMove(&dialog, star + QPoint(10, 45));
    const QString readout = qobject_cast<QLabel*>(dialog.Control("co-ordinates"))->text();
    EXPECT_EQ(readout, QString("%1, %2  %3").arg(star.x()).arg(star.y()).arg(Sample(star) >> 8));

    // A click two pixels off the star, once the pick is armed: the pick centres on it.
    QTest::mouseClick(dialog.Control("select-guide-star"), Qt::LeftButton);
    ASSERT_TRUE(model.PickArmed());
    const QPoint middle = PlateauMiddle(star);
    QTest::mouseClick(&dialog, Qt::LeftButton, {}, middle + QPoint(12, 43));
    ASSERT_TRUE(model.Picked());
    EXPECT_FALSE(model.PickArmed());
    EXPECT_EQ(state().run.GuiderStarPicked, 1);
    const StarPosition& ref = state().stars.GuiderStarRef;
    EXPECT_NEAR(ref.whole.x, middle.x(), 1);
    EXPECT_NEAR(ref.whole.y, middle.y(), 1);
    EXPECT_EQ(qobject_cast<QLabel*>(dialog.Control("selected-x"))->text(),
              QString::number(ref.whole.x));
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("x position = "), std::string::npos);
    // The mark sits beside the star, which stays visible under it.
    const QImage marked = dialog.grab().toImage();
    EXPECT_EQ(marked.pixelColor(10 + ref.whole.x + 4, 45 + ref.whole.y), QColor(255, 0, 0));
}

TEST_F(GuiderWindowTest, ApplyDarkFrameComesOnOnceADarkIsTakenAndTheImageOptionsAreShown) {
    auto* apply = qobject_cast<QCheckBox*>(dialog.Control("apply-darkframe"));
    ASSERT_NE(apply, nullptr);
    EXPECT_FALSE(apply->isEnabled());
    QTest::mouseClick(dialog.Control("take-darkframe"), Qt::LeftButton);
    ASSERT_TRUE(apply->isEnabled());
    apply->click();
    EXPECT_TRUE(state().guiderExposure.cleaning.applyDark);

    for (const char* name :
         {"1-sec-pause", "bin-2x2", "clear-camera", "apply-median-filter-to-all-images",
          "apply-stretch-to-guider-images"}) {
        auto* box = qobject_cast<QCheckBox*>(dialog.Control(name));
        ASSERT_NE(box, nullptr) << name;
        EXPECT_TRUE(box->isVisibleTo(&dialog)) << name;
    }
    for (const char* name : {"stretch-min", "stretch-max"}) {
        ASSERT_NE(dialog.Control(name), nullptr) << name;
        EXPECT_TRUE(dialog.Control(name)->isVisibleTo(&dialog)) << name;
    }
    qobject_cast<QCheckBox*>(dialog.Control("bin-2x2"))->click();
    EXPECT_TRUE(state().guiderExposure.bin2x2);
    EXPECT_EQ(state().settings.GuiderBin2x2, 1);
    if (const char* out = std::getenv("QDM_TOOL_PICTURES"))
        dialog.grab().save(QString(out) + "/Guider_Dialog.png");
    // The closing buttons stay clear of the dark-frame controls above them.
    const auto place = [this](const char* name) {
        QWidget* w = dialog.Control(name);
        return QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size());
    };
    EXPECT_FALSE(place("go-to-main-camera").intersects(place("apply-darkframe")));
    EXPECT_FALSE(place("start-guiding").intersects(place("take-darkframe")));
}

TEST_F(GuiderWindowTest, GuidingInfoShowsTheFrameUnderTheReferenceCrossAndTheFields) {
    model.StartExposures(1);
    const QPoint corner(40, 30);
    ToolReport r;
    r.window = kGuidingInfoWindow;
    r.canvasWidth = 640;
    r.canvasHeight = 310;
    r.fields = {{"x", "250.3"}, {"dx", "-0.4"}, {"Caption", "Guiding Info - stabilising"}};
    r.lines.push_back({100, 100, 110, 100, {255, 0, 0}});
    host.Reports().Publish(r);
    auto* info = dynamic_cast<GuidingInfoWindow*>(host.toolWindows().Find(kGuidingInfoWindow));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->windowTitle(), "Guiding Info - stabilising");
    EXPECT_EQ(info->Shown("x"), "250.3");
    EXPECT_EQ(info->Shown("dx"), "-0.4");
    const QImage& canvas = info->view()->canvas();
    const QImage levelled = Levelled(QImage(QString::fromStdString(model.GuiderBitmapPath())));
    EXPECT_EQ(canvas.pixelColor(corner + QPoint(8, 8)), levelled.pixelColor(corner));
    // The report draws over the frame.
    EXPECT_EQ(canvas.pixelColor(105, 100), QColor(255, 0, 0));

    r.fields = {{"dx", "0.2"}, {"Caption", "Guiding Info"}};
    host.Reports().Publish(r);
    EXPECT_EQ(info->Shown("dx"), "0.2");
    EXPECT_EQ(info->windowTitle(), "Guiding Info");

    // Its "Stop Guiding" reaches the loop's stop.
    state().run.GuidingWithGuider = 1;
    QTest::mouseClick(info->stopButton(), Qt::LeftButton);
    EXPECT_EQ(state().run.GuidingWithGuider, 0);
    host.Reports().Close(kGuidingInfoWindow);
}

}  // namespace
}  // namespace qdm
