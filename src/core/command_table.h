#pragma once
// The command table: every menu command with its id, menu text, accelerator, status-bar hint,
// enabler and handler. The main window builds its menus from it and the batch tool finds its
// commands in it by name; both call the same handler.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qdm {

struct AppState;
class DialogModel;

enum class CommandResult { Done, Failed };

struct Command {
    int id = 0;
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

// "S&ave as FITS file..." -> "save-as-fits-file": lower case, "&", the accelerator part and
// trailing dots removed, every run of other characters one "-".
std::string CommandName(std::string_view menuText);

class CommandTable {
  public:
    // The whole table with every command's id, text, accelerator and hint, and the handlers of
    // every command built so far.
    static CommandTable Build();

    const std::vector<Command>& commands() const { return commands_; }
    const Command* FindById(int id) const;
    const Command* FindByName(std::string_view name) const;
    Command* FindById(int id);

    // Attaches the behaviour of a command.
    void Bind(int id, std::function<CommandResult(AppState&)> handler, std::string arguments = {});

    bool IsEnabled(const Command& command, const AppState& state) const;

  private:
    std::vector<Command> commands_;
};

// Each module attaches the commands it owns; CommandTable::Build calls every one of these.
void BindFileChoiceCommands(CommandTable& table);
void BindSettingsCommands(CommandTable& table);
void BindFileCommands(CommandTable& table);

// View options that only change how the picture is shown, mirror and flip.
void BindDisplayCommands(CommandTable& table);

}  // namespace qdm
