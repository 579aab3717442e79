// The file menu's load and save commands and the FITS details commands.

#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "core/app_state.h"
#include "core/command_table.h"
#include "core/messages.h"
#include "core/settings.h"
#include "files/file_choice.h"
#include "files/fits.h"
#include "files/fits_details_dialog.h"
#include "files/image_io.h"

namespace qdm {
namespace {

constexpr int16_t kMessageCannotCreate = 29;
constexpr int16_t kMessageSettingsUnreadable = 23;
constexpr int16_t kMessageSettingsUnsaved = 24;
// The settings save's status when the file could not be written.
constexpr int kSettingsNotWritten = 3;
constexpr int16_t kMessageNotColour = 72;

// Three description and pattern pairs; the types 1, 2 and 3 kept in LastFileType select the
// native, FITS and all-files entries.
constexpr const char* kOpenFilter = "Vantorix (~*.)|~*.*|FITS files|*.FIT|All Files|*.*|";

// Any nonzero status, whatever its value, becomes Failed.
CommandResult Result(int status) {
    return status == 0 ? CommandResult::Done : CommandResult::Failed;
}

// Only the text after the last dot of the title counts, in any case: "m31.Fits" matches, while
// "m31.fit.bak" and a title with no dot do not.
bool HasFitsExtension(const std::string& path) {
    const std::string title = FileTitle(path);
    const auto dot = title.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = title.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext == "FIT" || ext == "FITS";
}

CommandResult Open(AppState& state) {
    FileDialogRequest request;
    request.kind = FileDialogKind::Open;
    request.filter = kOpenFilter;
    request.filterIndex = state.files.LastFileType;
    request.mustExist = true;
    const auto answer = state.host.AskFileName(request);
    if (!answer)
        return CommandResult::Failed;
    // The next dialog starts with the filter of the file just opened.
    state.files.LastFileType = HasFitsExtension(answer->path) ? 2 : FileTypeOfChoice(answer->path);
    state.files.LastDirectory = AbsoluteDirectoryOf(answer->path);
    return Result(LoadImageFile(state, answer->path));
}

// The date of the computer's clock as "yyyy-mm-dd".
std::string ComputerDate(Clock& clock) {
    const std::time_t now = clock.Now();
    std::tm local{};
    // The date comes from local time, not UT.
    localtime_r(&now, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return text;
}

CommandResult SaveAsFits(AppState& state, SaveKind kind) {
    state.fits.EightBitFits = 0;
    if (kind == SaveKind::RgbFits && !state.frames.ColourImage) {
        ShowMessage(state.host, kMessageNotColour);
        return CommandResult::Failed;
    }
    // Any stored date shorter than a full yyyy-mm-dd is replaced before the dialog shows it.
    if (state.fits.DateObs.size() < 10)
        state.fits.DateObs = ComputerDate(state.clock);
    FitsDetailsDialog dialog(state.fits);
    // Cancelling the dialog is not a failure, and nothing is saved.
    if (!state.host.RunDialog(dialog))
        return CommandResult::Done;  // "Abort"
    return Result(SaveImage(state, kind));
}

CommandResult QuickSave(AppState& state) {
    const int result = Autosave(state);
    // Status 1 means the frame was not written. Status 3 means the frame was saved but the
    // settings file with the new counter was not.
    if (result == 1)
        ShowMessage(state.host, kMessageCannotCreate);
    else if (result == kSettingsNotWritten)
        ShowMessage(state.host, kMessageSettingsUnsaved);
    return Result(result);
}

CommandResult EditAutosaveText(AppState& state) {
    // A failed load is reported, but the dialog still opens with the values already held.
    if (LoadSettings(state.SettingsFile(), state.settings, state.fits, state.host) != 0)
        ShowMessage(state.host, kMessageSettingsUnreadable);
    state.fits.EightBitFits = 0;
    FitsDetailsDialog dialog(state.fits);
    if (!state.host.RunDialog(dialog))
        return CommandResult::Done;
    if (SaveSettings(state.SettingsFile(), state.settings, state.fits) != 0) {
        ShowMessage(state.host, kMessageSettingsUnsaved);
        return CommandResult::Failed;
    }
    return CommandResult::Done;
}

CommandResult EditCurrentDetails(AppState& state) {
    FitsDetailsDialog dialog(state.fits);
    // The dialog's answer is ignored; whatever it accepted stays in state.fits.
    state.host.RunDialog(dialog);
    return CommandResult::Done;
}

std::unique_ptr<DialogModel> DetailsDialog(AppState& state) {
    return std::make_unique<FitsDetailsDialog>(state.fits);
}

}  // namespace

void BindFileCommands(CommandTable& table) {
    table.Bind(
        24332, [](AppState& s) { return Open(s); }, "FILE");
    table.Bind(
        24333, [](AppState& s) { return Result(SaveImage(s, SaveKind::Native)); }, "FILE");
    table.Bind(
        24334, [](AppState& s) { return Result(SaveImage(s, SaveKind::Tiff)); }, "FILE");
    table.Bind(
        24335, [](AppState& s) { return SaveAsFits(s, SaveKind::Fits); }, "FILE");
    // The quick save, next-autosave and details commands are bound without the "FILE" argument
    // that the other file commands carry.
    table.Bind(24336, QuickSave);
    table.Bind(24337, [](AppState& s) { return Result(LoadNextAutosave(s)); });
    table.Bind(
        127, [](AppState& s) { return Result(SaveImage(s, SaveKind::Flat)); }, "FILE");
    table.Bind(
        133, [](AppState& s) { return SaveAsFits(s, SaveKind::RgbFits); }, "FILE");
    table.Bind(19, EditAutosaveText);
    table.Bind(20, EditCurrentDetails);
    // The two FITS saves and both details commands get the FITS details dialog as their dialog.
    for (const int id : {24335, 133, 19, 20}) {
        if (Command* c = table.FindById(id))
            c->dialog = DetailsDialog;
    }
}

}  // namespace qdm
