// The colour balance dialog on screen: its three histograms painted above the bars, and the
// Start line following its bar.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSpinBox>
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "app/model_dialog.h"
#include "app/tool_window.h"
#include "cli/batch.h"
#include "cli/script_host.h"
#include "commands/app_state.h"
#include "commands/program.h"
#include "commands/rebuild_display.h"
#include "processing/colour/colour_tool_dialogs.h"
#include "support/test_support.h"

namespace qdm {
namespace {

class ColourBalanceWindowTest : public test::StateFixture {
  protected:
    // Colour planes from a simulated exposure: each site's raw value, weighted per colour, so
    // the three histograms differ as a real sky's do.
    void PlanesFromSimulatedSky() {
        const std::string frame = dir / "sky.fit";
        std::ostringstream said;
        ASSERT_EQ(RunBatch({"--root", dir.path(), "--clock", "virtual", "camera-readout",
                            "exposure-ms=60000", frame},
                           said, said),
                  0)
            << said.str();
        OpenImageFile(*state, frame);
        const uint16_t* image = state->frames.ImageFrame();
        const std::size_t n = static_cast<std::size_t>(state->frames.Geometry.PixelCount);
        const double weight[3] = {1.3, 0.8, 1.0};  // red, blue, green
        for (std::size_t plane = 0; plane < 3; ++plane) {
            uint16_t* p = state->frames.ColourPlanes()[plane];
            for (std::size_t i = 0; i < n; ++i)
                p[i] = static_cast<uint16_t>(std::min(65535.0, image[i] * weight[plane]));
        }
        state->frames.ColourImage = 1;
    }
};

TEST_F(ColourBalanceWindowTest, HistogramsArePaintedAndTheStartLineFollowsItsBar) {
    PlanesFromSimulatedSky();
    ColourBalanceDialog model(state->frames, host, 2);
    ModelDialog face(model, ModelDialog::Face::Modal);
    face.show();
    QApplication::processEvents();
    ASSERT_NE(face.picture(), nullptr);
    const QImage before = face.picture()->grab().toImage();
    // Something of each colour's bars is painted in its own panel.
    auto painted = [](const QImage& image, int from, int to) {
        for (int x = from; x < to; ++x)
            for (int y = 0; y <= 210; ++y)
                if (image.pixel(x, y) != qRgb(255, 255, 255))
                    return true;
        return false;
    };
    EXPECT_TRUE(painted(before, 8, 136));
    EXPECT_TRUE(painted(before, 158, 286));
    EXPECT_TRUE(painted(before, 308, 436));
    // Start red 100 draws its line at 8 + 50.
    auto* start = qobject_cast<QSpinBox*>(face.Control("red-start"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(before.pixel(58, 5), qRgb(255, 255, 255));
    start->setValue(100);
    QApplication::processEvents();
    EXPECT_EQ(model.balance()[0].start, 100);
    EXPECT_EQ(face.picture()->grab().toImage().pixel(58, 5), qRgb(0, 0, 0));

    if (const char* out = std::getenv("QDM_TOOL_PICTURES")) {
        QDir().mkpath(out);
        face.grab().save(QString(out) + "/Colour_Starting_Balance.png");
    }
}

}  // namespace
}  // namespace qdm
