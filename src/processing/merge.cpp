/*
 * Lays a loaded frame over the base frame, shifted by the difference between the two marked
 * points, and serves the modeless merge window that records those marks and the options.
 * MergeDialog reads and writes the shared ImageMergeState through Get and Set. The window's
 * buttons arrive as Set calls on their names. Merge acts only while merging is active and after
 * the first stage. It refuses frames of different binning, ends the window, then calls
 * MergeImages.
 */
#include "processing/merge.h"

#include <algorithm>
#include <cstring>

#include "core/field_parse.h"
#include "core/host.h"
#include "core/messages.h"
#include "core/mouse_modes.h"

namespace qdm {
namespace {

constexpr const char* kStageField = "image";
constexpr const char* kHeadingField = "heading";
constexpr const char* kOriginalX = "original-x";
constexpr const char* kOriginalY = "original-y";
constexpr const char* kMergeX = "merge-x";
constexpr const char* kMergeY = "merge-y";
constexpr const char* kAverageField = "average";
constexpr const char* kSpecialField = "special-average";
constexpr const char* kSuperimposeField = "superimpose";
constexpr const char* kCentreField = "centre";
constexpr const char* kMergeButton = "merge";
constexpr const char* kCancelButton = "cancel";
constexpr const char* kHelpButton = "help";

constexpr const char* kOriginalChoice = "Original  Image";
constexpr const char* kMergeChoice = "Merge Image";

constexpr const char* kHelpText =
    "Mark the position in the displayed image by pressing the left Mouse button. Then load the "
    "image to be merged by using the File/Open Menu Option. Mark the position to be matched on, "
    "and press the MERGE button.\n\nCheck the Average box if you want an average rather than "
    "addition.\n\nIf you want to set x and y shift to zero select superimpose.";

// Without special the result is the plain sum, halved when averaging. Special keeps one sample
// alone when it is more than twice the other: base 1000 and partner 400 give 1000, base 1000 and
// partner 600 give 1600.
uint16_t Combined(uint32_t base, uint32_t partner, bool average, bool special) {
    uint32_t g = partner + base;
    if (special) {
        if (2 * partner < base)
            g = base;
        else if (2 * base < partner)
            g = partner;
    }
    if (average)
        return static_cast<uint16_t>(g >> 1);
    // The sum of two samples can reach 131070, so sums above 65534 are held at 65535.
    return g > 65534 ? uint16_t{65535} : static_cast<uint16_t>(g);
}

}  // namespace

void MergeImages(FrameStore& frames, const ImageMergeState& merge, bool planes) {
    const FrameGeometry& g = frames.Geometry;
    const int32_t width = g.Width;
    const int32_t height = g.Height;
    // The partner of base sample (x, y) is loaded sample (x + dx, y + dy), so the marked point of
    // the loaded image lands on the marked point of the base.
    int32_t dx = merge.MergeMark.x - merge.OriginalMark.x;
    int32_t dy = merge.MergeMark.y - merge.OriginalMark.y;
    if (merge.MergeSuperimpose)
        dx = dy = 0;
    uint16_t* base = frames.WorkFrame();
    const uint16_t* loaded = frames.ImageFrame();
    // A labelled frame in either role keeps its first ten rows out of the merge, both as base rows
    // and as partner rows.
    const int32_t e = IsLabelled(base) || IsLabelled(loaded) ? 10 : 0;
    const bool average = merge.MergeAverage != 0;
    const bool special = merge.MergeSpecial != 0;
    const auto& basePlanes = frames.ColourWorkPlanes();
    const auto& loadedPlanes = frames.ColourPlanes();

    // The partner x' = x + dx must lie in 1..width-1.
    const int32_t firstX = std::max(0, 1 - dx);
    // With width 100 and dx = 5, x runs 0..94 and x' runs 5..99. With dx = -3, x runs 4..99 and x'
    // runs 1..96. With dx = 0, base column 0 keeps its values.
    const int32_t endX = std::min(width, width - dx);
    for (int32_t y = e; y < height; ++y) {
        const int32_t yp = y + dy;
        // Partner rows 0..e are excluded as well as rows past the bottom, so an unlabelled frame
        // never uses partner row 0.
        if (yp <= e || yp >= height)
            continue;
        const std::size_t row = static_cast<std::size_t>(y) * width;
        // Adding x to this start gives yp * width + x + dx, the partner's index in the loaded
        // frame.
        const std::size_t partnerRow = static_cast<std::size_t>(yp) * width + dx;
        for (int32_t x = firstX; x < endX; ++x)
            base[row + x] = Combined(base[row + x], loaded[partnerRow + x], average, special);
        if (!planes)
            continue;
        // The colour planes are always averaged, whatever the Average and Special boxes say.
        for (std::size_t k = 0; k < 3; ++k) {
            uint16_t* b = basePlanes[k];
            const uint16_t* m = loadedPlanes[k];
            for (int32_t x = firstX; x < endX; ++x)
                b[row + x] = static_cast<uint16_t>((b[row + x] + m[partnerRow + x]) / 2u);
        }
    }
    // After the copies, WorkFrame and ImageFrame (and the two sets of planes) hold the same merged
    // result.
    CopyFrame(frames, base, frames.ImageFrame());
    if (planes) {
        for (std::size_t k = 0; k < 3; ++k)
            CopyFrame(frames, basePlanes[k], loadedPlanes[k]);
    }
}

std::vector<DialogField> MergeDialog::Fields() const {
    DialogField stage{kStageField, "", DialogField::Kind::Choice, {kOriginalChoice, kMergeChoice}};
    // It tells the stage; the Open command and the clicks move it on.
    stage.enabled = false;
    return {
        stage,
        {kHeadingField, "", DialogField::Kind::Label, {}},
        {kOriginalX, "Original  Image x", DialogField::Kind::ReadOnly, {}},
        {kOriginalY, "Original  Image y", DialogField::Kind::ReadOnly, {}},
        {kMergeX, "Merge Image x", DialogField::Kind::ReadOnly, {}},
        {kMergeY, "Merge Image y", DialogField::Kind::ReadOnly, {}},
        {kAverageField, "Average", DialogField::Kind::Check, {}},
        {kSpecialField, "Special Average", DialogField::Kind::Check, {}},
        {kSuperimposeField, "Superimpose", DialogField::Kind::Check, {}},
        {kCentreField, "Centre", DialogField::Kind::Check, {}},
        {kMergeButton, "Merge", DialogField::Kind::Button, {}},
        {kCancelButton, "Cancel", DialogField::Kind::Button, {}},
        {kHelpButton, "Help", DialogField::Kind::Button, {}},
    };
}

std::string MergeDialog::Get(std::string_view name) const {
    if (name == kStageField)
        return merge_.MergeFirstStage ? kOriginalChoice : kMergeChoice;
    if (name == kHeadingField)
        return "x         y";
    if (name == kOriginalX)
        return std::to_string(merge_.OriginalMark.x);
    if (name == kOriginalY)
        return std::to_string(merge_.OriginalMark.y);
    if (name == kMergeX)
        return std::to_string(merge_.MergeMark.x);
    if (name == kMergeY)
        return std::to_string(merge_.MergeMark.y);
    const auto flag = [](int32_t v) { return std::string(v ? "1" : "0"); };
    if (name == kAverageField)
        return flag(merge_.MergeAverage);
    if (name == kSpecialField)
        return flag(merge_.MergeSpecial);
    if (name == kSuperimposeField)
        return flag(merge_.MergeSuperimpose);
    if (name == kCentreField)
        return flag(merge_.MergeCentre);
    return {};
}

bool MergeDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    const auto fields = Fields();
    const DialogField* field = FindField(fields, name, error);
    if (field == nullptr)
        return false;
    // The three buttons are the only Button fields, so the last branch is Help.
    if (field->kind == DialogField::Kind::Button) {
        if (name == kMergeButton)
            Merge();
        else if (name == kCancelButton)
            Cancel();
        else
            ShowHelp();
        return true;
    }
    // The stage choice, the heading and the four coordinates are left to CheckSettable.
    if (field->kind != DialogField::Kind::Check)
        return CheckSettable(*field, error);
    const auto on = ParseCheckField(*field, value, error);
    if (!on)
        return false;
    // Only four Check fields exist, so the last branch is Centre.
    if (name == kAverageField)
        SetCheck(&ImageMergeState::MergeAverage, *on);
    else if (name == kSpecialField)
        SetCheck(&ImageMergeState::MergeSpecial, *on);
    else if (name == kSuperimposeField)
        SetCheck(&ImageMergeState::MergeSuperimpose, *on);
    else
        SetCheck(&ImageMergeState::MergeCentre, *on);
    return true;
}

void MergeDialog::SetCheck(int32_t ImageMergeState::*flag, bool on) {
    // Unticking clears only the box itself; its partner stays as it was.
    merge_.*flag = on ? 1 : 0;
    if (!on)
        return;
    // Each pair excludes itself: ticking one clears the other.
    if (flag == &ImageMergeState::MergeAverage)
        merge_.MergeSpecial = 0;
    else if (flag == &ImageMergeState::MergeSpecial)
        merge_.MergeAverage = 0;
    else if (flag == &ImageMergeState::MergeSuperimpose)
        merge_.MergeCentre = 0;
    else
        merge_.MergeSuperimpose = 0;
}

void MergeDialog::Mark(IntPair at) {
    (merge_.MergeFirstStage ? merge_.OriginalMark : merge_.MergeMark) = at;
    host_.RefreshModeless(*this);
}

void MergeDialog::End() {
    modes_.MergeActive = 0;
    host_.CloseModeless(*this);
}

void MergeDialog::Merge() {
    // Before the image to merge has loaded, there is no second mark to match, so the button does
    // nothing.
    if (!modes_.MergeActive || merge_.MergeFirstStage)
        return;
    if (merge_.BaseBinned != frames_.BinnedMode) {
        ShowMessage(host_, kMsgOwnText,
                    "Sorry, the two images differ in size and cannot be merged. Open an image "
                    "of the same size as the first, or Cancel.");
        return;
    }
    // End clears MergeActive before the pixel work, so a repeated Merge or Cancel returns at its
    // first check.
    End();
    // The colour planes take part only when the base was colour and the loaded image is colour
    // too.
    MergeImages(frames_, merge_, merge_.BaseColour && frames_.ColourImage);
    // Superimpose lasts for one merge only; Average and Special keep their ticks.
    merge_.MergeSuperimpose = 0;
    if (merged_)
        merged_();
}

void MergeDialog::Cancel() {
    if (!modes_.MergeActive)
        return;
    merge_.MergeAverage = 0;
    End();
}

void MergeDialog::Reject() {
    // The same state changes as Cancel, without the MergeActive check and without closing the
    // window.
    merge_.MergeAverage = 0;
    modes_.MergeActive = 0;
}

void MergeDialog::ShowHelp() {
    host_.ShowMessageBox(kMergeHelpCaption, kHelpText);
}

}  // namespace qdm
