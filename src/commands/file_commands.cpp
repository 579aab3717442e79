// The file menu's load and save commands and the FITS details commands.

#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/merge_commands.h"
#include "commands/rebuild_display.h"
#include "core/extension_settings.h"
#include "core/messages.h"
#include "core/settings.h"
#include "files/file_choice.h"
#include "files/fits.h"
#include "files/fits_details_dialog.h"
#include "files/image_io.h"

namespace qdm {
namespace {

// The settings save's status when the file could not be written.
constexpr int kSettingsNotWritten = 3;

// A status of 0 means success; every nonzero status becomes Failed.
CommandResult Result(int status) {
    return status == 0 ? CommandResult::Done : CommandResult::Failed;
}

bool HasFitsExtension(const std::string& path) {
    // Only the last dot of the file title counts, and case is ignored: "m31.Fits" gives "FITS" and
    // true, "a.fit.gz" gives "GZ" and false, and a title with no dot gives false.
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
    const auto answer = state.host.AskFileName(OpenRequest(state.files.LastFileType));
    if (!answer)
        return CommandResult::Cancelled;
    // The next dialog starts with the filter of the file just opened.
    state.files.LastFileType = HasFitsExtension(answer->path) ? 2 : FileTypeOfChoice(answer->path);
    // The folder is remembered before the load, so it is kept even when the open then fails.
    state.files.LastDirectory = AbsoluteDirectoryOf(answer->path);
    // While a merge is active, the chosen file goes to the merge instead of replacing the image.
    if (state.mouse.MergeActive)
        return Result(OpenImageToMerge(state, answer->path));
    return Result(OpenImageFile(state, answer->path));
}

CommandResult LoadNextAutosave(AppState& state) {
    // When there is no next autosave file, the command fails without a message from here.
    const auto file = NextAutosaveFile(state);
    if (!file)
        return CommandResult::Failed;
    return Result(OpenImageFile(state, *file));
}

CommandResult Save(AppState& state, SaveKind kind) {
    const int result = SaveImage(state, kind);
    // kSaveCancelled becomes Cancelled, 0 becomes Done and any other status becomes Failed.
    return result == kSaveCancelled ? CommandResult::Cancelled : Result(result);
}

// The date of the computer's clock as "yyyy-mm-dd".
std::string ComputerDate(Clock& clock) {
    const std::time_t now = clock.Now();
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets below; the 32-byte buffer
    // holds the ten characters with room to spare.
    localtime_r(&now, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return text;
}

// The FITS DETAILS dialog; a change of the exact-older-files preference is stored in the extension
// settings file at once, keeping its other keys. False on "Abort".
bool RunDetailsDialog(AppState& state) {
    // The preference is copied before the dialog, so a change can be detected afterwards and only
    // a change is written.
    const int32_t exactOld = state.fits.ExactOldFiles;
    FitsDetailsDialog dialog(state.fits);
    if (!state.host.RunDialog(dialog))
        return false;
    if (state.fits.ExactOldFiles != exactOld) {
        // Load comes first and Save follows, so the file's other keys are written back unchanged
        // alongside this one.
        ExtensionSettings extra(ExtensionSettings::PathUnder(state.root.Root()));
        // An unreadable file is left alone rather than replaced with this one key.
        bool stored = extra.Load();
        if (stored) {
            extra.SetBool(kExactOldFitsKey, state.fits.ExactOldFiles != 0);
            stored = extra.Save();
        }
        if (!stored)
            ShowMessage(state.host, kMsgOwnText,
                        "The choice of FITS file layout could not be stored in " + extra.path() +
                            "; it holds until the program ends.");
    }
    return true;
}

CommandResult SaveAsFits(AppState& state, SaveKind kind) {
    // The eight-bit FITS choice is cleared on every FITS save, so it never carries over from an
    // earlier one.
    state.fits.EightBitFits = 0;
    // An RGB FITS needs colour planes, so a monochrome image is refused before the date or the
    // dialog is touched.
    if (kind == SaveKind::RgbFits && !state.frames.ColourImage) {
        ShowMessage(state.host, kMsgRgbFitsNeedsColour);
        return CommandResult::Failed;
    }
    // A frame exposed here is dated by its exposure, anything else by the computer's clock.
    if (state.fits.DateObs.size() < 10)
        state.fits.DateObs = state.fits.ExposureStart.size() >= 10
                                 ? state.fits.ExposureStart.substr(0, 10)
                                 : ComputerDate(state.clock);
    // "Abort" in the details dialog cancels before anything is written, though DateObs may already
    // have been filled in.
    if (!RunDetailsDialog(state))
        return CommandResult::Cancelled;  // "Abort"
    return Save(state, kind);
}

CommandResult QuickSave(AppState& state) {
    // Status 1 means the file could not be created and 3 means the settings were not written; any
    // other nonzero status fails without a message from here.
    const int result = Autosave(state);
    if (result == 1)
        ShowMessage(state.host, kMsgFileCreateFailed);
    else if (result == kSettingsNotWritten)
        ShowMessage(state.host, kMsgSettingsUnsaved);
    return Result(result);
}

CommandResult EditAutosaveText(AppState& state) {
    // An unreadable settings file is reported, but the dialog still opens with the values already
    // in memory.
    if (LoadSettings(state.SettingsFile(), state.settings, state.fits, state.host) != 0)
        ShowMessage(state.host, kMsgSettingsUnreadable);
    state.fits.EightBitFits = 0;
    if (!RunDetailsDialog(state))
        return CommandResult::Cancelled;
    // The edited details are kept only once the settings file has been written; a write failure is
    // reported and the command fails.
    if (SaveSettings(state.SettingsFile(), state.settings, state.fits) != 0) {
        ShowMessage(state.host, kMsgSettingsUnsaved);
        return CommandResult::Failed;
    }
    return CommandResult::Done;
}

CommandResult EditCurrentDetails(AppState& state) {
    return RunDetailsDialog(state) ? CommandResult::Done : CommandResult::Cancelled;
}

// Builds the dialog only so that help can list its fields; it is never run from here.
std::unique_ptr<DialogModel> DetailsDialog(AppState& state) {
    return std::make_unique<FitsDetailsDialog>(state.fits);
}

}  // namespace

void BindFileCommands(CommandTable& table) {
    using C = CommandId;
    table.Bind(C::Open, Open, "FILE");
    table.Bind(
        C::Save, [](AppState& s) { return Save(s, SaveKind::Native); }, "FILE");
    table.Bind(
        C::SaveAsTiffFile, [](AppState& s) { return Save(s, SaveKind::Tiff); }, "FILE");
    table.Bind(
        C::SaveAsFitsFile, [](AppState& s) { return SaveAsFits(s, SaveKind::Fits); }, "FILE");
    table.Bind(C::QuickSaveAsFits, QuickSave);
    table.Bind(C::LoadNextAutosavedFile, LoadNextAutosave);
    table.Bind(
        C::SaveFlatFile, [](AppState& s) { return Save(s, SaveKind::Flat); }, "FILE");
    table.Bind(
        C::SaveAsRgbFitsFile, [](AppState& s) { return SaveAsFits(s, SaveKind::RgbFits); }, "FILE");
    table.Bind(C::LoadEditAutosaveFitsText, EditAutosaveText);
    table.Bind(C::ShowEditCurrentImageFitsDetails, EditCurrentDetails);
    // All four commands open the same FITS details dialog, so they share one dialog factory.
    for (const C id : {C::SaveAsFitsFile, C::SaveAsRgbFitsFile, C::LoadEditAutosaveFitsText,
                       C::ShowEditCurrentImageFitsDetails})
        table.SetDialog(id, DetailsDialog);
}

}  // namespace qdm
