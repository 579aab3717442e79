#pragma once
// Every command of the program as data: its id, menu text, accelerator and status-bar hint, and
// where it sits in the menus and on the tool bar. The handlers are attached a layer up, where the
// command table is assembled; the window and the batch tool both read these rows.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qdm {

// The ids are the numbers the menus, accelerators and tool-bar buttons send.
enum class CommandId : int32_t {
    PrintSetup = 114,
    Print = 116,
    Open = 24332,
    LoadNextAutosavedFile = 24337,
    Save = 24333,
    SaveAsTiffFile = 24334,
    SaveAsFitsFile = 24335,
    QuickSaveAsFits = 24336,
    SaveFlatFile = 127,
    SaveAsRgbFitsFile = 133,
    DeleteFile = 13,
    SelectDarkFrame = 104,
    SelectFlatfieldFile = 122,
    LoadEditAutosaveFitsText = 19,
    ShowEditCurrentImageFitsDetails = 20,
    CameraInterface = 12,
    AutoGuiderCamera = 27,
    StartAutoGuidingFromGuider = 101,
    UseDisplayStretch = 1901,
    DontUseDisplayStretch = 1902,
    ToggleDisplayStretch = 1906,
    PickGuideStar = 21,
    SubFrameSelection = 124,
    PickSubFrame = 125,
    DefaultSubFrameCentre = 126,
    FocusFrameCentre = 25,
    DefaultFocusFrameCentre = 26,
    StartAutoGuiding = 22,
    TrainAutoGuiding = 23,
    TelescopeControl = 24,
    Label = 8,
    NormalStretch = 1,
    PowerLawStretch = 2,
    SineLawStretch = 172,
    NonLinearStretch = 117,
    RemoveBackground = 120,
    LogarithmicStretch = 102,
    AntilogarithmicStretch = 103,
    InvertImage = 105,
    UnsharpMasking = 106,
    WeightedMeanSmoother = 5,
    GaussianSmoother = 4,
    MedianFilter = 3,
    SmootherSharperFilter = 109,
    HighPassHighPower = 108,
    HighPassLowPower = 107,
    BasRelief = 7,
    GradientFilter = 18,
    Histogram = 6,
    IntensityPlot3d = 15,
    RowIntensityPlot = 16,
    ProcessingHistory = 17,
    UndoLastFilter = 9,
    UndoLastColourFilter = 810,
    SetAutoProcessing = 24324,
    SubtractDarkFrame = 110,
    MergeTwoImages = 111,
    ApplyFlatField = 115,
    Copy = 17999,
    FitToWindow = 301,
    CentreImage = 303,
    SetProgramDefaults = 121,
    FalseColourPalette = 118,
    AutoContrastStretch = 119,
    StretchDisplay = 123,
    RefreshDisplayStretch = 1907,
    Photometry = 14,
    Help = 112,
    About = 113,
    MirrorImage = 302,
    FlipImage = 304,
    RefreshWindow = 891,
    RebuildFromDisplayBytes = 899,
    SynthesizeColour = 8115,
    MonoFromRawData = 8117,
    UseRedPixels = 1101,
    UseGreenPixels = 1102,
    UseBluePixels = 1103,
    ColourBalance = 8116,
    AdjustChromatism = 8119,
    ColourOverloadSmoothing = 8128,
    LowPassColourFilter = 8129,
    BalanceColourHistogram = 8130,
    AntiAliasFilter = 8114,
    ShowValues = 8124,
    Exit = 24310,
};

struct CommandRow {
    CommandId id;
    std::string_view menuText;     // with "&" marking the mnemonic; empty for ids with no item
    std::string_view accelerator;  // "Ctrl+O", empty for none
    std::string_view hint;         // status-bar and tool-bar hint
};

// Every row, in the order of the command table.
std::span<const CommandRow> CommandRows();
// The row of an id; every CommandId has one (a number cast from outside gets an empty row).
const CommandRow& RowOf(CommandId id);
// False for a number that is no command's id (a value cast from outside, say).
bool IsCommandId(int32_t number);

// "S&ave as FITS file..." -> "save-as-fits-file": lower case, "&", the accelerator part and
// trailing dots removed, every run of other characters one "-".
std::string CommandName(std::string_view menuText);

// The menu bar. A menu holds command items, separators and pop-ups; a top-level entry may itself
// be a plain command ("&Label    ", "&Histogram").
struct MenuEntry {
    enum class Kind { Command, Separator, Popup } kind = Kind::Command;
    CommandId id{};                // Command
    std::string_view caption;      // Popup: its caption
    std::vector<MenuEntry> items;  // Popup: its items
};
struct Menu {
    std::string_view caption;  // as the menu bar shows it, trailing blanks included
    // A menu-bar item that is a command of its own rather than a drop-down menu.
    bool isCommand = false;
    CommandId id{};
    std::vector<MenuEntry> items;
};
std::vector<Menu> MenuBar();

// The tool bar, left to right, for the current display-stretch flag and telescope interface:
// the display-stretch button sends 1901 while the stretch is off and 1902 while it is on, and the
// telescope button is present only while a telescope interface is chosen.
struct ToolButton {
    enum class Kind { Button, Separator } kind = Kind::Button;
    int32_t bitmap = 0;  // the button face's resource id
    CommandId id{};
    int32_t width = 0;  // Separator: its width in pixels
};
std::vector<ToolButton> ToolBarButtons(bool displayStretch, char telescopeInterface);

}  // namespace qdm
