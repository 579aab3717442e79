// The undo of the last colour filter: refused on a raw image, and repeatable on a colour one.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "processing/colour/colour_undo.h"
#include "support/test_support.h"

namespace qdm {
namespace {

class ColourCommandsTest : public test::StateFixture {
  protected:
    // Run clears the host's record first, so the messages checked afterwards come only from this
    // command's handler.
    CommandResult Run(CommandId id) {
        host.ClearRecord();
        return program.commands().Find(id)->handler(*state);
    }
    // Each of the three planes gets base plus its index, so a mix-up between planes would show in
    // the values.
    void FillPlanes(uint16_t base) {
        const std::size_t n = static_cast<std::size_t>(state->frames.Geometry.PixelCount);
        for (std::size_t plane = 0; plane < 3; ++plane)
            std::fill_n(state->frames.ColourPlanes()[plane], n,
                        static_cast<uint16_t>(base + plane));
    }
    uint16_t Last(std::size_t plane) const {
        // The value is read from the last pixel, which checks that a fill or restore reaches the
        // end of each plane.
        return state->frames.ColourPlanes()[plane][state->frames.Geometry.PixelCount - 1];
    }
};

TEST_F(ColourCommandsTest, UndoIsRefusedOnARawImage) {
    state->frames.ColourImage = 0;
    EXPECT_EQ(Run(CommandId::UndoLastColourFilter), CommandResult::Failed);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0], "Image Not Colour Converted");
}

// The copy holds 100, 101 and 102. Overwriting the planes twice and undoing twice gives the same
// values both times, so the copy survives being restored.
TEST_F(ColourCommandsTest, UndoRestoresTheSameCopyEachTime) {
    state->frames.ColourImage = 1;
    FillPlanes(100);
    TakeColourUndoCopy(state->frames);
    FillPlanes(900);  // what a colour filter would have made
    EXPECT_EQ(Run(CommandId::UndoLastColourFilter), CommandResult::Done);
    EXPECT_EQ(Last(0), 100);
    EXPECT_EQ(Last(1), 101);
    EXPECT_EQ(Last(2), 102);
    FillPlanes(500);
    EXPECT_EQ(Run(CommandId::UndoLastColourFilter), CommandResult::Done);
    EXPECT_EQ(Last(2), 102);
    EXPECT_TRUE(host.messages().empty());
}

}  // namespace
}  // namespace qdm
