#pragma once
// Choosing the dark-frame and flat-field files for automatic processing, and deleting a file.

#include <string>

#include "core/dialog_model.h"

namespace qdm {

// The "DELETE FILE DIALOG": asks to confirm the deletion of one file.
class DeleteFileDialog final : public DialogModel {
  public:
    explicit DeleteFileDialog(std::string path) : path_(std::move(path)) {}
    std::string_view Caption() const override { return "DELETE FILE DIALOG"; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    bool Accept() override { return true; }

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The file type the next file dialog starts with, from a chosen name: 1 native ("~" in the
// title), else 3.
int FileTypeOfChoice(const std::string& path);

}  // namespace qdm
