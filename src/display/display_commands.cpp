// The view commands that change only display state and rebuild the picture.

#include "core/app_state.h"
#include "core/command_table.h"
#include "display/display.h"
#include "display/mirror_flip.h"

namespace qdm {
namespace {

constexpr int kFalseColourCommand = 118;
constexpr int kAutoContrastCommand = 119;
constexpr int kMirrorCommand = 302;
constexpr int kFlipCommand = 304;

// Binds command `id` to switch the FrameStore field at `flag` between 0 and 1, then rebuild the
// display; any non-zero value counts as set, so 2 becomes 0.
void BindToggle(CommandTable& table, int id, int32_t FrameStore::*flag) {
    table.Bind(id, [flag](AppState& state) {
        state.frames.*flag = state.frames.*flag ? 0 : 1;
        RebuildDisplay(state);
        return CommandResult::Done;
    });
    // The check mark follows the same field, and is attached only when FindById finds a command
    // for this id.
    if (Command* command = table.FindById(id))
        command->checked = [flag](const AppState& state) { return state.frames.*flag != 0; };
}

}  // namespace

void BindDisplayCommands(CommandTable& table) {
    BindToggle(table, kFalseColourCommand, &FrameStore::FalseColour);
    BindToggle(table, kAutoContrastCommand, &FrameStore::AutoContrast);
    // Mirror and flip return Done without calling RebuildDisplay here.
    table.Bind(kMirrorCommand, [](AppState& state) {
        MirrorImage(state);
        return CommandResult::Done;
    });
    table.Bind(kFlipCommand, [](AppState& state) {
        FlipImage(state);
        return CommandResult::Done;
    });
}

}  // namespace qdm
