/*
 * Drives the telescope control command through the shared state fixture: each run queues the
 * panel's field values on the script host and calls the command's handler. It then compares the
 * mount strings that the simulated equipment recorded during that run with the expected ones. The
 * table test covers catalogue objects, planets, coordinates and help. The other tests cover held
 * moves and focus, the guide-port relay panel, the one-time settings reload, and refusal when no
 * camera is found.
 */
#include "commands/telescope_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "commands/command_table.h"
#include "support/test_support.h"

namespace qdm {
namespace {

using Strings = std::vector<std::string>;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Run never clears the equipment's record, so it finds one run's output by position instead.
class TelescopePanelTest : public test::StateFixture {
  protected:
    // Runs "Telescope Control" with the panel's fields set in order; returns the mount commands
    // it sent.
    Strings Run(const Fields& fields) {
        // Number of mount strings already recorded, for example 4 after an earlier run sent four;
        // the slice below skips exactly these.
        const std::size_t before = state->simEquipment->Record().lx200.size();
        host.QueueDialog(fields);
        const Command* command = program.commands().Find(CommandId::TelescopeControl);
        result = command->handler(*state);
        // Google Test evaluates the streamed front() only when the assertion fails, so it is
        // called only on a non-empty list.
        EXPECT_TRUE(host.scriptErrors().empty()) << host.scriptErrors().front();
        const Strings all = state->simEquipment->Record().lx200;
        // With before = 4 and a record of 7 strings, this returns the last 3, the ones sent by
        // this run.
        return Strings(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
    // Handler result of the latest Run, checked by the table test after each case.
    CommandResult result = CommandResult::Done;
};

TEST_F(TelescopePanelTest, CatalogueObjectsPlanetsAndCoordinatesSendTheirExactBytes) {
    // One table row: the fields to set, the exact strings expected on the mount link, and the only
    // message expected, empty when none in particular is required.
    struct Case {
        const char* name;
        Fields fields;
        Strings sent;
        std::string message;
    };
    const Strings slew = {"#:LI#", "#:MS#"};
    const std::vector<Case> cases = {
        {"Messier wins over CNGC",
         {{"messier-object", "31"}, {"cngc-object", "224"}, {"goto-object", "1"}},
         {"#:LM 0031#", "#:LI#", "#:MS#"},
         ""},
        {"Messier 0 takes the CNGC number",
         {{"messier-object", "0"}, {"cngc-object", "224"}, {"goto-object", "1"}},
         {"#:LC 0224#", "#:LI#", "#:MS#"},
         ""},
        {"CNGC 7815 is the last",
         {{"messier-object", "0"}, {"cngc-object", "7815"}, {"goto-object", "1"}},
         {"#:LC 7815#", "#:LI#", "#:MS#"},
         ""},
        {"Messier 111 is out of range",
         {{"messier-object", "111"}, {"cngc-object", "0"}, {"goto-object", "1"}},
         {},
         kObjectOutOfRange},
        {"CNGC 7816 is out of range",
         {{"messier-object", "0"}, {"cngc-object", "7816"}, {"goto-object", "1"}},
         {},
         kObjectOutOfRange},
        {"Mars", {{"mars", "1"}}, {"#:LS 0904#", "#:LI#", "#:MS#"}, ""},
        {"Pluto", {{"pluto", "1"}}, {"#:LS 0909#", "#:LI#", "#:MS#"}, ""},
        {"the far corner of the range",
         {{"r-a-hrs", "23"},
          {"r-a-mins", "59"},
          {"dec-deg", "-89"},
          {"dec-mins", "59"},
          {"go-to", "1"}},
         {"#:Sr 23:59.0#", "#:Sd -89*59#", "#:LI#", "#:MS#"},
         ""},
        {"half a degree south",
         {{"r-a-hrs", "5"},
          {"r-a-mins", "0"},
          {"dec-deg", "-0"},
          {"dec-mins", "30"},
          {"go-to", "1"}},
         {"#:Sr 05:00.0#", "#:Sd -00*30#", "#:LI#", "#:MS#"},
         ""},
        {"half a degree north",
         {{"r-a-hrs", "0"},
          {"r-a-mins", "0"},
          {"dec-deg", "0"},
          {"dec-mins", "30"},
          {"go-to", "1"}},
         {"#:Sr 00:00.0#", "#:Sd +00*30#", "#:LI#", "#:MS#"},
         ""},
        {"24 hours is refused",
         {{"r-a-hrs", "24"},
          {"r-a-mins", "0"},
          {"dec-deg", "10"},
          {"dec-mins", "0"},
          {"go-to", "1"}},
         {},
         kInvalidCoordinates},
        {"90 degrees is refused",
         {{"r-a-hrs", "1"},
          {"r-a-mins", "0"},
          {"dec-deg", "90"},
          {"dec-mins", "0"},
          {"go-to", "1"}},
         {},
         kInvalidCoordinates},
        {"60 minutes is refused",
         {{"r-a-hrs", "1"},
          {"r-a-mins", "60"},
          {"dec-deg", "10"},
          {"dec-mins", "0"},
          {"go-to", "1"}},
         {},
         kInvalidCoordinates},
        {"a box without a number is refused, not sent as 0",
         {{"r-a-hrs", "x"},
          {"r-a-mins", "0"},
          {"dec-deg", "10"},
          {"dec-mins", "0"},
          {"go-to", "1"}},
         {},
         kInvalidCoordinates},
        {"help", {{"help", "1"}}, {}, kTelescopeHelp},
    };
    // Clearing the host's record keeps each case's messages apart; the mount strings need no
    // clearing because Run slices them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearRecord();
        EXPECT_EQ(Run(c.fields), c.sent);
        // Refusals also end as Done; they show a message and send nothing.
        EXPECT_EQ(result, CommandResult::Done);
        const Strings& shown = host.messages();
        // Other messages may appear here, so a case fails only when its last message is the
        // out-of-range one.
        if (c.message.empty())
            EXPECT_TRUE(shown.empty() || shown.back() != kObjectOutOfRange);
        else
            EXPECT_EQ(shown, Strings{c.message});
    }
}

TEST_F(TelescopePanelTest, MovesAndFocusLastWhileHeldAndASecondPressSendsNothing) {
    // The first use reloads the settings; there is no file yet.
    Run({});
    // Set after the first run's reload; with this table a west press sends "#:Me#" and a north
    // press sends "#:Ms#".
    state->settings.MountDirections = {'s', 'n', 'w', 'e'};
    // The speed string goes out before the move, and the link is then marked as moving.
    EXPECT_EQ(Run({{"speed", "centre"}, {"west", "1"}}), (Strings{"#:RC#", "#:Me#"}));
    EXPECT_TRUE(state->serialLink.moving);
    EXPECT_EQ(Run({{"north", "1"}}), Strings{});
    // One release sends all four stop strings, whichever button was held.
    EXPECT_EQ(Run({{"north", "0"}}), (Strings{"#:Qn#", "#:Qs#", "#:Qe#", "#:Qw#"}));
    EXPECT_FALSE(state->serialLink.moving);
    // A release with nothing moving sends nothing.
    EXPECT_EQ(Run({{"north", "0"}}), Strings{});
    EXPECT_EQ(Run({{"north", "1"}}), (Strings{"#:RC#", "#:Ms#"}));
    Run({{"north", "0"}});

    // Focus-out is pressed while focus-in is held, so only the speed and the first focus string go
    // out.
    EXPECT_EQ(Run({{"focus", "fast"}, {"focus-in", "1"}, {"focus-out", "1"}}),
              (Strings{"#:FF#", "#:F+#"}));
    EXPECT_EQ(Run({{"focus-in", "0"}}), Strings{"#:FQ#"});
    // A press and a release in one run send speed, move and stop, in that order.
    EXPECT_EQ(Run({{"focus", "slow"}, {"focus-out", "1"}, {"focus-out", "0"}}),
              (Strings{"#:FS#", "#:F-#", "#:FQ#"}));
}

TEST_F(TelescopePanelTest, TheGuidePortPanelHoldsOneRelay) {
    Run({});
    // Switched after the reload; the recorded relay value is 4 while north is held, 1 for west and
    // 0 after release.
    state->settings.TelescopeInterface = 'b';
    Run({{"north", "1"}});
    EXPECT_EQ(state->simEquipment->Record().relays, 4);
    Run({{"east", "1"}});  // already moving: the north relay stays alone
    EXPECT_EQ(state->simEquipment->Record().relays, 4);
    Run({{"east", "0"}});
    EXPECT_EQ(state->simEquipment->Record().relays, 0);
    Run({{"west", "1"}});
    EXPECT_EQ(state->simEquipment->Record().relays, 1);
    Run({{"west", "0"}});
    // The LX200 panel's fields are not there.
    host.QueueDialog({{"mars", "1"}});
    // Called directly because Run would record a failure on the script error that this step
    // expects.
    program.commands().Find(CommandId::TelescopeControl)->handler(*state);
    EXPECT_FALSE(host.scriptErrors().empty());
}

TEST_F(TelescopePanelTest, TheSettingsAreReloadedOnTheFirstUseOnly) {
    Run({});
    // The first run shows the reload's messages; the second must show none.
    ASSERT_FALSE(host.messages().empty());
    host.ClearRecord();
    Run({});
    EXPECT_TRUE(host.messages().empty());
}

// Builds its own Program so that the simulated equipment can start with the no-device fault.
TEST(TelescopePanel, WithoutACameraThePanelIsRefused) {
    test::TempDir dir;
    ScriptHost host;
    VirtualClock clock;
    ProgramOptions options;
    options.root = dir.path();
    options.sim.faults.noDevice = true;
    Program program(options, host, &clock);
    host.QueueDialog({{"mars", "1"}});
    const auto result =
        program.commands().Find(CommandId::TelescopeControl)->handler(program.state());
    EXPECT_EQ(result, CommandResult::Failed);
    ASSERT_FALSE(host.messages().empty());
    EXPECT_EQ(host.messages().back(), "Sorry, Camera not found");
    // The queued dialog is never opened, and nothing reaches the mount.
    EXPECT_EQ(host.unusedDialogs(), 1u);
    EXPECT_TRUE(program.state().simEquipment->Record().lx200.empty());
}

}  // namespace
}  // namespace qdm
