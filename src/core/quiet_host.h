#pragma once
// A host that shows nothing and answers no question, only counting the messages it was asked to
// show: for benchmarks, fuzz targets and tests that measure or check the work alone.

#include "core/host.h"

namespace qdm {

class QuietHost : public Host {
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

}  // namespace qdm
