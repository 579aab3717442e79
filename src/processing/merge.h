#pragma once
// Merging two images: a base image and a second one, shifted so that a star marked in each
// coincides, added or averaged. The "MERGE IMAGES" window stays open beside the picture while the
// person marks the star, opens the second image and marks it again.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dialog_model.h"
#include "core/frame_store.h"

namespace qdm {

class Host;
struct MouseModes;

struct ImageMergeState {
    // Set while the base image is shown; cleared once the image to merge has loaded.
    int32_t MergeFirstStage = 0;
    IntPair OriginalMark{0, 0};
    IntPair MergeMark{0, 0};
    int32_t MergeAverage = 0;
    int32_t MergeSpecial = 0;
    int32_t MergeSuperimpose = 0;
    // Shown and toggled; the merge does not read it.
    int32_t MergeCentre = 0;
    // What the base image was when the image to merge replaced it: its planes take part only
    // when both are colour, and two geometries cannot be laid over each other.
    int32_t BaseColour = 0;
    int32_t BaseBinned = 0;
};

// Combines the base image B (WorkFrame) with the loaded image M (ImageFrame) into B, then copies
// B into ImageFrame; with `planes`, the colour work planes (the base's) are averaged with the
// colour planes the same way and copied back. Rows of a labelled image's band, and samples whose
// partner falls outside M (or on its row 0 or column 0), keep the base's values.
void MergeImages(FrameStore& frames, const ImageMergeState& merge, bool planes);

constexpr const char* kMergeHelpCaption = "QDM_R4_USB - Control Merging";

class MergeDialog final : public DialogModel {
  public:
    // `merged` runs after a merge has changed the image (the picture is rebuilt at the next
    // paint).
    MergeDialog(ImageMergeState& merge, MouseModes& modes, FrameStore& frames, Host& host,
                std::function<void()> merged)
        : merge_(merge), modes_(modes), frames_(frames), host_(host), merged_(std::move(merged)) {}

    std::string_view Caption() const override { return "MERGE IMAGES"; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    // The window stays open: only its own buttons end merging.
    bool Accept() override { return true; }
    // Closed by the window frame: as "Cancel", the window already on its way.
    void Reject() override;

    // A left click on the picture: the base image's mark during the first stage, else the mark
    // of the image to merge.
    void Mark(IntPair at);
    // Nothing during the first stage. Otherwise ends merging, closes the window and merges;
    // refused with a message (merging goes on) when the two images differ in geometry.
    void Merge();
    void Cancel();
    void ShowHelp();

  private:
    void SetCheck(int32_t ImageMergeState::*flag, bool on);
    void End();

    ImageMergeState& merge_;
    MouseModes& modes_;
    FrameStore& frames_;
    Host& host_;
    std::function<void()> merged_;
};

}  // namespace qdm
