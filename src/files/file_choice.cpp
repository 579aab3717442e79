#include "files/file_choice.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/app_state.h"
#include "core/command_table.h"
#include "core/field_parse.h"
#include "core/messages.h"

namespace qdm {
namespace {

constexpr const char* kNativeOpenFilter = "Vantorix (~*.)|~*.*|FITS files|*.FIT|All Files|*.*|";

// The shared Open dialog of the three commands: the file must exist.
std::optional<std::string> ChooseNativeFile(AppState& state) {
    FileDialogRequest request;
    request.kind = FileDialogKind::Open;
    request.filter = kNativeOpenFilter;
    request.filterIndex = state.files.LastFileType;
    request.mustExist = true;
    auto answer = state.host.AskFileName(request);
    if (!answer)
        return std::nullopt;
    state.files.LastFileType = FileTypeOfChoice(answer->path);
    return answer->path;
}

// "Select Dark Frame" and "Select Flatfield File" only remember the file; nothing is loaded.
CommandResult RememberChoice(AppState& state, std::string FileState::*target) {
    auto path = ChooseNativeFile(state);
    if (!path)
        return CommandResult::Failed;
    state.files.*target = *path;
    return CommandResult::Done;
}

CommandResult DeleteFile(AppState& state) {
    auto path = ChooseNativeFile(state);
    if (!path)
        return CommandResult::Failed;
    DeleteFileDialog dialog(*path);
    if (!state.host.RunDialog(dialog))
        return CommandResult::Failed;
    if (std::remove(path->c_str()) != 0) {
        // Saying nothing would let the user believe the file had gone.
        const std::string text = "Unable to delete " + *path + "\n" + std::strerror(errno);
        ShowMessage(state.host, kMsgOwnText, text);
        return CommandResult::Failed;
    }
    return CommandResult::Done;
}

}  // namespace

std::vector<DialogField> DeleteFileDialog::Fields() const {
    return {{"file", "Delete this file?", DialogField::Kind::ReadOnly, {}}};
}

std::string DeleteFileDialog::Get(std::string_view name) const {
    return name == "file" ? path_ : std::string();
}

bool DeleteFileDialog::Set(std::string_view name, std::string_view, std::string& error) {
    if (name != "file") {
        error = "no field \"" + std::string(name) + "\"";
        return false;
    }
    return CheckSettable(Fields().front(), error);
}

int FileTypeOfChoice(const std::string& path) {
    return FileTitle(path).find('~') != std::string::npos ? 1 : 3;
}

void BindFileChoiceCommands(CommandTable& table) {
    table.Bind(
        104, [](AppState& s) { return RememberChoice(s, &FileState::DarkFramePath); }, "FILE");
    table.Bind(
        122, [](AppState& s) { return RememberChoice(s, &FileState::FlatFieldPath); }, "FILE");
    table.Bind(13, DeleteFile, "FILE");
}

}  // namespace qdm
