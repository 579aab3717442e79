// The colour correction commands as a whole: their refusals, their undo copies, what colour
// balance saves, and what overload smoothing records.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "core/fits_details.h"
#include "core/settings.h"
#include "processing/colour/colour_tools.h"
#include "support/test_support.h"

namespace qdm {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Runs colour-tool handlers on the fixture's three colour planes and their undo copies.
class ColourToolCommandsTest : public test::StateFixture {
  protected:
    CommandResult Run(CommandId id) {
        host.ClearRecord();
        return program.commands().Find(id)->handler(*state);
    }
    std::size_t Count() const {
        return static_cast<std::size_t>(state->frames.Geometry.PixelCount);
    }
    // Planes whose histograms have different feet (red 2, blue 7, green 12) and whose rows vary.
    void FillPlanes() {
        const std::size_t n = Count();
        for (std::size_t plane = 0; plane < 3; ++plane) {
            uint16_t* p = state->frames.ColourPlanes()[plane];
            // Plane p ranges from 1024 + 2560p to 5119 + 2560p. For example, plane 1 spans
            // 3584..7679, and the 7919 stride varies neighbouring samples.
            for (std::size_t i = 0; i < n; ++i)
                p[i] = static_cast<uint16_t>(1024 + (i * 7919) % 4096 + plane * 2560);
        }
    }
    // Copies a whole plane, taken from the undo copies when undo is true, so it can be compared
    // after later runs change the buffers.
    std::vector<uint16_t> Plane(std::size_t plane, bool undo = false) const {
        const uint16_t* p =
            undo ? state->frames.ColourUndoPlanes()[plane] : state->frames.ColourPlanes()[plane];
        return {p, p + Count()};
    }
};

// Every tool must fail with one message before touching the planes or adding history.
TEST_F(ColourToolCommandsTest, EveryToolRefusesAnImageThatIsNotColour) {
    state->frames.ColourImage = 0;
    FillPlanes();
    const std::vector<uint16_t> before = Plane(kRedPlane);
    for (const CommandId id :
         {CommandId::ColourBalance, CommandId::AdjustChromatism, CommandId::ColourOverloadSmoothing,
          CommandId::LowPassColourFilter, CommandId::BalanceColourHistogram}) {
        EXPECT_EQ(Run(id), CommandResult::Failed) << static_cast<int>(id);
        ASSERT_EQ(host.messages().size(), 1u) << static_cast<int>(id);
        EXPECT_EQ(host.messages()[0], "Image Not Colour Converted");
    }
    EXPECT_EQ(Plane(kRedPlane), before);
    EXPECT_EQ(HistoryCount(state->frames), 0);
}

// Checks that all three planes are in the undo copies exactly as they were before the run, then
// that undo puts back the plane the tool changed.
TEST_F(ColourToolCommandsTest, EveryToolTakesTheUndoCopyFirst) {
    struct Case {
        CommandId id;
        Fields fields;
        std::size_t changed;  // a plane the tool changes
    };
    const Case cases[] = {
        {CommandId::ColourBalance, {{"red-start", "4"}}, kRedPlane},
        {CommandId::AdjustChromatism, {{"blue-left-right", "-2"}}, kBluePlane},
        {CommandId::ColourOverloadSmoothing, {}, kGreenPlane},
        {CommandId::LowPassColourFilter, {}, kGreenPlane},
        {CommandId::BalanceColourHistogram, {}, kRedPlane},
    };
    state->frames.ColourImage = 1;
    for (const Case& c : cases) {
        FillPlanes();
        std::vector<std::vector<uint16_t>> before;
        for (std::size_t plane = 0; plane < 3; ++plane)
            before.push_back(Plane(plane));
        // Tools with no fields are run without a queued dialog.
        if (!c.fields.empty())
            host.QueueDialog(c.fields);
        ASSERT_EQ(Run(c.id), CommandResult::Done) << static_cast<int>(c.id);
        EXPECT_NE(Plane(c.changed), before[c.changed]) << static_cast<int>(c.id);
        for (std::size_t plane = 0; plane < 3; ++plane)
            EXPECT_EQ(Plane(plane, true), before[plane]) << static_cast<int>(c.id) << " " << plane;
        ASSERT_EQ(Run(CommandId::UndoLastColourFilter), CommandResult::Done);
        EXPECT_EQ(Plane(c.changed), before[c.changed]) << static_cast<int>(c.id);
        EXPECT_TRUE(host.scriptErrors().empty()) << host.scriptErrors().front();
    }
}

TEST_F(ColourToolCommandsTest, BalanceAppliesItsBarsAndSavesAChangedSaturation) {
    state->frames.ColourImage = 1;
    state->settings.ColourSaturation = 2;
    FillPlanes();
    const std::vector<uint16_t> red = Plane(kRedPlane);
    const std::vector<uint16_t> blue = Plane(kBluePlane);
    host.QueueDialog({{"red-start", "4"}, {"saturation-factor", "6"}});
    ASSERT_EQ(Run(CommandId::ColourBalance), CommandResult::Done);
    EXPECT_FALSE(host.progressOpen());
    for (std::size_t i : {std::size_t{0}, std::size_t{12345}, Count() - 1}) {
        // Red drops by 1024, clamped at zero rather than wrapping.
        EXPECT_EQ(Plane(kRedPlane)[i], std::max(0, red[i] - 1024));
        // Blue grows by blue / 256; for example, 6000 becomes 6023.
        EXPECT_EQ(Plane(kBluePlane)[i], blue[i] + blue[i] / 256);  // Max 255 widens a little
    }
    // Reloads the settings file to prove the changed saturation was written to disk, not only to
    // memory.
    ProgramSettings saved;
    FitsDetails fits;
    ASSERT_EQ(LoadSettings(state->SettingsFile(), saved, fits, host), 0);
    EXPECT_EQ(saved.ColourSaturation, 6);
    EXPECT_EQ(state->settings.ColourSaturation, 6);
}

TEST_F(ColourToolCommandsTest, BalanceLeftAtItsDefaultsDoesNothing) {
    state->frames.ColourImage = 1;
    FillPlanes();
    // Fills the red undo copy with 7 as a marker; if it survives, no undo copy was taken.
    std::fill_n(state->frames.ColourUndoPlanes()[kRedPlane], Count(), uint16_t{7});
    const std::vector<uint16_t> red = Plane(kRedPlane);
    // The start is moved and then put back, so the dialog closes at its defaults.
    host.QueueDialog({{"red-start", "3"}, {"red-start", "0"}});
    ASSERT_EQ(Run(CommandId::ColourBalance), CommandResult::Done);
    EXPECT_EQ(Plane(kRedPlane), red);
    EXPECT_EQ(state->frames.ColourUndoPlanes()[kRedPlane][0], 7);
    EXPECT_EQ(host.progressSteps(), 0);

    // The false argument dismisses the dialog, which yields Cancelled with the planes unchanged.
    host.QueueDialog({{"red-start", "3"}}, false);
    EXPECT_EQ(Run(CommandId::ColourBalance), CommandResult::Cancelled);
    EXPECT_EQ(Plane(kRedPlane), red);
}

TEST_F(ColourToolCommandsTest, OverloadSmoothingRecordsItselfInTheHistory) {
    state->frames.ColourImage = 1;
    FillPlanes();
    ASSERT_EQ(Run(CommandId::ColourOverloadSmoothing), CommandResult::Done);
    ASSERT_EQ(HistoryCount(state->frames), 1);
    EXPECT_STREQ(state->frames.ProcessingHistory[0], "Colour Overload Filter");
}

}  // namespace
}  // namespace qdm
