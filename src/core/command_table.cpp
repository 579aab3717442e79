/*
 * Builds the runtime command table from its own row table, which is keyed by plain int ids. Build
 * copies each row into a Command, derives its name with CommandName, and then lets four binding
 * groups attach handlers by id. Lookups by id or by name are linear scans over the built list.
 * IsEnabled combines a command's handler with an optional enabler, so a command that exists but
 * was never bound is never enabled.
 */
#include "core/command_table.h"

#include <cctype>

namespace qdm {
namespace {

// The ids here are bare ints, compared directly with the ints that FindById and Bind receive.
struct Row {
    int id;
    const char* menuText;
    const char* accelerator;
    const char* hint;
};

// Menu texts, accelerators and hints exactly as the program shows them.
constexpr Row kRows[] = {
    {114, "P&rint setup...", "", ""},
    {116, "&Print...", "", ""},
    {24332, "&Open...", "Ctrl+O", "Get an image from Disk"},
    {24337, "Load next &Autosaved File", "Ctrl+A", ""},
    {24333, "&Save...", "Ctrl+S", "Save Image in Raw data format"},
    {24334, "Save as &Tiff file...", "", ""},
    {24335, "S&ave as FITS file...", "Ctrl+F", "Save Image as a FITs file"},
    {24336, "&Quick Save as FITS...", "Ctrl+Q", ""},
    {127, "Save Fl&at File", "", ""},
    {133, "Save as RGB FITS File...", "Ctrl+R", "Save Image as RGB FITs file"},
    {13, "&Delete File...", "", ""},
    {104, "Select Dark &Frame...", "",
     "Select a file to be used as a dark frame for automatic processing"},
    {122, "Select Flatfield File...", "",
     "Select a Flatfield frame to be used for automatic processing"},
    {19, "&Load/Edit AutoSave FITS text", "", ""},
    {20, "&Show/Edit Current Image FITS details", "", ""},
    {12, "QDM R4C Camera &Interface", "Ctrl+Z", "Main Camera Control"},
    {27, "AutoGuider Camera", "Ctrl+G", "Load the AutoGuider Camera Control Dialog"},
    {101, "Start AutoGuiding", "", ""},
    {1901, "", "", "Use Display Stretch"},
    {1902, "", "", "Dont use Display Stretch"},
    {1906, "", "", ""},
    {21, "Pic&k Guide Star", "Ctrl+K", ""},
    {124, "Sub-Frame Selection", "", ""},
    {125, "Pick Sub-Frame", "", ""},
    {126, "Default Sub-Frame Centre", "", ""},
    {25, "Focus Frame Centre", "", ""},
    {26, "Default Focus Frame Centre", "", ""},
    {22, "Start Auto-Guiding", "", ""},
    {23, "Train Auto-Guiding", "", ""},
    {24, "Telescope &Control", "", "Control a LX200 telescope or Autoguider port"},
    {8, "&Label", "", ""},
    {1, "&Normal Stretch", "Ctrl+N", "Adjust the Contrast manually. setting max and min values"},
    {2, "&Power Law Stretch", "", "Power Law contrast stretch"},
    {172, "&Sine Law Stretch", "", ""},
    {117, "N&on-Linear Stretch", "Ctrl+L", "Apply a non-linear stretch - good for nebulae"},
    {120, "&Remove Background", "Ctrl+B", "Automatically make background black"},
    {102, "&Logarithmic Stretch", "", ""},
    {103, "&Antilogarithmic Stretch", "", ""},
    {105, "&Invert image to Negative", "", ""},
    {106, "&Unsharp masking HPF", "Ctrl+U",
     "Apply an unsharp mask - good for enhancing planetary detail"},
    {5, "Low Pass &Weighted Mean &Smoother", "", ""},
    {4, "&Gaussian Smoother Filter", "", ""},
    {3, "&Median Filter - Noise Reduction", "",
     "Median Filter - use to reduce electronic noise in image"},
    {109, "&Smoother/Sharper Filter", "", ""},
    {108, "High Pass, High &Power", "", ""},
    {107, "&High Pass, Low Power", "", ""},
    {7, "&Bas Relief Generator", "", ""},
    {18, "Gradient &Filter", "", ""},
    {6, "&Histogram", "Ctrl+H", ""},
    {15, "3-D &Intensity Plot", "", ""},
    {16, "Intensity Plot of Current R&ow", "", ""},
    {17, "Processing &History", "", ""},
    {9, "&Undo Last Filter", "", ""},
    {810, "Undo &Last Colour Filter", "Ctrl+V", ""},
    {24324, "Set Auto &Processing", "", ""},
    {110, "&Subtract Image (Dark Frame)", "Ctrl+D",
     "Subtract a dark frame from currently displayed image"},
    {111, "Merge two Images &together", "Ctrl+M", "Merge current image with one already saved"},
    {115, "Apply &Flat Field", "", "Apply a flatfield to the currently displayed image"},
    {17999, "&Copy", "", ""},
    {301, "&Fit to window", "", ""},
    {303, "&Centre Image", "", ""},
    {121, "Set Program Defa&ults", "", "View and change most program variables"},
    {118, "False Colour P&alette", "", ""},
    {119, "&Auto contrast stretch image", "", ""},
    {123, "Stretch Display", "", "Control Display Stretch"},
    {1907, "", "", ""},
    {14, "&Photometry of Image", "", "Photometry of image - caution, use with unstretched images "},
    {112, "Help in using QDM_R4C_USB", "", ""},
    {113, "About QDM_R4C_USB", "", ""},
    {302, "&Mirror Image", "", ""},
    {304, "Flip Image", "", ""},
    {891, "", "", ""},
    {899, "", "", ""},
    {8115, "&Synthesize Colour Image", "Ctrl+C", "Convert to Colour Image from RGB values"},
    {8117, "Create Mono Image from Raw Data", "", ""},
    {1101, "Use Red Pixels", "", ""},
    {1102, "Use Green Pixels", "", ""},
    {1103, "Use Blue Pixels", "", ""},
    {8116, "Set Colour &Balance", "Ctrl+E",
     "Set colours relative to each other by setting Colour Balance"},
    {8119, "Adjust Chroma&tism", "", "Adjust colour planes relative to each other"},
    {8128, "Colour &Overload Smoothing", "", ""},
    {8129, "&Low Pass Colour Filter", "", "Smooth colour irregularities with a low pass filter"},
    {8130, "Balance Colour &Histogram", "", ""},
    {8114, "&Apply Anti-Alias Filter", "", "Remove colour fringes by applying Anti Alias Filter"},
    {8124, "Show &Values", "", "Show Values of each Pixel, and display colour planes"},
    {24310, "E&xit", "Alt+X", ""},
};

}  // namespace

// Cuts the text at a tab or a double blank and trims trailing dots and blanks. It then joins the
// alphanumeric runs in lower case with single dashes, so "Merge two Images &together" gives
// "merge-two-images-together".
std::string CommandName(std::string_view menuText) {
    // The accelerator part follows a tab or a run of blanks.
    if (auto tab = menuText.find('\t'); tab != std::string_view::npos)
        menuText = menuText.substr(0, tab);
    if (auto gap = menuText.find("  "); gap != std::string_view::npos)
        menuText = menuText.substr(0, gap);
    while (!menuText.empty() && (menuText.back() == '.' || menuText.back() == ' '))
        menuText.remove_suffix(1);
    std::string name;
    bool pendingDash = false;
    for (char c : menuText) {
        if (c == '&')
            continue;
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

// The rows go in first because Bind finds its command by id; a group bound before the loop would
// find nothing. The groups then run in a fixed order, and where two groups bind the same id, the
// later group's handler and arguments replace the earlier ones.
CommandTable CommandTable::Build() {
    CommandTable table;
    for (const auto& row : kRows) {
        Command c;
        c.id = row.id;
        c.menuText = row.menuText;
        c.accelerator = row.accelerator;
        c.hint = row.hint;
        // A row with empty menu text gets an empty name, which FindByName never matches; "&Copy"
        // becomes "copy".
        c.name = CommandName(row.menuText);
        table.commands_.push_back(std::move(c));
    }
    BindFileChoiceCommands(table);
    BindSettingsCommands(table);
    BindDisplayCommands(table);
    BindFileCommands(table);
    return table;
}

// Returns the first command with the id, or null when no row has it.
const Command* CommandTable::FindById(int id) const {
    for (const auto& c : commands_) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// The mutable form that Bind uses, with the same scan and the same first-match rule.
Command* CommandTable::FindById(int id) {
    for (auto& c : commands_) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// Empty names are skipped, so an empty query cannot land on an unnamed row such as 1906. Otherwise
// the first command whose name matches is returned, so "save-as-tiff-file" finds 24334.
const Command* CommandTable::FindByName(std::string_view name) const {
    for (const auto& c : commands_) {
        if (!c.name.empty() && c.name == name)
            return &c;
    }
    return nullptr;
}

// Replaces any earlier handler and arguments for the id. An id with no row is ignored without any
// report, so a handler bound to a number missing from kRows is simply dropped.
void CommandTable::Bind(int id, std::function<CommandResult(AppState&)> handler,
                        std::string arguments) {
    if (Command* c = FindById(id)) {
        c->handler = std::move(handler);
        c->arguments = std::move(arguments);
    }
}

// A command needs a handler to be enabled. With a handler, a missing enabler means enabled and a
// present one decides from the state, so an unbound row is disabled whatever its enabler would
// say.
bool CommandTable::IsEnabled(const Command& command, const AppState& state) const {
    if (!command.handler)
        return false;
    return !command.enabler || command.enabler(state);
}

}  // namespace qdm
