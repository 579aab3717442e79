// Dark-frame subtraction and flat fielding with a second frame read from a native file.

#include <string>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/native_file_choice.h"
#include "commands/rebuild_display.h"
#include "core/messages.h"
#include "files/native_raw.h"
#include "platform/paths.h"
#include "processing/dark_flat.h"

namespace qdm {
namespace {

// Picks the file and reads it into WorkFrame. A frame of the other geometry would be read past
// its end (the rest of WorkFrame is whatever was there before), so it is refused.
CommandResult LoadSecondFrame(AppState& state, OperandPurpose purpose, std::string& path) {
    // A dismissed file dialog ends the command as Cancelled, before anything is read.
    auto chosen = ChooseNativeFile(state);
    if (!chosen)
        return CommandResult::Cancelled;
    // The path is handed back before loading, so the caller can record its folder once the frame
    // is applied.
    path = *chosen;
    bool binned = false;
    // A nonzero status from LoadOperand fails the command; LoadOperand also reports through binned
    // whether the file's frame is binned.
    if (LoadOperand(state, path, purpose, &binned) != 0)
        return CommandResult::Failed;
    // BinnedMode counts as binned when nonzero; a mismatch in either direction is refused, before
    // WorkFrame is used.
    if (binned != (state.frames.BinnedMode != 0)) {
        ShowMessage(state.host, kMsgOwnText,
                    binned ? "Sorry, this file holds a binned frame and the image is full size."
                           : "Sorry, this file holds a full size frame and the image is binned.");
        return CommandResult::Failed;
    }
    return CommandResult::Done;
}

void Finish(AppState& state, const char* history, const std::string& path) {
    AddHistory(state.frames, history);
    state.files.LastDirectory = AbsoluteDirectoryOf(path);
    RebuildDisplay(state);
}

CommandResult SubtractDarkFrameCommand(AppState& state) {
    std::string path;
    // Cancelled and Failed pass straight through, so the image and its undo copy stay as they
    // were.
    if (const auto loaded = LoadSecondFrame(state, OperandPurpose::Dark, path);
        loaded != CommandResult::Done)
        return loaded;
    WaitCursor wait(state.host);
    FrameStore& frames = state.frames;
    // The undo copy is taken after the second frame has loaded, so a failed or cancelled load
    // leaves the earlier undo in place.
    SaveUndo(frames);
    SubtractDark(frames.ImageFrame(), frames.WorkFrame(),
                 static_cast<std::size_t>(frames.Geometry.PixelCount));
    Finish(state, kDarkHistory, path);
    return CommandResult::Done;
}

CommandResult ApplyFlatFieldCommand(AppState& state) {
    std::string path;
    if (const auto loaded = LoadSecondFrame(state, OperandPurpose::Flat, path);
        loaded != CommandResult::Done)
        return loaded;
    WaitCursor wait(state.host);
    FrameStore& frames = state.frames;
    const FrameGeometry& g = frames.Geometry;
    SaveUndo(frames);
    // The mean of the whole flat is taken once, before the loop, so every row is scaled against
    // the same value.
    const double mean = CommandFlatMean(frames.WorkFrame(), g.Width);
    state.host.OpenProgress(kFlatProgressCaption);
    // The progress bar starts at 10 and moves up by one for each row processed.
    int position = 10;
    state.host.SetProgress(position);
    // Rows above the start row are left as they are; a labelled image starts lower, at row 11
    // instead of 7.
    for (int32_t y = IsLabelled(frames.ImageFrame()) ? 11 : 7; y < g.Height; ++y) {
        FlatRow(frames.ImageFrame(), frames.WorkFrame(), mean, y, g.Width);
        state.host.SetProgress(++position);
    }
    state.host.CloseProgress();
    Finish(state, kFlatHistory, path);
    return CommandResult::Done;
}

}  // namespace

void BindDarkFlatCommands(CommandTable& table) {
    // "FILE" tells the batch tool's help that each of these commands asks for one file.
    table.Bind(CommandId::SubtractDarkFrame, SubtractDarkFrameCommand, "FILE");
    table.Bind(CommandId::ApplyFlatField, ApplyFlatFieldCommand, "FILE");
}

}  // namespace qdm
