#pragma once
// The host of the batch tool and the tests: messages go to a stream (and are kept), and the
// answers a person would give (file names, dialog fields) come from a script.

#include <deque>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/host.h"

namespace qdm {

class ScriptHost : public Host {
  public:
    // Messages are printed to `out` when it is given.
    explicit ScriptHost(std::ostream* out = nullptr) : out_(out) {}

    // Answers for the next questions, consumed in order.
    void QueueFile(std::string path) { files_.push_back(std::move(path)); }
    // Field values for the next dialog; the dialog is then confirmed (or cancelled).
    void QueueDialog(std::vector<std::pair<std::string, std::string>> fields, bool confirm = true) {
        dialogs_.push_back({std::move(fields), confirm});
    }
    void RequestAbort() { abort_ = true; }
    // The batch tool's key press: the first Ctrl+C (SIGINT) is handed to the next pump, so a
    // guide loop or a continuous run that waits for a press ends as it would at the telescope.
    // A second one, before the first was taken, ends the process. SIGTERM (a shutdown, a service
    // stop, `timeout`) is taken the same way, and TerminationAsked then tells the batch tool to
    // run no further command.
    static void TakeInterruptAsPress();
    static bool TerminationAsked();

    // What the program showed.
    const std::vector<std::string>& messages() const { return messages_; }
    const std::vector<std::string>& installedBitmaps() const { return bitmaps_; }
    const std::string& caption() const { return caption_; }
    // Problems with the script itself: a question without an answer, an unknown field.
    const std::vector<std::string>& scriptErrors() const { return scriptErrors_; }
    int progressSteps() const { return progressSteps_; }
    int beeps() const { return beeps_; }
    bool progressOpen() const { return progressOpen_; }
    const std::string& progressCaption() const { return progressCaption_; }
    std::size_t unusedFiles() const { return files_.size(); }
    std::size_t unusedDialogs() const { return dialogs_.size(); }
    void ClearRecord();
    // Drops unused dialog answers; returns how many of them carried fields.
    std::size_t DiscardDialogs();

    int ShowMessageBox(std::string_view caption, std::string_view text) override;
    void OpenProgress(std::string_view caption) override;
    void SetProgress(int position) override;
    void CloseProgress() override;
    bool PumpEvents() override;
    void Beep() override { ++beeps_; }
    void SetCursor(CursorShape shape) override { cursors_.push_back(shape); }
    bool RunDialog(DialogModel& model) override;
    std::optional<FileDialogAnswer> AskFileName(const FileDialogRequest& request) override;
    void InstallDisplayBitmap(const std::string& path) override { bitmaps_.push_back(path); }
    void SetCaption(std::string_view caption) override { caption_ = caption; }
    void Repaint() override {}
    void SetStatusText(std::string_view text) override { statusText_ = text; }
    ReportSink& Reports() override { return reports_; }

    // Every cursor change, in order.
    const std::vector<CursorShape>& cursors() const { return cursors_; }
    const std::string& statusText() const { return statusText_; }
    // The last report of each tool window still open, by window title.
    const std::map<std::string, ToolReport, std::less<>>& openReports() const {
        return reports_.open;
    }
    // The last report of each tool window published since ClearRecord, open or closed since, in
    // the order the windows first published: what a batch command showed.
    const std::vector<ToolReport>& publishedReports() const { return reports_.published; }

  private:
    // A tool window that opens takes the next scripted fields (its clicks and picks) and stays
    // open. A report that adds to its window is kept joined to what the window shows.
    struct RecordingSink final : ReportSink {
        explicit RecordingSink(ScriptHost& h) : host(h) {}
        void Publish(const ToolReport& report) override;
        void Close(std::string_view window) override {
            if (auto it = open.find(window); it != open.end())
                open.erase(it);
        }
        ScriptHost& host;
        std::map<std::string, ToolReport, std::less<>> open;
        std::vector<ToolReport> published;
    };
    // Sets the scripted fields of a tool window that has just opened.
    void FillToolControls(DialogModel& controls);
    // Sets the scripted fields and presses the scripted button; true when confirmed.
    bool FillDialog(DialogModel& model);

    struct DialogAnswer {
        std::vector<std::pair<std::string, std::string>> fields;
        bool confirm;
    };
    std::ostream* out_;
    std::deque<std::string> files_;
    std::deque<DialogAnswer> dialogs_;
    bool abort_ = false;
    std::vector<std::string> messages_;
    std::vector<std::string> bitmaps_;
    std::vector<std::string> scriptErrors_;
    std::string caption_;
    std::string statusText_;
    std::vector<CursorShape> cursors_;
    RecordingSink reports_{*this};
    std::string progressCaption_;
    bool progressOpen_ = false;
    int progressSteps_ = 0;
    int beeps_ = 0;
};

}  // namespace qdm
