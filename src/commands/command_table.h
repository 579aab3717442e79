#pragma once
// The command table: every command's row with its behaviour attached. The main window builds its
// menus, accelerators and tool bar from it and the batch tool finds its commands in it by name;
// both call the same handler.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_rows.h"

namespace qdm {

struct AppState;
class DialogModel;

// Cancelled: the person stopped it (a file or dialog dismissed); nothing was changed.
enum class CommandResult { Done, Failed, Cancelled };

struct Command {
    CommandId id{};
    std::string menuText;     // as the menu shows it, with "&" marking the mnemonic
    std::string accelerator;  // "Ctrl+O", empty for none
    std::string hint;         // status-bar and tool-bar hint
    std::string name;         // batch-tool name derived from the menu text
    // Files the command asks for, in order, as the batch tool's help shows them ("FILE").
    std::string arguments;
    std::function<CommandResult(AppState&)> handler;  // empty: not built yet, shown disabled
    std::function<bool(const AppState&)> enabler;     // empty: always enabled
    std::function<bool(const AppState&)> checked;     // empty: never shows a check mark
    // The dialog the command runs, so that help can list its fields.
    std::function<std::unique_ptr<DialogModel>(AppState&)> dialog;
};

enum class BindStatus { Bound, UnknownId, AlreadyBound };

class CommandTable {
  public:
    // Every row, with the behaviour of every command built so far attached.
    static CommandTable Build();

    const std::vector<Command>& commands() const { return commands_; }
    const Command* Find(CommandId id) const;
    const Command* FindByName(std::string_view name) const;

    // Attaches the behaviour of a command. A second handler for the same id, or an id with no
    // row, is refused and remembered in problems().
    BindStatus Bind(CommandId id, std::function<CommandResult(AppState&)> handler,
                    std::string arguments = {});
    // The enabler, check mark and dialog of a command bound before.
    BindStatus SetEnabler(CommandId id, std::function<bool(const AppState&)> enabler);
    BindStatus SetChecked(CommandId id, std::function<bool(const AppState&)> checked);
    BindStatus SetDialog(CommandId id,
                         std::function<std::unique_ptr<DialogModel>(AppState&)> dialog);

    bool IsEnabled(const Command& command, const AppState& state) const;

    // Every refused binding, as "id 128: no such command"; empty when every module's bindings
    // took.
    const std::vector<std::string>& problems() const { return problems_; }

  private:
    Command* FindMutable(CommandId id);
    BindStatus Refuse(CommandId id, BindStatus status);
    template <typename Slot>
    BindStatus Attach(CommandId id, Slot Command::*slot, Slot value);

    std::vector<Command> commands_;
    std::vector<std::string> problems_;
};

// Each group of commands attaches its own; CommandTable::Build calls every one of these.
void BindFileChoiceCommands(CommandTable& table);
void BindSettingsCommands(CommandTable& table);
void BindFileCommands(CommandTable& table);
// View options that only change how the picture is shown, mirror and flip.
void BindDisplayCommands(CommandTable& table);
// The window's own commands: picks, label, history, clipboard, help, about, print and exit.
void BindWindowCommands(CommandTable& table);
void BindProcessingCommands(CommandTable& table);  // stretches, filters and their undo
// Histogram, row profile, 3-D plot, photometry and pixel values.
void BindAnalysisCommands(CommandTable& table);
// Dark subtraction, flat fielding and merging with a second frame; the auto-processing choices.
void BindDarkFlatCommands(CommandTable& table);
void BindMergeCommands(CommandTable& table);
void BindAutoProcessingCommands(CommandTable& table);
// The colour commands: synthesis and extraction, the colour tools, the undo of the last one.
void BindColourCommands(CommandTable& table);
// The telescope panel.
void BindTelescopeCommands(CommandTable& table);
// Main-camera guiding and its training.
void BindMainCameraGuidingCommands(CommandTable& table);
// Colour balance, chromatism, overload smoothing, the low-pass colour filter, histogram balance.
void BindColourToolCommands(CommandTable& table);
// Colour synthesis, the single-colour and mono images from the mosaic, and the anti-alias.
void BindColourSynthesisCommands(CommandTable& table);
// The camera interface: the camera panel and the acquisition run.
void BindCameraCommands(CommandTable& table);

}  // namespace qdm
