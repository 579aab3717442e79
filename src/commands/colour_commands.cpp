// The colour commands that the colour filters share: the undo of the last one.

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/rebuild_display.h"
#include "core/messages.h"
#include "processing/colour/colour_undo.h"

namespace qdm {
namespace {

CommandResult UndoLastColourFilter(AppState& state) {
    if (!state.frames.ColourImage) {
        ShowMessage(state.host, kMsgNotColour);
        return CommandResult::Failed;
    }
    RestoreColourUndoCopy(state.frames);
    RebuildDisplay(state);
    return CommandResult::Done;
}

}  // namespace

void BindColourCommands(CommandTable& table) {
    table.Bind(CommandId::UndoLastColourFilter, UndoLastColourFilter);
}

}  // namespace qdm
