// Choosing the dark-frame and flat-field files for automatic processing, and deleting a file.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/native_file_choice.h"
#include "core/messages.h"
#include "files/file_choice.h"
#include "files/image_io.h"

namespace qdm {
namespace {

// A folder itself, not a link to one (deleting a link deletes only the link).
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "Select Dark Frame" and "Select Flatfield File" only remember the file; nothing is loaded.
CommandResult RememberChoice(AppState& state, std::string FileState::*target) {
    auto path = ChooseNativeFile(state);
    if (!path)
        return CommandResult::Cancelled;
    state.files.*target = *path;
    return CommandResult::Done;
}

CommandResult DeleteFile(AppState& state) {
    auto path = ChooseNativeFile(state);
    if (!path)
        return CommandResult::Cancelled;
    if (IsFolder(*path)) {
        // remove() would take an empty folder away with it.
        ShowMessage(state.host, kMsgOwnText,
                    *path + " is a folder. Delete File deletes single files only.");
        return CommandResult::Failed;
    }
    DeleteFileDialog dialog(*path);
    if (!state.host.RunDialog(dialog))
        return CommandResult::Cancelled;
    if (std::remove(path->c_str()) != 0) {
        // Saying nothing would let the user believe the file had gone.
        const std::string text = "Unable to delete " + *path + "\n" + std::strerror(errno);
        ShowMessage(state.host, kMsgOwnText, text);
        return CommandResult::Failed;
    }
    return CommandResult::Done;
}

}  // namespace

std::optional<std::string> ChooseNativeFile(AppState& state) {
    // The file must exist.
    auto answer = state.host.AskFileName(OpenRequest(state.files.LastFileType));
    if (!answer)
        return std::nullopt;
    state.files.LastFileType = FileTypeOfChoice(answer->path);
    return answer->path;
}

void BindFileChoiceCommands(CommandTable& table) {
    table.Bind(
        CommandId::SelectDarkFrame,
        [](AppState& s) { return RememberChoice(s, &FileState::DarkFramePath); }, "FILE");
    table.Bind(
        CommandId::SelectFlatfieldFile,
        [](AppState& s) { return RememberChoice(s, &FileState::FlatFieldPath); }, "FILE");
    table.Bind(CommandId::DeleteFile, DeleteFile, "FILE");
}

}  // namespace qdm
