/*
 * Carries out a scripted Host. Queued file names and dialog answers are taken front first by
 * AskFileName, RunDialog and tool windows as they open. Messages, cursors, bitmaps, progress steps
 * and beeps are recorded for later checks. RecordingSink keeps each open tool window's current
 * drawing and one entry per window that published. SIGINT and SIGTERM reach the program through
 * file-scope flags that PumpEvents reads and clears.
 */
#include "cli/script_host.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <ostream>

#include "core/dialog_model.h"

namespace qdm {

// Clears only the record of what was shown; queued answers, the caption, the status text, the
// progress state and the windows still open are all kept.
void ScriptHost::ClearRecord() {
    messages_.clear();
    bitmaps_.clear();
    scriptErrors_.clear();
    cursors_.clear();
    progressSteps_ = 0;
    beeps_ = 0;
    reports_.published.clear();
}

void ScriptHost::RecordingSink::Publish(const ToolReport& report) {
    // Looked up before operator[] inserts the window, so it tells a window's first report from a
    // later one.
    const bool opening = open.find(report.window) == open.end();
    ToolReport& shown = open[report.window];
    // An adding report joins its shapes to what is shown and replaces the fields; as a window's
    // first report it is taken whole, like any other.
    if (report.append && !opening) {
        shown.lines.insert(shown.lines.end(), report.lines.begin(), report.lines.end());
        shown.rects.insert(shown.rects.end(), report.rects.begin(), report.rects.end());
        shown.texts.insert(shown.texts.end(), report.texts.begin(), report.texts.end());
        shown.fields = report.fields;
    } else {
        shown = report;
    }
    // Keeps one published entry per window, in the place where the window first published,
    // overwritten with its latest state.
    auto kept = std::find_if(published.begin(), published.end(),
                             [&report](const ToolReport& r) { return r.window == report.window; });
    if (kept == published.end())
        published.push_back(shown);
    else
        *kept = shown;
    // Only a window's first report fills its controls, so each opening takes exactly one scripted
    // answer.
    if (opening && report.controls != nullptr)
        host.FillToolControls(*report.controls);
}

void ScriptHost::FillToolControls(DialogModel& controls) {
    if (dialogs_.empty())
        return;
    // The answer's confirm flag is not read here, because a tool window stays open.
    DialogAnswer answer = std::move(dialogs_.front());
    dialogs_.pop_front();
    for (const auto& [name, value] : answer.fields) {
        std::string error;
        // Stops at the first field the controls refuse and leaves later fields unset; the caption
        // and the reason go to the script errors.
        if (!controls.Set(name, value, error)) {
            scriptErrors_.push_back(std::string(controls.Caption()) + ": " + error);
            return;
        }
    }
}

std::size_t ScriptHost::DiscardDialogs() {
    std::size_t withFields = 0;
    for (const auto& d : dialogs_)
        withFields += d.fields.empty() ? 0 : 1;
    dialogs_.clear();
    return withFields;
}

int ScriptHost::ShowMessageBox(std::string_view caption, std::string_view text) {
    (void)caption;
    messages_.emplace_back(text);
    if (out_ != nullptr)
        *out_ << text << "\n\n";
    // Every message box gets the same answer without anything being asked.
    return 1;
}

void ScriptHost::OpenProgress(std::string_view caption) {
    progressOpen_ = true;
    progressCaption_ = caption;
}

void ScriptHost::SetProgress(int position) {
    (void)position;
    ++progressSteps_;
}

void ScriptHost::CloseProgress() {
    progressOpen_ = false;
}

namespace {

volatile std::sig_atomic_t interruptPending = 0;
volatile std::sig_atomic_t terminationAsked = 0;

// The first signal only sets the flag; a second one before PumpEvents has taken the first restores
// the default action and raises the signal again, which for SIGINT and SIGTERM ends the process.
extern "C" void OnInterrupt(int signal) {
    // Nothing clears this flag, so a SIGTERM is remembered for the rest of the run.
    if (signal == SIGTERM)
        terminationAsked = 1;
    if (interruptPending != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    interruptPending = 1;
}

}  // namespace

void ScriptHost::TakeInterruptAsPress() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

bool ScriptHost::TerminationAsked() {
    return terminationAsked != 0;
}

bool ScriptHost::PumpEvents() {
    // Both the requested abort and a pending signal are used up, so one press ends one wait and
    // the next pump returns false again.
    const bool abort = abort_ || interruptPending != 0;
    abort_ = false;
    interruptPending = 0;
    return abort;
}

bool ScriptHost::RunDialog(DialogModel& model) {
    // A dialog that does not close confirmed is cancelled, whatever stopped it.
    const bool confirmed = FillDialog(model);
    if (!confirmed)
        model.Reject();
    return confirmed;
}

bool ScriptHost::FillDialog(DialogModel& model) {
    if (dialogs_.empty()) {
        // Nothing scripted: the dialog is confirmed with the values it shows.
        return model.Accept();
    }
    DialogAnswer answer = std::move(dialogs_.front());
    dialogs_.pop_front();
    for (const auto& [name, value] : answer.fields) {
        std::string error;
        // A refused field leaves the dialog unconfirmed, and RunDialog then rejects it.
        if (!model.Set(name, value, error)) {
            scriptErrors_.push_back(std::string(model.Caption()) + ": " + error);
            return false;
        }
    }
    if (!answer.confirm)
        return false;
    return model.Accept();
}

std::optional<FileDialogAnswer> ScriptHost::AskFileName(const FileDialogRequest& request) {
    if (files_.empty()) {
        scriptErrors_.push_back("a file name is needed");
        return std::nullopt;
    }
    // A file dialog hands back the full path, and an Open dialog only an existing file.
    std::error_code ec;
    const std::string given = std::move(files_.front());
    files_.pop_front();
    FileDialogAnswer answer;
    answer.path = std::filesystem::absolute(given, ec).lexically_normal().string();
    // If making the path absolute fails, the name is kept as queued.
    if (ec)
        answer.path = given;
    answer.filterIndex = request.filterIndex;
    // With mustExist set, a missing file is a script error; the message names the file as queued,
    // before it was made absolute.
    if (request.mustExist && !std::filesystem::exists(answer.path, ec)) {
        scriptErrors_.push_back("no such file: " + given);
        return std::nullopt;
    }
    return answer;
}

}  // namespace qdm
