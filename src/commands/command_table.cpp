/*
 * Builds the command table from the static rows and lets each command group attach its behaviour.
 * Build copies every row into a Command, adds a batch name made from the menu text, then passes
 * the table to each group's binder in turn. Bind and the three Set functions all go through
 * Attach. Attach fills one slot of the command with the matching id, or refuses, and each refusal
 * is recorded as a line in problems_. Find, FindMutable and FindByName walk the vector in order.
 */
#include "commands/command_table.h"

namespace qdm {

CommandTable CommandTable::Build() {
    CommandTable table;
    for (const auto& row : CommandRows()) {
        Command c;
        c.id = row.id;
        c.menuText = row.menuText;
        c.accelerator = row.accelerator;
        c.hint = row.hint;
        // The batch tool looks commands up by this name through FindByName.
        c.name = CommandName(row.menuText);
        table.commands_.push_back(std::move(c));
    }
    // Each slot can be filled only once, so if two groups bind the same id, the group called
    // earlier here keeps it and the later one lands in problems().
    BindFileChoiceCommands(table);
    BindSettingsCommands(table);
    BindDisplayCommands(table);
    BindFileCommands(table);
    BindWindowCommands(table);
    BindProcessingCommands(table);
    BindAnalysisCommands(table);
    BindDarkFlatCommands(table);
    BindMergeCommands(table);
    BindAutoProcessingCommands(table);
    BindColourCommands(table);
    BindTelescopeCommands(table);
    BindMainCameraGuidingCommands(table);
    BindColourToolCommands(table);
    BindColourSynthesisCommands(table);
    BindCameraCommands(table);
    return table;
}

const Command* CommandTable::Find(CommandId id) const {
    for (const auto& c : commands_) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

Command* CommandTable::FindMutable(CommandId id) {
    for (auto& c : commands_) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

const Command* CommandTable::FindByName(std::string_view name) const {
    for (const auto& c : commands_) {
        // Commands whose menu text gives no name are skipped, so an empty query matches none of
        // them.
        if (!c.name.empty() && c.name == name)
            return &c;
    }
    return nullptr;
}

BindStatus CommandTable::Refuse(CommandId id, BindStatus status) {
    // For example, id 128 refused as UnknownId reads "id 128: no such command"; any other status
    // passed in is reported as "bound twice".
    const std::string number = "id " + std::to_string(static_cast<int32_t>(id));
    problems_.push_back(status == BindStatus::UnknownId ? number + ": no such command"
                                                        : number + ": bound twice");
    return status;
}

BindStatus CommandTable::Bind(CommandId id, std::function<CommandResult(AppState&)> handler,
                              std::string arguments) {
    // The arguments are stored only after the handler took, so a refused second Bind leaves the
    // first binding's argument text untouched.
    const BindStatus status = Attach(id, &Command::handler, std::move(handler));
    if (status == BindStatus::Bound)
        FindMutable(id)->arguments = std::move(arguments);
    return status;
}

template <typename Slot>
BindStatus CommandTable::Attach(CommandId id, Slot Command::*slot, Slot value) {
    Command* c = FindMutable(id);
    if (c == nullptr)
        return Refuse(id, BindStatus::UnknownId);
    // An empty std::function tests false, so a non-empty slot counts as already bound, whatever
    // its value.
    if (c->*slot)
        return Refuse(id, BindStatus::AlreadyBound);
    c->*slot = std::move(value);
    return BindStatus::Bound;
}

BindStatus CommandTable::SetEnabler(CommandId id, std::function<bool(const AppState&)> enabler) {
    return Attach(id, &Command::enabler, std::move(enabler));
}

BindStatus CommandTable::SetChecked(CommandId id, std::function<bool(const AppState&)> checked) {
    return Attach(id, &Command::checked, std::move(checked));
}

BindStatus CommandTable::SetDialog(CommandId id,
                                   std::function<std::unique_ptr<DialogModel>(AppState&)> dialog) {
    return Attach(id, &Command::dialog, std::move(dialog));
}

bool CommandTable::IsEnabled(const Command& command, const AppState& state) const {
    // A command with no handler is disabled even if it has an enabler; with a handler and no
    // enabler it is always enabled.
    if (!command.handler)
        return false;
    return !command.enabler || command.enabler(state);
}

}  // namespace qdm
