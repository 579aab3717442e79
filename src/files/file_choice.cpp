/*
 * Holds the delete-file confirmation model, whose only field is the path shown read-only. It also
 * picks the next file dialog's type from the title of a chosen file.
 */
#include "files/file_choice.h"

#include "core/field_parse.h"
#include "platform/paths.h"

namespace qdm {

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
    // The one known field is handed to CheckSettable with its read-only description.
    return CheckSettable(Fields().front(), error);
}

int FileTypeOfChoice(const std::string& path) {
    // Example: "~m31.dat" gives 1 and "m31.dat" gives 3.
    return FileTitle(path).find('~') != std::string::npos ? 1 : 3;
}

}  // namespace qdm
