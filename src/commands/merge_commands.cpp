// "Merge two Images together": the command that starts merging and the load of the second image.

#include "commands/merge_commands.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/rebuild_display.h"
#include "core/messages.h"

namespace qdm {
namespace {

std::unique_ptr<MergeDialog> MakeMergeDialog(AppState& state) {
    return std::make_unique<MergeDialog>(state.merge, state.mouse, state.frames, state.host,
                                         [&state] {
                                             state.display.RebuildPending = 1;
                                             state.host.Repaint();
                                         });
}

CommandResult MergeTwoImages(AppState& state) {
    if (state.mouse.PhotometryMode || state.mouse.RowProfileMode) {
        ShowMessage(state.host, kMsgMeasuringModesExclusive);
        return CommandResult::Failed;
    }
    if (state.display.FitToWindow || state.display.CentreImage) {
        ShowMessage(state.host, kMsgMergeNeedsStandardGeometry);
        return CommandResult::Failed;
    }
    if (state.mouse.MergeActive) {
        ShowMessage(state.host, kMsgAlreadyMerging);
        return CommandResult::Failed;
    }
    state.merge.MergeFirstStage = 1;
    state.merge.OriginalMark = {0, 0};
    state.merge.MergeMark = {0, 0};
    state.mouse.MergeActive = 1;
    if (!state.mergeDialog)
        state.mergeDialog = MakeMergeDialog(state);
    state.host.OpenModeless(*state.mergeDialog);
    return CommandResult::Done;
}

// A fingerprint of the base image and its planes as the second stage keeps them in the work
// buffers, which a load stages into.
uint64_t WorkFingerprint(const FrameStore& frames, bool planes) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const uint16_t* frame) {
        for (std::size_t i = 0; i < kFrameSamples; i += 4) {
            uint64_t word;
            std::memcpy(&word, frame + i, sizeof word);
            h = (h ^ word) * 1099511628211ull;
        }
    };
    mix(frames.WorkFrame());
    if (planes) {
        for (const uint16_t* plane : frames.ColourWorkPlanes())
            mix(plane);
    }
    return h;
}

}  // namespace

int OpenImageToMerge(AppState& state, const std::string& path) {
    FrameStore& frames = state.frames;
    const int32_t baseColour = frames.ColourImage;
    const int32_t baseBinned = frames.BinnedMode;
    // The loader stages into the work buffers and exchanges them with the image's only once the
    // file has been read, so the base image moves to WorkFrame by itself; copying it there first
    // would be overwritten by the staging, and a failed load would lose it.
    const bool secondStage = !state.merge.MergeFirstStage;
    const bool basePlanes = state.merge.BaseColour != 0;
    const uint64_t before = secondStage ? WorkFingerprint(frames, basePlanes) : 0;
    if (OpenImageFile(state, path) != 0) {
        // A file that failed part-way through its samples (a truncated FITS file, say) has
        // overwritten the base kept for the second stage. Merging then starts again from the
        // image shown, with its mark, rather than merge with what the file left behind.
        if (secondStage && WorkFingerprint(frames, basePlanes) != before) {
            state.merge.MergeFirstStage = 1;
            state.merge.OriginalMark = state.merge.MergeMark;
            state.merge.MergeMark = {0, 0};
            if (state.mergeDialog)
                state.host.RefreshModeless(*state.mergeDialog);
        }
        return 1;
    }
    // A file without planes of its own left the base's planes where they were.
    if (baseColour && !frames.ColourImage) {
        for (std::size_t k = 0; k < 3; ++k)
            CopyFrame(frames, frames.ColourPlanes()[k], frames.ColourWorkPlanes()[k]);
    }
    state.merge.MergeFirstStage = 0;
    state.merge.BaseColour = baseColour;
    state.merge.BaseBinned = baseBinned;
    if (state.mergeDialog)
        state.host.RefreshModeless(*state.mergeDialog);
    return 0;
}

void BindMergeCommands(CommandTable& table) {
    table.Bind(CommandId::MergeTwoImages, MergeTwoImages);
    table.SetDialog(CommandId::MergeTwoImages, [](AppState& state) -> std::unique_ptr<DialogModel> {
        return MakeMergeDialog(state);
    });
}

}  // namespace qdm
