/*
 * Checks FrameStore, which holds the image, work, undo, guide and colour frames along with the
 * grey palette, the geometry and the processing history, and checks the free functions that act on
 * it. SetGeometry recomputes every geometry field from BinnedMode and must be called after
 * BinnedMode changes; the frame buffers do not move. SaveUndo, AddHistory and UndoLastFilter work
 * together: undo restores the saved frame and drops the last history entry.
 */
#include "core/frame_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qdm {
namespace {

class FrameStoreTest : public ::testing::Test {
  protected:
    FrameStore store;
};

// A new store starts with ramps, not zeros. Row 0 of the image frame is 0 and its last row, 1039,
// holds 64418 = 1039 x 62; row 500 of the undo frame holds 500 x 62 = 31000. The guide frame's
// last sample, at row 289 of a 500-wide layout, holds 57800.
TEST_F(FrameStoreTest, StartsWithRampsPaletteAndEmptyState) {
    for (int x : {0, 700, 1391}) {
        EXPECT_EQ(store.ImageFrame()[x], 0);
        EXPECT_EQ(store.ImageFrame()[1039 * 1392 + x], 64418);
        EXPECT_EQ(store.WorkFrame()[1039 * 1392 + x], 64418);
        EXPECT_EQ(store.UndoFrame()[500 * 1392 + x], 500 * 62);
    }
    EXPECT_EQ(store.GuideFrame()[0], 0);
    EXPECT_EQ(store.GuideFrame()[289 * 500 + 499], 57800);
    EXPECT_EQ(store.GuideFrame3()[289 * 500 + 499], 0);
    EXPECT_EQ(store.ColourPlanes()[2][kFrameSamples - 1], 0);
    // The palette is grey, with red, green and blue all equal to the index and the flags equal to
    // 1.
    EXPECT_EQ(store.GreyPalette.version, 0x300);
    for (int i : {0, 1, 128, 255}) {
        const auto& e = store.GreyPalette.entries[static_cast<std::size_t>(i)];
        EXPECT_EQ(e.red, i);
        EXPECT_EQ(e.green, i);
        EXPECT_EQ(e.blue, i);
        EXPECT_EQ(e.flags, 1);
    }
    // Defaults: unbinned width 1392, readout mode 1, focus origin (586, 451) and an empty history.
    EXPECT_EQ(store.Geometry.Width, 1392);
    EXPECT_EQ(store.BinnedMode, 0);
    EXPECT_EQ(store.ReadoutMode, 1);
    EXPECT_EQ(store.FocusOrigin.x, 586);
    EXPECT_EQ(store.FocusOrigin.y, 451);
    EXPECT_EQ(HistoryCount(store), 0);
}

struct GeometryRow {
    int binned;
    int32_t width, rowBlock, lastColumn, rowBytes, rowBlockBytes, height, lastRow, pixelCount,
        stretchStep, focusHalf, rowsPerStep;
};

// Every derived field is checked for both settings. Unbinned, RowBlock is 10 rows x 1392 = 13920,
// RowBytes is 2 bytes x 1392 = 2784 and PixelCount is 1392 x 1040 = 1447680. Binned halves the
// width, height, focus half-size and rows per step. The float copies must equal the integers.
TEST_F(FrameStoreTest, GeometryTableForBothSettings) {
    const GeometryRow rows[] = {
        {0, 1392, 13920, 1391, 2784, 27840, 1040, 1039, 1447680, 71688, 64, 104},
        // The binned frame holds 696 x 520 = 361,920 samples; counting twice that would make
        // whole-frame passes read past the frame into stale data.
        {1, 696, 6960, 695, 1392, 13920, 520, 519, 361920, 17748, 32, 52},
    };
    for (const auto& r : rows) {
        store.BinnedMode = r.binned;
        SetGeometry(store);
        const FrameGeometry& g = store.Geometry;
        SCOPED_TRACE(r.binned);
        EXPECT_EQ(g.Width, r.width);
        EXPECT_EQ(g.RowBlock, r.rowBlock);
        EXPECT_EQ(g.LastColumn, r.lastColumn);
        EXPECT_EQ(g.RowBytes, r.rowBytes);
        EXPECT_EQ(g.RowBlockBytes, r.rowBlockBytes);
        EXPECT_EQ(g.Height, r.height);
        EXPECT_EQ(g.LastRow, r.lastRow);
        EXPECT_EQ(g.PixelCount, r.pixelCount);
        EXPECT_EQ(g.StretchStep, r.stretchStep);
        EXPECT_EQ(g.FocusHalfSize[0], r.focusHalf);
        EXPECT_EQ(g.FocusHalfSize[1], r.focusHalf);
        EXPECT_EQ(g.RowsPerStep, r.rowsPerStep);
        EXPECT_FLOAT_EQ(g.WidthF, static_cast<float>(r.width));
        EXPECT_FLOAT_EQ(g.LastRowF, static_cast<float>(r.lastRow));
        EXPECT_FLOAT_EQ(g.PixelCountF, static_cast<float>(r.pixelCount));
    }
}

// Binning changes only how the same buffer is read: the pointer stays the same, and a sample
// written at row 3, column 5 of a 696-wide layout is found there once Width becomes 696.
TEST_F(FrameStoreTest, SwitchingGeometryReinterpretsWithoutMovingData) {
    const uint16_t* before = store.ImageFrame();
    store.ImageFrame()[3 * 696 + 5] = 4242;
    store.BinnedMode = 1;
    SetGeometry(store);
    EXPECT_EQ(store.ImageFrame(), before);
    EXPECT_EQ(store.ImageFrame()[3 * store.Geometry.Width + 5], 4242);
}

// UndoLastFilter puts back the frame taken by SaveUndo, so sample 10 returns to 0, and it removes
// the history entry added with the change.
TEST_F(FrameStoreTest, UndoCopiesBackAndShortensHistory) {
    SaveUndo(store);
    store.ImageFrame()[10] = 999;
    AddHistory(store, "Power Law Stretch");
    UndoLastFilter(store);
    EXPECT_EQ(store.ImageFrame()[10], 0);
    EXPECT_EQ(HistoryCount(store), 0);

    // Undo with an empty history leaves it empty.
    UndoLastFilter(store);
    EXPECT_EQ(HistoryCount(store), 0);
}

// At most 15 entries are kept and the 16th is dropped rather than shifting the others, so slot 14
// still holds "entry 15". After RemoveLastHistory the freed slot reads as an empty string.
TEST_F(FrameStoreTest, HistoryKeepsFifteenEntriesAndUndoRemovesTheLast) {
    for (int i = 1; i <= 16; ++i)
        AddHistory(store, "entry " + std::to_string(i));
    EXPECT_EQ(HistoryCount(store), 15);
    EXPECT_STREQ(store.ProcessingHistory[14], "entry 15");
    RemoveLastHistory(store);
    EXPECT_EQ(HistoryCount(store), 14);
    EXPECT_STREQ(store.ProcessingHistory[13], "entry 14");
    EXPECT_EQ(store.ProcessingHistory[14][0], '\0');
}

// Text that is too long is cut to 39 characters, not refused.
TEST_F(FrameStoreTest, HistoryEntriesHoldThirtyNineCharacters) {
    AddHistory(store, std::string(60, 'x'));
    EXPECT_EQ(std::strlen(store.ProcessingHistory[0]), 39u);
    ClearHistory(store);
    EXPECT_EQ(HistoryCount(store), 0);
}

// Labelled means samples 4 and 5 add to exactly 34, as 17 + 17 does; 17 + 18 does not count.
TEST(LabelMark, SamplesFourAndFiveAddingToThirtyFour) {
    uint16_t frame[8] = {0, 0, 0, 0, 17, 17, 0, 0};
    EXPECT_TRUE(IsLabelled(frame));
    frame[5] = 18;
    EXPECT_FALSE(IsLabelled(frame));
    uint16_t big[8] = {0, 0, 0, 0, 65535, 35, 0, 0};  // no 16-bit wrap to 34
    EXPECT_FALSE(IsLabelled(big));
}

}  // namespace
}  // namespace qdm
