/*
 * Holds every command as a constant row of id, menu text, accelerator and hint, and answers
 * questions about those rows. RowOf and IsCommandId scan the rows in table order, and CommandName
 * turns a menu text into a lower-case dashed name. MenuBar and ToolBarButtons build the menu bar
 * and the tool bar afresh on each call and refer to commands only by CommandId. Nothing here keeps
 * state beyond the constant table, so every function can be called in any order.
 */
#include "core/command_rows.h"

#include <cctype>

namespace qdm {
namespace {

// Menu texts, accelerators and hints exactly as the program shows them.
constexpr CommandRow kRows[] = {
    {CommandId::PrintSetup, "P&rint setup...", "", ""},
    {CommandId::Print, "&Print...", "", ""},
    {CommandId::Open, "&Open...", "Ctrl+O", "Get an image from Disk"},
    {CommandId::LoadNextAutosavedFile, "Load next &Autosaved File", "Ctrl+A", ""},
    {CommandId::Save, "&Save...", "Ctrl+S", "Save Image in Raw data format"},
    {CommandId::SaveAsTiffFile, "Save as &Tiff file...", "", ""},
    {CommandId::SaveAsFitsFile, "S&ave as FITS file...", "Ctrl+F", "Save Image as a FITs file"},
    {CommandId::QuickSaveAsFits, "&Quick Save as FITS...", "Ctrl+Q", ""},
    {CommandId::SaveFlatFile, "Save Fl&at File", "", ""},
    {CommandId::SaveAsRgbFitsFile, "Save as RGB FITS File...", "Ctrl+R",
     "Save Image as RGB FITs file"},
    {CommandId::DeleteFile, "&Delete File...", "", ""},
    {CommandId::SelectDarkFrame, "Select Dark &Frame...", "",
     "Select a file to be used as a dark frame for automatic processing"},
    {CommandId::SelectFlatfieldFile, "Select Flatfield File...", "",
     "Select a Flatfield frame to be used for automatic processing"},
    {CommandId::LoadEditAutosaveFitsText, "&Load/Edit AutoSave FITS text", "", ""},
    {CommandId::ShowEditCurrentImageFitsDetails, "&Show/Edit Current Image FITS details", "", ""},
    {CommandId::CameraInterface, "QDM R4C Camera &Interface", "Ctrl+Z", "Main Camera Control"},
    {CommandId::AutoGuiderCamera, "AutoGuider Camera", "Ctrl+G",
     "Load the AutoGuider Camera Control Dialog"},
    {CommandId::StartAutoGuidingFromGuider, "Start AutoGuiding", "", ""},
    {CommandId::UseDisplayStretch, "", "", "Use Display Stretch"},
    {CommandId::DontUseDisplayStretch, "", "", "Dont use Display Stretch"},
    {CommandId::ToggleDisplayStretch, "", "", ""},
    {CommandId::PickGuideStar, "Pic&k Guide Star", "Ctrl+K", ""},
    {CommandId::SubFrameSelection, "Sub-Frame Selection", "", ""},
    {CommandId::PickSubFrame, "Pick Sub-Frame", "", ""},
    {CommandId::DefaultSubFrameCentre, "Default Sub-Frame Centre", "", ""},
    {CommandId::FocusFrameCentre, "Focus Frame Centre", "", ""},
    {CommandId::DefaultFocusFrameCentre, "Default Focus Frame Centre", "", ""},
    {CommandId::StartAutoGuiding, "Start Auto-Guiding", "", ""},
    {CommandId::TrainAutoGuiding, "Train Auto-Guiding", "", ""},
    {CommandId::TelescopeControl, "Telescope &Control", "",
     "Control a LX200 telescope or Autoguider port"},
    {CommandId::Label, "&Label", "", ""},
    {CommandId::NormalStretch, "&Normal Stretch", "Ctrl+N",
     "Adjust the Contrast manually. setting max and min values"},
    {CommandId::PowerLawStretch, "&Power Law Stretch", "", "Power Law contrast stretch"},
    {CommandId::SineLawStretch, "&Sine Law Stretch", "", ""},
    {CommandId::NonLinearStretch, "N&on-Linear Stretch", "Ctrl+L",
     "Apply a non-linear stretch - good for nebulae"},
    {CommandId::RemoveBackground, "&Remove Background", "Ctrl+B",
     "Automatically make background black"},
    {CommandId::LogarithmicStretch, "&Logarithmic Stretch", "", ""},
    {CommandId::AntilogarithmicStretch, "&Antilogarithmic Stretch", "", ""},
    {CommandId::InvertImage, "&Invert image to Negative", "", ""},
    {CommandId::UnsharpMasking, "&Unsharp masking HPF", "Ctrl+U",
     "Apply an unsharp mask - good for enhancing planetary detail"},
    {CommandId::WeightedMeanSmoother, "Low Pass &Weighted Mean &Smoother", "", ""},
    {CommandId::GaussianSmoother, "&Gaussian Smoother Filter", "", ""},
    {CommandId::MedianFilter, "&Median Filter - Noise Reduction", "",
     "Median Filter - use to reduce electronic noise in image"},
    {CommandId::SmootherSharperFilter, "&Smoother/Sharper Filter", "", ""},
    {CommandId::HighPassHighPower, "High Pass, High &Power", "", ""},
    {CommandId::HighPassLowPower, "&High Pass, Low Power", "", ""},
    {CommandId::BasRelief, "&Bas Relief Generator", "", ""},
    {CommandId::GradientFilter, "Gradient &Filter", "", ""},
    {CommandId::Histogram, "&Histogram", "Ctrl+H", ""},
    {CommandId::IntensityPlot3d, "3-D &Intensity Plot", "", ""},
    {CommandId::RowIntensityPlot, "Intensity Plot of Current R&ow", "", ""},
    {CommandId::ProcessingHistory, "Processing &History", "", ""},
    {CommandId::UndoLastFilter, "&Undo Last Filter", "", ""},
    {CommandId::UndoLastColourFilter, "Undo &Last Colour Filter", "Ctrl+V", ""},
    {CommandId::SetAutoProcessing, "Set Auto &Processing", "", ""},
    {CommandId::SubtractDarkFrame, "&Subtract Image (Dark Frame)", "Ctrl+D",
     "Subtract a dark frame from currently displayed image"},
    {CommandId::MergeTwoImages, "Merge two Images &together", "Ctrl+M",
     "Merge current image with one already saved"},
    {CommandId::ApplyFlatField, "Apply &Flat Field", "",
     "Apply a flatfield to the currently displayed image"},
    {CommandId::Copy, "&Copy", "", ""},
    {CommandId::FitToWindow, "&Fit to window", "", ""},
    {CommandId::CentreImage, "&Centre Image", "", ""},
    {CommandId::SetProgramDefaults, "Set Program Defa&ults", "",
     "View and change most program variables"},
    {CommandId::FalseColourPalette, "False Colour P&alette", "", ""},
    {CommandId::AutoContrastStretch, "&Auto contrast stretch image", "", ""},
    {CommandId::StretchDisplay, "Stretch Display", "", "Control Display Stretch"},
    {CommandId::RefreshDisplayStretch, "", "", ""},
    {CommandId::Photometry, "&Photometry of Image", "",
     "Photometry of image - caution, use with unstretched images "},
    {CommandId::Help, "Help in using QDM_R4C_USB", "", ""},
    {CommandId::About, "About QDM_R4C_USB", "", ""},
    {CommandId::MirrorImage, "&Mirror Image", "", ""},
    {CommandId::FlipImage, "Flip Image", "", ""},
    {CommandId::RefreshWindow, "", "", ""},
    {CommandId::RebuildFromDisplayBytes, "", "", ""},
    {CommandId::SynthesizeColour, "&Synthesize Colour Image", "Ctrl+C",
     "Convert to Colour Image from RGB values"},
    {CommandId::MonoFromRawData, "Create Mono Image from Raw Data", "", ""},
    {CommandId::UseRedPixels, "Use Red Pixels", "", ""},
    {CommandId::UseGreenPixels, "Use Green Pixels", "", ""},
    {CommandId::UseBluePixels, "Use Blue Pixels", "", ""},
    {CommandId::ColourBalance, "Set Colour &Balance", "Ctrl+E",
     "Set colours relative to each other by setting Colour Balance"},
    {CommandId::AdjustChromatism, "Adjust Chroma&tism", "",
     "Adjust colour planes relative to each other"},
    {CommandId::ColourOverloadSmoothing, "Colour &Overload Smoothing", "", ""},
    {CommandId::LowPassColourFilter, "&Low Pass Colour Filter", "",
     "Smooth colour irregularities with a low pass filter"},
    {CommandId::BalanceColourHistogram, "Balance Colour &Histogram", "", ""},
    {CommandId::AntiAliasFilter, "&Apply Anti-Alias Filter", "",
     "Remove colour fringes by applying Anti Alias Filter"},
    {CommandId::ShowValues, "Show &Values", "",
     "Show Values of each Pixel, and display colour planes"},
    {CommandId::Exit, "E&xit", "Alt+X", ""},
};

// RowOf returns this row for an id with no entry. It is value-initialized, so its id is the zero
// CommandId, which no row uses, and its three texts are empty views that a caller can read like
// any other row.
constexpr CommandRow kNoRow{};

using K = MenuEntry::Kind;

// A plain item carries only its command's id; caption and sub-items stay empty.
MenuEntry Item(CommandId id) {
    return {K::Command, id, {}, {}};
}
// A separator has neither id nor caption, so its id is the zero CommandId.
MenuEntry Separator() {
    return {K::Separator, {}, {}, {}};
}
// A pop-up carries its caption and its own entries, which may be commands, separators or further
// pop-ups.
MenuEntry Popup(std::string_view caption, std::vector<MenuEntry> items) {
    return {K::Popup, {}, caption, std::move(items)};
}

// Lays out the menus left to right in the order shown. The drop-down menus pass false and a zero
// id, and each entry names its command only by id, so menu texts are changed in kRows, not here.
// Some rows appear in no menu: those with empty menu text, and Start AutoGuiding (101), which has
// text but is left out.
std::vector<Menu> BuildMenuBar() {
    using C = CommandId;
    std::vector<Menu> bar;
    bar.push_back({"&File",
                   false,
                   {},
                   {Item(C::Open),
                    Item(C::Save),
                    Item(C::SaveAsTiffFile),
                    Item(C::SaveAsFitsFile),
                    Item(C::SaveAsRgbFitsFile),
                    Item(C::QuickSaveAsFits),
                    Item(C::LoadNextAutosavedFile),
                    Separator(),
                    Item(C::SaveFlatFile),
                    Item(C::DeleteFile),
                    Item(C::LoadEditAutosaveFitsText),
                    Item(C::SelectDarkFrame),
                    Item(C::SelectFlatfieldFile),
                    Separator(),
                    Item(C::SetProgramDefaults),
                    Item(C::CameraInterface),
                    Item(C::AutoGuiderCamera),
                    Separator(),
                    Item(C::SubFrameSelection),
                    Item(C::PickSubFrame),
                    Item(C::DefaultSubFrameCentre),
                    Separator(),
                    Item(C::PickGuideStar),
                    Item(C::FocusFrameCentre),
                    Item(C::DefaultFocusFrameCentre),
                    Separator(),
                    Item(C::StartAutoGuiding),
                    Item(C::TrainAutoGuiding),
                    Item(C::TelescopeControl),
                    Separator(),
                    Item(C::PrintSetup),
                    Item(C::Print),
                    Separator(),
                    Item(C::Exit)}});
    bar.push_back({"&Edit",
                   false,
                   {},
                   {Item(C::UndoLastFilter), Item(C::UndoLastColourFilter), Item(C::Copy),
                    Item(C::SetAutoProcessing)}});
    bar.push_back({"&View",
                   false,
                   {},
                   {Item(C::FitToWindow), Item(C::CentreImage), Item(C::FalseColourPalette),
                    Item(C::AutoContrastStretch), Item(C::StretchDisplay), Item(C::MirrorImage),
                    Item(C::FlipImage), Separator(), Item(C::Photometry), Separator(),
                    Item(C::IntensityPlot3d), Item(C::RowIntensityPlot), Separator(),
                    Item(C::ProcessingHistory), Item(C::ShowEditCurrentImageFitsDetails),
                    Item(C::ShowValues)}});
    // The pop-up lists red, blue, green, while the ids run 1101, 1102, 1103 for red, green, blue.
    // A colour's position in this menu does not follow from its id.
    bar.push_back({"&Colour",
                   false,
                   {},
                   {Item(C::SynthesizeColour), Separator(), Item(C::MonoFromRawData),
                    Popup("Monochrome Colour Extraction",
                          {Item(C::UseRedPixels), Item(C::UseBluePixels), Item(C::UseGreenPixels)}),
                    Item(C::ColourBalance), Item(C::AntiAliasFilter), Item(C::AdjustChromatism),
                    Separator(), Item(C::ColourOverloadSmoothing), Item(C::LowPassColourFilter),
                    Item(C::BalanceColourHistogram)}});
    // A top-level entry that is itself a command: isCommand is true, the id is set and there are
    // no items. Its trailing blanks are part of the caption the bar shows.
    bar.push_back({"&Label    ", true, C::Label, {}});
    bar.push_back(
        {"&Contrast      ",
         false,
         {},
         {Item(C::NormalStretch), Item(C::PowerLawStretch), Item(C::SineLawStretch),
          Item(C::RemoveBackground), Item(C::NonLinearStretch), Item(C::LogarithmicStretch),
          Item(C::AntilogarithmicStretch), Item(C::InvertImage)}});
    bar.push_back({"Filter&s ",
                   false,
                   {},
                   {Item(C::UnsharpMasking), Item(C::HighPassLowPower), Item(C::HighPassHighPower),
                    Item(C::SmootherSharperFilter), Separator(), Item(C::MedianFilter),
                    Item(C::GaussianSmoother), Item(C::WeightedMeanSmoother), Separator(),
                    Item(C::BasRelief), Item(C::GradientFilter)}});
    bar.push_back({"&Merging",
                   false,
                   {},
                   {Item(C::SubtractDarkFrame), Item(C::ApplyFlatField), Separator(),
                    Item(C::MergeTwoImages)}});
    // Histogram is the second command on the bar itself.
    bar.push_back({"&Histogram", true, C::Histogram, {}});
    // Help comes last. The bar then holds ten entries: eight drop-down menus and two commands.
    bar.push_back({"Help", false, {}, {Item(C::Help), Item(C::About)}});
    return bar;
}

}  // namespace

// Returns a view of the constant table itself. The array has static storage, so the span stays
// valid for the life of the program.
std::span<const CommandRow> CommandRows() {
    return kRows;
}

// A linear scan in table order; the first row with a matching id is returned.
const CommandRow& RowOf(CommandId id) {
    for (const auto& row : kRows) {
        if (row.id == id)
            return row;
    }
    // Every enumerator has a row (a test walks them all); an id cast from a stray number has none.
    return kNoRow;
}

// Compares the raw number with each row's id, so only numbers listed in kRows pass: 8115 does,
// while 0 and 8118 do not.
bool IsCommandId(int32_t number) {
    for (const auto& row : kRows) {
        if (static_cast<int32_t>(row.id) == number)
            return true;
    }
    return false;
}

// Traced on "&Subtract Image (Dark Frame)": there is no tab, no double blank and no trailing dot
// or blank. The pass then lower-cases the letters, turns each run of a blank and a bracket into
// one dash, and drops the final ")", giving "subtract-image-dark-frame".
std::string CommandName(std::string_view menuText) {
    // The accelerator part follows a tab or a run of blanks.
    if (auto tab = menuText.find('\t'); tab != std::string_view::npos)
        menuText = menuText.substr(0, tab);
    // A double blank also ends the text, so the bar caption "&Label    " is cut to "&Label" and
    // gives "label".
    if (auto gap = menuText.find("  "); gap != std::string_view::npos)
        menuText = menuText.substr(0, gap);
    // Trailing dots and blanks are stripped in any mix, so "&Print..." and "&Print" both give
    // "print".
    while (!menuText.empty() && (menuText.back() == '.' || menuText.back() == ' '))
        menuText.remove_suffix(1);
    std::string name;
    // Other characters only set this flag, and the dash is written just before the next letter or
    // digit. For that reason no name starts or ends with a dash, and "3-D &Intensity Plot" gives
    // "3-d-intensity-plot".
    bool pendingDash = false;
    for (char c : menuText) {
        // The mnemonic marker is skipped without setting the flag, so "Pic&k Guide Star" gives
        // "pick-guide-star", not "pic-k-…".
        if (c == '&')
            continue;
        // The cast to unsigned char keeps isalnum and tolower within their defined input range for
        // bytes above 127.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) {
            if (pendingDash && !name.empty())
                name += '-';
            pendingDash = false;
            name += static_cast<char>(std::tolower(u));
        } else {
            pendingDash = true;
        }
    }
    return name;
}

// Builds a new vector on every call, so a caller may change its copy without affecting later
// calls.
std::vector<Menu> MenuBar() {
    return BuildMenuBar();
}

// The result depends only on the two arguments. displayStretch chooses which of the two stretch
// buttons appears, and any interface letter other than 'n' adds the telescope button. Those two
// stretch ids have empty menu text, so the tool bar is the only place built here that shows them.
std::vector<ToolButton> ToolBarButtons(bool displayStretch, char telescopeInterface) {
    using C = CommandId;
    // A button carries its face's resource number and its command id; its width stays zero.
    auto button = [](int32_t bitmap, C id) {
        return ToolButton{ToolButton::Kind::Button, bitmap, id, 0};
    };
    // A separator carries only its width in pixels; its bitmap is zero and its id is the zero
    // CommandId.
    auto gap = [](int32_t width) { return ToolButton{ToolButton::Kind::Separator, 0, {}, width}; };
    // The list order is the on-screen order from left to right. Each gap separates two groups of
    // buttons, so a new button goes between the gaps of its group.
    std::vector<ToolButton> bar = {
        button(24333, C::Save),
        button(24336, C::SaveAsFitsFile),
        button(133, C::SaveAsRgbFitsFile),
        button(24332, C::Open),
        gap(8),
        button(1000, C::CameraInterface),
        button(1001, C::AutoGuiderCamera),
        gap(8),
        displayStretch ? button(1003, C::DontUseDisplayStretch)
                       : button(1002, C::UseDisplayStretch),
        button(1908, C::StretchDisplay),
        gap(10),
        button(121, C::SetProgramDefaults),
        gap(8),
        button(1903, C::Photometry),
        gap(8),
        button(8124, C::ShowValues),
        button(8115, C::SynthesizeColour),
        button(8116, C::ColourBalance),
        button(8114, C::AntiAliasFilter),
        button(8129, C::LowPassColourFilter),
        gap(6),
        button(1, C::NormalStretch),
        button(117, C::NonLinearStretch),
        button(2, C::PowerLawStretch),
        button(120, C::RemoveBackground),
        button(106, C::UnsharpMasking),
        button(3, C::MedianFilter),
        gap(8),
        button(110, C::SubtractDarkFrame),
        button(115, C::ApplyFlatField),
        button(111, C::MergeTwoImages),
    };
    // This is the same 'n' test the telescope enablers in BindWindowCommands use. With 'n', the
    // bar ends at MergeTwoImages.
    if (telescopeInterface != 'n')
        bar.push_back(button(24, C::TelescopeControl));
    return bar;
}

}  // namespace qdm
