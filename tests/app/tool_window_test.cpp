#include "app/tool_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTest>
#include <cstdlib>
#include <sstream>

#include "app/image_view.h"
#include "app/main_window.h"
#include "app/model_dialog.h"
#include "app/qt_host.h"
#include "cli/batch.h"
#include "commands/program.h"
#include "commands/rebuild_display.h"
#include "support/test_support.h"

namespace qdm {
namespace {

class ToolWindowTest : public ::testing::Test {
  protected:
    ToolWindowTest() : program({dir.path()}, host, &clock), window(state(), program.commands()) {
        host.Attach(&window);
        window.show();
        program.StartUp();
        RebuildDisplay(state());
        window.RefreshCommands();
    }
    AppState& state() { return program.state(); }
    ToolWindow* Tool(const char* title) { return host.toolWindows().Find(title); }

    test::TempDir dir;
    QtHost host;
    VirtualClock clock;
    Program program;
    MainWindow window;
};

TEST_F(ToolWindowTest, HistogramOpensFromTheMenuModelessAndPainted) {
    window.Action(CommandId::Histogram)->trigger();
    ToolWindow* histogram = Tool("Histogram of Current Image");
    ASSERT_NE(histogram, nullptr);
    EXPECT_TRUE(histogram->isVisible());
    EXPECT_EQ(histogram->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const QImage picture = histogram->view()->grab().toImage();
    EXPECT_EQ(picture.pixelColor(5, 100), QColor(0, 0, 255));
    EXPECT_EQ(picture.pixelColor(136, 222), QColor(0, 0, 255));

    // The main window keeps taking commands while the tool window is open.
    window.Action(CommandId::FalseColourPalette)->trigger();
    EXPECT_EQ(state().frames.FalseColour, 1);

    // Closed by its frame, the tool is closed as by its own button.
    histogram->close();
    EXPECT_EQ(state().analysis.HistogramOpen, 0);
    EXPECT_EQ(Tool("Histogram of Current Image"), nullptr);
}

TEST_F(ToolWindowTest, ThreeDPlotKeepsItsPictureAndItsButtonsClose) {
    window.Action(CommandId::IntensityPlot3d)->trigger();
    ToolWindow* plot = Tool("3-D Intensity Plot");
    ASSERT_NE(plot, nullptr);
    const QImage& canvas = plot->view()->canvas();
    ASSERT_EQ(canvas.size(), QSize(794, 384));
    // The start-up ramp is dark at the left of each row: the first trace starts at x = 135 on
    // its base line, y = 188.
    EXPECT_NE(canvas.pixelColor(135, 188), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(2, 2), QColor(Qt::white));
    auto* finished = plot->controls()->Control("finished");
    ASSERT_NE(finished, nullptr);
    QTest::mouseClick(finished, Qt::LeftButton);
    EXPECT_EQ(state().analysis.ThreeDOpen, 0);
    QApplication::processEvents();
    EXPECT_EQ(Tool("3-D Intensity Plot"), nullptr);
}

// With QDM_TOOL_PICTURES=DIR, a simulated star field is taken and the histogram, row profile and
// 3-D windows are saved there as pictures, for a person to look at.
TEST_F(ToolWindowTest, PicturesOfTheToolWindowsOnASimulatedSky) {
    const char* out = std::getenv("QDM_TOOL_PICTURES");
    if (out == nullptr)
        GTEST_SKIP() << "QDM_TOOL_PICTURES not set";
    const std::string frame = dir / "sky.fit";
    std::ostringstream said;
    ASSERT_EQ(RunBatch({"--root", dir.path(), "--clock", "virtual", "camera-readout",
                        "exposure-ms=60000", frame},
                       said, said),
              0)
        << said.str();
    OpenImageFile(state(), frame);
    window.view()->viewport()->repaint();
    window.Action(CommandId::Histogram)->trigger();
    window.Action(CommandId::RowIntensityPlot)->trigger();
    // The brightest star's row.
    const uint16_t* image = state().frames.ImageFrame();
    const int32_t w = state().frames.Geometry.Width;
    int32_t brightest = 0;
    for (int32_t i = 1; i < state().frames.Geometry.PixelCount; ++i) {
        if (image[i] > image[brightest])
            brightest = i;
    }
    window.view()->onLeftRelease(100, brightest / w);
    // The main window's paint leaves the counters the histogram shows.
    window.view()->viewport()->repaint();
    QApplication::processEvents();
    QDir().mkpath(out);
    for (const char* title : {"Histogram of Current Image", "INTENSITY PROFILE OF ONE ROW"}) {
        ToolWindow* tool = Tool(title);
        ASSERT_NE(tool, nullptr) << title;
        tool->grab().save(QString(out) + "/" + QString(title).replace(' ', '_') + ".png");
    }
    Tool("INTENSITY PROFILE OF ONE ROW")->close();
    window.Action(CommandId::IntensityPlot3d)->trigger();
    Tool("3-D Intensity Plot")->grab().save(QString(out) + "/3-D_Intensity_Plot.png");

    window.Action(CommandId::Photometry)->trigger();
    window.view()->onLeftRelease(brightest % w, brightest / w);
    window.Action(CommandId::ShowValues)->trigger();
    window.view()->onPointerMove(brightest % w, brightest / w);
    QApplication::processEvents();
    Tool("PHOTOMETRY")->grab().save(QString(out) + "/PHOTOMETRY.png");
    Tool("Pixel Value")->grab().save(QString(out) + "/Pixel_Value.png");
}

}  // namespace
}  // namespace qdm
