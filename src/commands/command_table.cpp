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
        c.name = CommandName(row.menuText);
        table.commands_.push_back(std::move(c));
    }
    BindFileChoiceCommands(table);
    BindSettingsCommands(table);
    BindDisplayCommands(table);
    BindFileCommands(table);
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
        if (!c.name.empty() && c.name == name)
            return &c;
    }
    return nullptr;
}

BindStatus CommandTable::Refuse(CommandId id, BindStatus status) {
    const std::string number = "id " + std::to_string(static_cast<int32_t>(id));
    problems_.push_back(status == BindStatus::UnknownId ? number + ": no such command"
                                                        : number + ": bound twice");
    return status;
}

BindStatus CommandTable::Bind(CommandId id, std::function<CommandResult(AppState&)> handler,
                              std::string arguments) {
    Command* c = FindMutable(id);
    if (c == nullptr)
        return Refuse(id, BindStatus::UnknownId);
    if (c->handler)
        return Refuse(id, BindStatus::AlreadyBound);
    c->handler = std::move(handler);
    c->arguments = std::move(arguments);
    return BindStatus::Bound;
}

BindStatus CommandTable::SetEnabler(CommandId id, std::function<bool(const AppState&)> enabler) {
    Command* c = FindMutable(id);
    if (c == nullptr)
        return Refuse(id, BindStatus::UnknownId);
    if (c->enabler)
        return Refuse(id, BindStatus::AlreadyBound);
    c->enabler = std::move(enabler);
    return BindStatus::Bound;
}

BindStatus CommandTable::SetChecked(CommandId id, std::function<bool(const AppState&)> checked) {
    Command* c = FindMutable(id);
    if (c == nullptr)
        return Refuse(id, BindStatus::UnknownId);
    if (c->checked)
        return Refuse(id, BindStatus::AlreadyBound);
    c->checked = std::move(checked);
    return BindStatus::Bound;
}

BindStatus CommandTable::SetDialog(CommandId id,
                                   std::function<std::unique_ptr<DialogModel>(AppState&)> dialog) {
    Command* c = FindMutable(id);
    if (c == nullptr)
        return Refuse(id, BindStatus::UnknownId);
    if (c->dialog)
        return Refuse(id, BindStatus::AlreadyBound);
    c->dialog = std::move(dialog);
    return BindStatus::Bound;
}

bool CommandTable::IsEnabled(const Command& command, const AppState& state) const {
    if (!command.handler)
        return false;
    return !command.enabler || command.enabler(state);
}

}  // namespace qdm
