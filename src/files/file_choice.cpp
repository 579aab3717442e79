#include "files/file_choice.h"

#include "platform/paths.h"

namespace qdm {

std::vector<DialogField> DeleteFileDialog::Fields() const {
    return {{"file", "Delete this file?", DialogField::Kind::Text, {}}};
}

std::string DeleteFileDialog::Get(std::string_view name) const {
    return name == "file" ? path_ : std::string();
}

bool DeleteFileDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    (void)value;
    error = name == "file" ? "the file name is shown read-only"
                           : "no field \"" + std::string(name) + "\"";
    return false;
}

int FileTypeOfChoice(const std::string& path) {
    return FileTitle(path).find('~') != std::string::npos ? 1 : 3;
}

}  // namespace qdm
