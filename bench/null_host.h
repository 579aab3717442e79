#pragma once
// A host that answers nothing and records nothing, so that a benchmark measures the work itself
// and not the bookkeeping of the test host. It counts the messages a run should never show.

#include "core/host.h"

namespace qdm::bench {

class NullHost final : public Host {
  public:
    int ShowMessageBox(std::string_view, std::string_view) override {
        ++messages;
        return 1;
    }
    void OpenProgress(std::string_view) override {}
    void SetProgress(int) override {}
    void CloseProgress() override {}
    bool PumpEvents() override { return false; }
    void Beep() override {}
    void SetCursor(CursorShape) override {}
    bool RunDialog(DialogModel&) override { return false; }
    std::optional<FileDialogAnswer> AskFileName(const FileDialogRequest&) override {
        return std::nullopt;
    }
    void InstallDisplayBitmap(const std::string&) override {}
    void SetCaption(std::string_view) override {}
    void Repaint() override {}

    int messages = 0;
};

}  // namespace qdm::bench
