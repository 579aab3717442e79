// The colour menu's commands on the raw mosaic: colour synthesis, the single-colour images and
// the mono image from one site of the cell; and the anti-alias filter of a colour image.

#include <memory>

#include "commands/app_state.h"
#include "commands/auto_processing.h"
#include "commands/command_table.h"
#include "commands/rebuild_display.h"
#include "core/dialog_model.h"
#include "core/field_parse.h"
#include "core/messages.h"
#include "display/display_map.h"
#include "processing/colour/anti_alias.h"
#include "processing/colour/colour_synthesis.h"
#include "processing/colour/synthesis_dialog.h"
#include "processing/convolve.h"
#include "processing/filters.h"
#include "processing/stretch.h"

namespace qdm {
namespace {

// Shown when the mono image is asked of a colour or binned frame.
constexpr const char* kRawFullFrameOnly = "Sorry, Can only be applied to raw full frame images";

// The file may have been edited since start-up; a bad one leaves the values in memory.
void ReloadSettings(AppState& state) {
    // A nonzero result is a failure: the message is shown but the command goes on with the
    // settings already in memory.
    if (LoadSettings(state.SettingsFile(), state.settings, state.fits, state.host) != 0)
        ShowMessage(state.host, kMsgSettingsUnreadable);
}

void StoreSettings(AppState& state) {
    // A failed save is only reported; the command still runs with the settings in memory.
    if (SaveSettings(state.SettingsFile(), state.settings, state.fits) != 0)
        ShowMessage(state.host, kMsgSettingsUnsaved);
}

// What the synthesis dialog asks to follow: the auto-processing recipe, with the sky level that
// a paint of the picture would find.
void FollowUp(AppState& state) {
    // InteriorBackgroundLevel is passed as the function the recipe uses to find the sky level.
    ApplyProcessingChoices(state, InteriorBackgroundLevel);
}

// The same dialog SynthesizeColourImage builds, registered for this command with the table.
std::unique_ptr<DialogModel> MakeSynthesisDialog(AppState& state) {
    return std::make_unique<SynthesisDialog>(state.settings, state.host);
}

CommandResult SynthesizeColourImage(AppState& state) {
    // A colour image has no raw mosaic left to synthesize from.
    if (state.frames.ColourImage) {
        ShowMessage(state.host, kMsgAlreadyColour);
        return CommandResult::Failed;
    }
    // Reloads first so the dialog opens on the settings file's values; a cancelled dialog repaints
    // and returns before anything is saved.
    ReloadSettings(state);
    SynthesisDialog dialog(state.settings, state.host);
    if (!state.host.RunDialog(dialog)) {
        state.host.Repaint();
        return CommandResult::Cancelled;
    }
    StoreSettings(state);
    const ProgramSettings& s = state.settings;
    FrameStore& frames = state.frames;
    {
        WaitCursor wait(state.host);
        SynthesizeColour(frames, state.host, s.PixelOffset, s.LineOffset,
                         RedGainDivisor(s.DaylightImage != 0, s.IrFilterUsed != 0));
        // Set before the follow-up, so undo and the anti-alias filter accept the image and a
        // second synthesis is refused.
        frames.ColourImage = 1;
        state.fits.MosaicPhase = kNoMosaic;
        CopyFrame(frames, frames.WorkFrame(), frames.ImageFrame());
        FollowUp(state);
        if (s.AntiAliasAfter)
            AntiAlias(frames, state.host);
        RebuildDisplay(state);
    }
    return CommandResult::Done;
}

CommandResult ExtractColourImage(AppState& state, SiteColour colour) {
    if (state.frames.ColourImage) {
        ShowMessage(state.host, kMsgAlreadyColour);
        return CommandResult::Failed;
    }
    // No dialog: the settings are reloaded and written back at once, and the pixel and line
    // offsets come from them.
    ReloadSettings(state);
    StoreSettings(state);
    FrameStore& frames = state.frames;
    {
        WaitCursor wait(state.host);
        ExtractColour(frames, state.host, colour, state.settings.PixelOffset,
                      state.settings.LineOffset);
        // ColourImage stays unset, so the result is still treated as mono.
        state.fits.MosaicPhase = kNoMosaic;
        CopyFrame(frames, frames.ImageFrame(), frames.WorkFrame());
        FollowUp(state);
        RebuildDisplay(state);
    }
    return CommandResult::Done;
}

// "Construct Single Filter Image": one radio button for each site of the 2 x 2 cell, laid out as
// the cell is.
class MonoImageDialog final : public DialogModel {
  public:
    explicit MonoImageDialog(Host& host) : host_(host) {}
    std::string_view Caption() const override { return "Construct Single Filter Image"; }
    std::vector<DialogField> Fields() const override {
        // The two columns with byPlace lay the four sites out as the 2 x 2 cell.
        DialogField site{"site", "", DialogField::Kind::Choice, {"R", "G", "G", "B"}};
        site.columns = 2;
        site.byPlace = true;
        return {site, {"help", "Help", DialogField::Kind::Button, {}}};
    }
    std::string Get(std::string_view name) const override {
        if (name != "site")
            return {};
        // Reports the site as its place, 1 to 4.
        return std::to_string(static_cast<int>(site_) + 1);
    }
    bool Set(std::string_view name, std::string_view value, std::string& error) override {
        const auto fields = Fields();
        const DialogField* field = FindField(fields, name, error);
        if (field == nullptr)
            return false;
        if (field->kind == DialogField::Kind::Button) {
            host_.ShowMessageBox(
                "VIZI4V - Create Mono Image",
                "Select the filter from the matrix that you want to base the image on.\n\nThe "
                "rest will be overwritten with averages from adjacent similar filters\n\nThis "
                "option is used to extract mono data when Halpha filter has been used");
            return true;
        }
        // The two greens share a caption, so the buttons go by their place: 1 top left R, 2 top
        // right G, 3 bottom left G, 4 bottom right B; "r" and "b" name theirs too.
        if (const auto number = ParseWholeNumber(value); number && *number >= 1 && *number <= 4) {
            site_ = static_cast<MonoSite>(*number - 1);
            return true;
        }
        const auto index = ParseChoiceField(*field, value, error);
        if (!index)
            return false;
        site_ = static_cast<MonoSite>(*index);
        return true;
    }
    // Always accepts: site_ always holds one of the four sites.
    bool Accept() override { return true; }
    std::string_view AcceptCaption() const override { return "Build Image"; }
    MonoSite site() const { return site_; }

  private:
    Host& host_;
    MonoSite site_ = MonoSite::TopLeftRed;
};

CommandResult MonoImageFromRaw(AppState& state) {
    FrameStore& frames = state.frames;
    // Binned or colour frames no longer hold the raw cell the sites refer to.
    if (frames.ColourImage || frames.BinnedMode) {
        ShowMessage(state.host, kMsgOwnText, kRawFullFrameOnly);
        return CommandResult::Failed;
    }
    MonoImageDialog dialog(state.host);
    if (!state.host.RunDialog(dialog)) {
        state.host.Repaint();
        return CommandResult::Cancelled;
    }
    {
        WaitCursor wait(state.host);
        BuildMonoImage(frames, state.host, dialog.site());
    }
    // History and the mosaic reset come after the wait cursor's block has ended, and ColourImage
    // is left unset.
    AddHistory(frames, kMonoHistory);
    state.fits.MosaicPhase = kNoMosaic;
    RebuildDisplay(state);
    return CommandResult::Done;
}

CommandResult AntiAliasCommand(AppState& state) {
    // The filter is only for colour images; a mono frame is refused with a message.
    if (!state.frames.ColourImage) {
        ShowMessage(state.host, kMsgNotColour);
        return CommandResult::Failed;
    }
    WaitCursor wait(state.host);
    AntiAlias(state.frames, state.host);
    RebuildDisplay(state);
    return CommandResult::Done;
}

}  // namespace

void BindColourSynthesisCommands(CommandTable& table) {
    table.Bind(CommandId::SynthesizeColour, SynthesizeColourImage);
    table.SetDialog(CommandId::SynthesizeColour, MakeSynthesisDialog);
    // Each single-colour command is bound through a lambda that passes its SiteColour to the
    // shared extraction.
    table.Bind(CommandId::UseRedPixels,
               [](AppState& state) { return ExtractColourImage(state, SiteColour::Red); });
    table.Bind(CommandId::UseGreenPixels,
               [](AppState& state) { return ExtractColourImage(state, SiteColour::Green); });
    table.Bind(CommandId::UseBluePixels,
               [](AppState& state) { return ExtractColourImage(state, SiteColour::Blue); });
    table.Bind(CommandId::MonoFromRawData, MonoImageFromRaw);
    // A dialog factory is registered only for the two commands that open one.
    table.SetDialog(CommandId::MonoFromRawData,
                    [](AppState& state) -> std::unique_ptr<DialogModel> {
                        return std::make_unique<MonoImageDialog>(state.host);
                    });
    table.Bind(CommandId::AntiAliasFilter, AntiAliasCommand);
}

}  // namespace qdm
