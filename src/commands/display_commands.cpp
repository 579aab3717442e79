// The view commands that change only display state and rebuild the picture, mirror and flip.

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/rebuild_display.h"
#include "display/mirror_flip.h"

namespace qdm {
namespace {

void BindToggle(CommandTable& table, CommandId id, int32_t FrameStore::*flag) {
    table.Bind(id, [flag](AppState& state) {
        state.frames.*flag = state.frames.*flag ? 0 : 1;
        RebuildDisplay(state);
        return CommandResult::Done;
    });
    table.SetChecked(id, [flag](const AppState& state) { return state.frames.*flag != 0; });
}

void BindTurn(CommandTable& table, CommandId id, void (*turn)(FrameStore&)) {
    table.Bind(id, [turn](AppState& state) {
        WaitCursor wait(state.host);
        turn(state.frames);
        RebuildDisplay(state);
        return CommandResult::Done;
    });
}

}  // namespace

void BindDisplayCommands(CommandTable& table) {
    BindToggle(table, CommandId::FalseColourPalette, &FrameStore::FalseColour);
    BindToggle(table, CommandId::AutoContrastStretch, &FrameStore::AutoContrast);
    BindTurn(table, CommandId::MirrorImage, MirrorImage);
    BindTurn(table, CommandId::FlipImage, FlipImage);
}

}  // namespace qdm
