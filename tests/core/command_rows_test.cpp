/*
 * Checks the command catalogue that the menus and tool bar are built from. CommandName turns a
 * menu caption into the lower-case, hyphenated name the batch tool uses, CommandRows lists one row
 * per command id, and RowOf and IsCommandId look rows up. MenuBar and ToolBarButtons are compared
 * against written-out layouts made by the two Describe overloads, so any moved, added or dropped
 * item shows up as a string difference. The last menu check ties the catalogue and the menus
 * together: every command with menu text must appear somewhere on the menus.
 */
#include "core/command_rows.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace qdm {
namespace {

// The cases fix the rules. The '&' mnemonic vanishes. Text after a tab or a run of several blanks
// is cut. A trailing "..." goes. Each run of blanks or marks such as "/", "(" and ")" becomes one
// hyphen, with none left at either end, so "&Subtract Image (Dark Frame)" gives
// "subtract-image-dark-frame". An empty caption gives an empty name.
TEST(CommandName, FromMenuTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"S&ave as FITS file...", "save-as-fits-file"},
        {"S&ave as FITS file...    Ctl+F", "save-as-fits-file"},
        {"&Open...     \tCtl+O", "open"},
        {"Set Program Defa&ults", "set-program-defaults"},
        {"&Label    ", "label"},
        {"&Show/Edit Current Image FITS details", "show-edit-current-image-fits-details"},
        {"3-D &Intensity Plot", "3-d-intensity-plot"},
        {"&Subtract Image (Dark Frame)", "subtract-image-dark-frame"},
        {"", ""},
    };
    for (const auto& [menu, name] : cases)
        EXPECT_EQ(CommandName(menu), name) << menu;
}

// RowOf must hand back the very row held in the table, since the addresses are compared, not a
// copy. Names are checked for uniqueness only when non-empty, because a row without menu text
// gives an empty name.
TEST(CommandRows, EveryIdHasOneRowAndEveryNameIsUnique) {
    std::set<int32_t> ids;
    std::set<std::string> names;
    for (const auto& row : CommandRows()) {
        EXPECT_TRUE(ids.insert(static_cast<int32_t>(row.id)).second) << static_cast<int>(row.id);
        EXPECT_EQ(&RowOf(row.id), &row);
        const std::string name = CommandName(row.menuText);
        if (!name.empty()) {
            EXPECT_TRUE(names.insert(name).second) << name;
        }
    }
    // 86 is the total number of rows, so adding or removing a command means changing this count.
    EXPECT_EQ(ids.size(), 86u);
    // An id outside the table is still answered by RowOf, with a row whose menu text is empty,
    // rather than by a failure.
    EXPECT_TRUE(IsCommandId(24335));
    EXPECT_FALSE(IsCommandId(128));
    EXPECT_EQ(RowOf(static_cast<CommandId>(128)).menuText, "");
    // Spot checks of single rows: the accelerator and the menu text, including its '&', are stored
    // exactly as written.
    EXPECT_EQ(RowOf(CommandId::SaveAsFitsFile).accelerator, "Ctrl+F");
    EXPECT_EQ(RowOf(CommandId::SaveFlatFile).menuText, "Save Fl&at File");
    EXPECT_EQ(static_cast<int32_t>(CommandId::SaveFlatFile), 127);
}

// The menu bar written out as "caption: id id - id" with "-" for a separator, "[caption: ids]"
// for a pop-up and "=id" for a menu-bar item that is a command of its own.
std::string Describe(const std::vector<MenuEntry>& items) {
    // Recurses into pop-ups, so a nested menu comes out in brackets inside its parent's line.
    // Every token starts with a space, and the reachability check below relies on that.
    std::ostringstream out;
    for (const auto& e : items) {
        switch (e.kind) {
            case MenuEntry::Kind::Command:
                out << " " << static_cast<int32_t>(e.id);
                break;
            case MenuEntry::Kind::Separator:
                out << " -";
                break;
            case MenuEntry::Kind::Popup:
                out << " [" << e.caption << ":" << Describe(e.items) << "]";
                break;
        }
    }
    return out.str();
}

// Captions keep their '&' and their trailing blanks, so a change in spacing fails the comparison.
// "=8" and "=6" mark the two bar items that run a command themselves instead of opening a menu.
TEST(MenuBar, EveryItemWhereTheProgramPutsIt) {
    const char* expected[] = {
        "&File: 24332 24333 24334 24335 133 24336 24337 - 127 13 19 104 122 - 121 12 27 - 124 "
        "125 126 - 21 25 26 - 22 23 24 - 114 116 - 24310",
        "&Edit: 9 810 17999 24324",
        "&View: 301 303 118 119 123 302 304 - 14 - 15 16 - 17 20 8124",
        "&Colour: 8115 - 8117 [Monochrome Colour Extraction: 1101 1103 1102] 8116 8114 8119 - "
        "8128 8129 8130",
        "&Label    : =8",
        "&Contrast      : 1 2 172 120 117 102 103 105",
        "Filter&s : 106 107 108 109 - 3 4 5 - 7 18",
        "&Merging: 110 115 - 111",
        "&Histogram: =6",
        "Help: 112 113",
    };
    const auto bar = MenuBar();
    // Asserted, not expected, so the indexed loop below never reads past the end of expected.
    ASSERT_EQ(bar.size(), std::size(expected));
    std::set<int32_t> onMenus;
    for (std::size_t i = 0; i < bar.size(); ++i) {
        std::string line = std::string(bar[i].caption) + ":";
        if (bar[i].isCommand)
            line += " =" + std::to_string(static_cast<int32_t>(bar[i].id));
        line += Describe(bar[i].items);
        EXPECT_EQ(line, expected[i]);
    }
    // Every command with a menu text is reachable from the menus, except the guider pop-up's.
    std::ostringstream all;
    // Top-level and nested ids go into one string with a space on each side. A ']' that closes a
    // pop-up becomes a space, so the last id inside a pop-up still matches as " id ". Matching
    // with both spaces keeps " 12 " from being found inside 121 or 8124.
    for (const auto& m : bar)
        all << " " << static_cast<int32_t>(m.id) << Describe(m.items) << " ";
    std::string ids = all.str();
    for (char& c : ids) {
        if (c == ']')
            c = ' ';
    }
    for (const auto& row : CommandRows()) {
        // Rows without menu text have nothing to put on a menu.
        if (row.menuText.empty() || row.id == CommandId::StartAutoGuidingFromGuider)
            continue;
        const std::string id = " " + std::to_string(static_cast<int32_t>(row.id)) + " ";
        EXPECT_NE(ids.find(id), std::string::npos) << row.menuText;
    }
}

// Separators print as "|" plus their width, and buttons as bitmap:id, so a button whose picture
// number differs from its command, such as 1000:12, shows up plainly.
std::string Describe(const std::vector<ToolButton>& bar) {
    std::ostringstream out;
    for (const auto& b : bar) {
        if (b.kind == ToolButton::Kind::Separator)
            out << " |" << b.width;
        else
            out << " " << b.bitmap << ":" << static_cast<int32_t>(b.id);
    }
    return out.str();
}

// The bar is a fixed left part, then one button chosen by the bool (1002:1901 for false, 1003:1902
// for true), then a fixed right part. The char adds a final 24:24 button for 'l' and 'b' but not
// for 'n'.
TEST(ToolBar, OrderSeparatorsStretchSwapAndTelescopeButton) {
    const std::string left = " 24333:24333 24336:24335 133:133 24332:24332 |8 1000:12 1001:27 |8";
    const std::string right =
        " 1908:123 |10 121:121 |8 1903:14 |8 8124:8124 8115:8115 8116:8116 8114:8114 8129:8129 |6 "
        "1:1 117:117 2:2 120:120 106:106 3:3 |8 110:110 115:115 111:111";
    EXPECT_EQ(Describe(ToolBarButtons(false, 'n')), left + " 1002:1901" + right);
    EXPECT_EQ(Describe(ToolBarButtons(true, 'n')), left + " 1003:1902" + right);
    EXPECT_EQ(Describe(ToolBarButtons(false, 'l')), left + " 1002:1901" + right + " 24:24");
    EXPECT_EQ(Describe(ToolBarButtons(false, 'b')), left + " 1002:1901" + right + " 24:24");
}

}  // namespace
}  // namespace qdm
