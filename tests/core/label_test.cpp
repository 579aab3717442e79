/*
 * Checks the label feature. LabelLine builds the centred text line. StampLabel draws that line
 * into the top rows of the image frame with the font from LabelGlyphFor and marks the frame as
 * labelled. LabelDialog edits the LabelState that holds the text and the date switch; it writes
 * the switch at once but the text only on Accept, and Reject restores the switch.
 */
#include "core/label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "core/frame_store.h"

namespace qdm {
namespace {

// Builds a std::tm from calendar numbers, converting to its 1900-based year and 0-based month.
std::tm Fields(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// There are (64 - text length) / 2 leading spaces, rounded down, and 12 fewer when the date is on;
// the date follows the text. For "Orion M42!" that is 27, or 15 with the date.
TEST(Label, LineIsCentredOnSixtyFourCharacters) {
    const std::tm t = Fields(2024, 3, 7, 21, 5, 9);
    const std::string date = "  21:05:09 UT 07-03-2024 ";
    struct Case {
        std::string text;
        bool withDate;
        std::size_t spaces;
    };
    const Case cases[] = {
        {"Orion M42!", false, 27},        // (64 - 10) / 2
        {"", false, 32},                  // 64 / 2
        {"Jupiter", false, 28},           // 57 / 2 rounds down
        {"Orion M42!", true, 15},         // (64 - 10 - 24) / 2
        {std::string(30, 'x'), true, 5},  // (64 - 30 - 24) / 2
        {std::string(30, 'x'), false, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + (c.withDate ? " with date" : ""));
        const std::string expected =
            std::string(c.spaces, ' ') + c.text + (c.withDate ? date : std::string());
        EXPECT_EQ(LabelLine(c.text, c.withDate, t), expected);
    }
}

// Every sample starts at 1234, so a sample the stamp touches stands out from one it leaves alone.
class StampTest : public ::testing::Test {
  protected:
    StampTest() { std::fill_n(frames.ImageFrame(), kFrameSamples, uint16_t{1234}); }
    uint16_t At(int32_t x, int32_t y) const {
        return frames.ImageFrame()[static_cast<std::size_t>(y) * frames.Geometry.Width + x];
    }
    FrameStore frames;
};

TEST_F(StampTest, TextGoesIntoTheTopTenRowsFromItsColumn) {
    // 27 spaces, then "-" at column 216, "." (no glyph) at 224 and ":" at 232.
    StampLabel(frames, std::string(27, ' ') + "-.:");
    EXPECT_TRUE(IsLabelled(frames.ImageFrame()));
    // Samples 0 to 5 hold 17, which gives samples 4 and 5 the sum of 34 that IsLabelled looks for.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(frames.ImageFrame()[i], 17);
    // The first 6,600 samples are cleared: rows 0..3, and row 4 up to column 6,599 - 4 x 1392.
    EXPECT_EQ(At(1391, 3), 0);
    // 6,600 = 4 x 1392 + 1032, so column 1031 of row 4 is the last cleared sample and column 1032
    // keeps 1234.
    EXPECT_EQ(At(1031, 4), 0);
    EXPECT_EQ(At(1032, 4), 1234);

    // "-": a bar of five pixels in row 4, columns 1..5 of its cell; bit 7 is the left pixel.
    const uint16_t bar[8] = {0, 65535, 65535, 65535, 65535, 65535, 0, 0};
    // Each glyph bit is written across the whole cell, 65535 for set and 0 for clear. That is why
    // rows 5 to 9, which lie below the cleared samples, are 0 in this cell.
    for (int32_t x = 0; x < 8; ++x) {
        EXPECT_EQ(At(216 + x, 4), bar[x]) << x;
        EXPECT_EQ(At(216 + x, 3), 0) << x;
        for (int32_t y = 5; y < 10; ++y)
            EXPECT_EQ(At(216 + x, y), 0) << x << "," << y;
    }
    // ":" has dots in rows 2, 3, 5 and 6 at columns 2 and 3 of its cell.
    for (int32_t y = 0; y < 10; ++y) {
        const bool dot = y == 2 || y == 3 || y == 5 || y == 6;
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(At(232 + x, y), dot && (x == 2 || x == 3) ? 65535 : 0) << x << "," << y;
    }
    // The "." cell keeps what it had below the cleared samples.
    for (int32_t y = 5; y < 10; ++y) {
        for (int32_t x = 224; x < 232; ++x)
            EXPECT_EQ(At(x, y), 1234) << x << "," << y;
    }
    // Spaces stamp blank cells; nothing below row 9 or after the line changes.
    EXPECT_EQ(At(0, 9), 0);
    EXPECT_EQ(At(215, 9), 0);
    EXPECT_EQ(At(240, 9), 1234);
    EXPECT_EQ(At(216, 10), 1234);
    EXPECT_EQ(At(220, 10), 1234);
}

// With width 696, the same 6,600 cleared samples reach through row 8 and into row 9 up to column
// 335. An empty text still stamps the mark.
TEST_F(StampTest, BinnedLabelClearsNineRows) {
    frames.BinnedMode = 1;
    SetGeometry(frames);
    StampLabel(frames, "");
    // 6,600 = 9 x 696 + 336.
    EXPECT_EQ(At(695, 8), 0);
    EXPECT_EQ(At(335, 9), 0);
    EXPECT_EQ(At(336, 9), 1234);
    EXPECT_TRUE(IsLabelled(frames.ImageFrame()));
}

// Each letter, digit and '/', '-', ':' must have a ten-row glyph with blank first and last rows,
// only the low 8 bits used, no lone pixel in any row, at least one set pixel, and a shape no other
// glyph shares. Space is an all-zero glyph. The listed characters, including a byte above 127,
// have none.
TEST(LabelFont, EveryGlyphIsACellWithBlankEdgesAndTwoPixelStrokes) {
    std::string all;
    for (char c = 'A'; c <= 'Z'; ++c)
        all += c;
    for (char c = 'a'; c <= 'z'; ++c)
        all += c;
    for (char c = '0'; c <= '9'; ++c)
        all += c;
    all += "/-:";
    std::set<LabelGlyph> shapes;
    for (char c : all) {
        SCOPED_TRACE(std::string(1, c));
        const LabelGlyph* g = LabelGlyphFor(c);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ((*g)[0], 0);
        EXPECT_EQ((*g)[9], 0);
        for (int row = 0; row < 10; ++row) {
            const unsigned word = (*g)[row];
            // Bits above the low eight would fall outside the 8-pixel cell.
            EXPECT_EQ(word & 0xFF00u, 0u) << row;
            // Every run of set pixels in a row is at least two wide.
            for (int bit = 7; bit >= 0; --bit) {
                const bool on = (word >> bit) & 1;
                const bool left = bit < 7 && ((word >> (bit + 1)) & 1);
                const bool right = bit > 0 && ((word >> (bit - 1)) & 1);
                EXPECT_TRUE(!on || left || right) << "row " << row << " bit " << bit;
            }
        }
        EXPECT_TRUE(std::any_of(g->begin(), g->end(), [](uint16_t w) { return w != 0; }));
        EXPECT_TRUE(shapes.insert(*g).second) << "looks like another glyph";
    }
    const LabelGlyph* space = LabelGlyphFor(' ');
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(*space, LabelGlyph{});
    for (char c : std::string(".,_!?'\"\t\x80"))
        EXPECT_EQ(LabelGlyphFor(c), nullptr) << int(c);
}

// The dialog starts from the state's values, with auto-date on, and caps the text at 30
// characters. A change to auto-date reaches the state at once, while the text waits for Accept.
// Reject restores LabelWithDate to its value when the dialog opened.
TEST(LabelDialog, AutoDateFollowsTheBoxAndCancelPutsItBack) {
    LabelState label;
    label.LabelText = "old";
    {
        LabelDialog dialog(label);
        std::string error;
        EXPECT_EQ(dialog.Get("auto-date"), "1");
        EXPECT_FALSE(dialog.Set("enter-the-label-text", std::string(31, 'x'), error));
        EXPECT_TRUE(dialog.Set("enter-the-label-text", std::string(30, 'x'), error)) << error;
        EXPECT_TRUE(dialog.Set("auto-date", "off", error));
        EXPECT_EQ(label.LabelWithDate, 0);
        EXPECT_EQ(label.LabelText, "old");  // stored by OK only
        dialog.Reject();
        EXPECT_EQ(label.LabelWithDate, 1);
    }
    LabelDialog dialog(label);
    std::string error;
    ASSERT_TRUE(dialog.Set("enter-the-label-text", "M 31", error));
    ASSERT_TRUE(dialog.Set("auto-date", "0", error));
    EXPECT_TRUE(dialog.Accept());
    EXPECT_EQ(label.LabelText, "M 31");
    EXPECT_EQ(label.LabelWithDate, 0);
}

}  // namespace
}  // namespace qdm
