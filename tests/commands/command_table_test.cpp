/*
 * Checks the command table that CommandTable::Build makes. Every named command in kBuilt, and only
 * those, has a handler, and the bound commands without a name are exactly kBuiltWithoutName. Bind
 * and SetChecked refuse unknown ids and second bindings, and each refusal is logged as a problem.
 * FindByName returns each name's own command.
 */
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/app_state.h"

namespace qdm {
namespace {

// The commands built so far, by batch name: each must have taken its handler.
const std::set<std::string> kBuilt = {
    "open",
    "load-next-autosaved-file",
    "save",
    "save-as-tiff-file",
    "save-as-fits-file",
    "quick-save-as-fits",
    "save-flat-file",
    "save-as-rgb-fits-file",
    "delete-file",
    "select-dark-frame",
    "select-flatfield-file",
    "load-edit-autosave-fits-text",
    "show-edit-current-image-fits-details",
    "set-program-defaults",
    "false-colour-palette",
    "auto-contrast-stretch-image",
    "mirror-image",
    "flip-image",
    "fit-to-window",
    "centre-image",
    "stretch-display",
    "sub-frame-selection",
    "pick-sub-frame",
    "pick-guide-star",
    "default-sub-frame-centre",
    "focus-frame-centre",
    "default-focus-frame-centre",
    "label",
    "processing-history",
    "copy",
    "help-in-using-qdm-r4c-usb",
    "about-qdm-r4c-usb",
    "print-setup",
    "print",
    "exit",
    "normal-stretch",
    "power-law-stretch",
    "sine-law-stretch",
    "non-linear-stretch",
    "remove-background",
    "logarithmic-stretch",
    "antilogarithmic-stretch",
    "invert-image-to-negative",
    "undo-last-filter",
    "low-pass-weighted-mean-smoother",
    "gaussian-smoother-filter",
    "high-pass-low-power",
    "high-pass-high-power",
    "smoother-sharper-filter",
    "bas-relief-generator",
    "unsharp-masking-hpf",
    "median-filter-noise-reduction",
    "gradient-filter",
    "histogram",
    "3-d-intensity-plot",
    "intensity-plot-of-current-row",
    "photometry-of-image",
    "show-values",
    "subtract-image-dark-frame",
    "apply-flat-field",
    "merge-two-images-together",
    "set-auto-processing",
    "undo-last-colour-filter",
    "telescope-control",
    "autoguider-camera",
    "start-auto-guiding",
    "start-autoguiding",
    "train-auto-guiding",
    "set-colour-balance",
    "adjust-chromatism",
    "colour-overload-smoothing",
    "low-pass-colour-filter",
    "balance-colour-histogram",
    "synthesize-colour-image",
    "create-mono-image-from-raw-data",
    "use-red-pixels",
    "use-green-pixels",
    "use-blue-pixels",
    "apply-anti-alias-filter",
    "qdm-r4c-camera-interface",
};

// The commands with no menu item (tool bar and other parts of the program send them).
const std::set<CommandId> kBuiltWithoutName = {
    CommandId::UseDisplayStretch,    CommandId::DontUseDisplayStretch,
    CommandId::ToggleDisplayStretch, CommandId::RefreshDisplayStretch,
    CommandId::RefreshWindow,        CommandId::RebuildFromDisplayBytes,
};

// Comparing whole sets catches both a missing handler and a handler bound to an unlisted command.
TEST(CommandTable, EveryModulesBindingsTook) {
    const CommandTable table = CommandTable::Build();
    EXPECT_TRUE(table.problems().empty()) << table.problems().front();
    std::set<std::string> bound;
    std::set<CommandId> boundWithoutName;
    for (const auto& c : table.commands()) {
        // A command with a handler but no name is one sent from outside the menu, so it is kept in
        // its own set.
        if (c.handler && c.name.empty())
            boundWithoutName.insert(c.id);
        else if (c.handler)
            bound.insert(c.name);
    }
    EXPECT_EQ(bound, kBuilt);
    EXPECT_EQ(boundWithoutName, kBuiltWithoutName);
    // The save of a flat file is the flat save, not some neighbour's handler.
    EXPECT_EQ(table.Find(CommandId::SaveFlatFile)->name, "save-flat-file");
    // The name and argument kind pin the flat-save entry, not just any handler in its slot.
    EXPECT_EQ(table.Find(CommandId::SaveFlatFile)->arguments, "FILE");
}

// A command whose module has not bound it yet; none once every command is built.
const Command* Unbuilt(const CommandTable& table) {
    // Returns the first named command still without a handler, or null once all are built.
    for (const auto& c : table.commands())
        if (!c.handler && !c.name.empty())
            return &c;
    return nullptr;
}

TEST(CommandTable, UnknownAndDoubleBindingsAreRefused) {
    CommandTable table = CommandTable::Build();
    auto handler = [](AppState&) { return CommandResult::Done; };
    // 128 is outside the table's ids, so the bind is refused as unknown.
    EXPECT_EQ(table.Bind(static_cast<CommandId>(128), handler), BindStatus::UnknownId);
    EXPECT_EQ(table.Bind(CommandId::Open, handler), BindStatus::AlreadyBound);
    // Runs only while some command is unbound; when all are built the branch is skipped and adds
    // no problem.
    if (const Command* waiting = Unbuilt(table)) {
        EXPECT_EQ(table.Bind(waiting->id, handler), BindStatus::Bound);
    }
    EXPECT_EQ(table.SetChecked(CommandId::FalseColourPalette, nullptr), BindStatus::AlreadyBound);
    // A successful Bind logs nothing, so the three problems are the unknown id, the second binding
    // of Open and the SetChecked refusal, in call order.
    ASSERT_EQ(table.problems().size(), 3u);
    EXPECT_EQ(table.problems()[0], "id 128: no such command");
    EXPECT_EQ(table.problems()[1], "id 24332: bound twice");
}

// The two similar names "start-autoguiding" and "start-auto-guiding" must each reach their own
// command.
TEST(CommandTable, NamesFindTheirOwnCommandOnly) {
    const CommandTable table = CommandTable::Build();
    EXPECT_EQ(table.FindByName("no-such-thing"), nullptr);
    EXPECT_EQ(table.FindByName("start-autoguiding"),
              table.Find(CommandId::StartAutoGuidingFromGuider));
    EXPECT_EQ(table.FindByName("start-auto-guiding"), table.Find(CommandId::StartAutoGuiding));
}

}  // namespace
}  // namespace qdm
