// "Merge two Images together": the command that starts merging and the load of the second image.

#include "commands/merge_commands.h"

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

}  // namespace

int OpenImageToMerge(AppState& state, const std::string& path) {
    FrameStore& frames = state.frames;
    const int32_t baseColour = frames.ColourImage;
    const int32_t baseBinned = frames.BinnedMode;
    // The loader stages into the work buffers and exchanges them with the image's only once the
    // file has been read, so the base image moves to WorkFrame by itself; copying it there first
    // would be overwritten by the staging, and a failed load would lose it.
    if (OpenImageFile(state, path) != 0)
        return 1;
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
