/*
 * Checks the host interface. The tests cover WaitCursor nesting, a single wait cursor across a
 * whole Open command, the do-nothing defaults a minimal QuietHost gets, and how ScriptHost keeps
 * tool reports. ScriptHost records cursor changes, messages and reports instead of showing them,
 * and the tests read those records back.
 */
#include "core/host.h"

#include <gtest/gtest.h>

#include "cli/script_host.h"
#include "commands/command_table.h"
#include "core/quiet_host.h"
#include "support/test_support.h"

namespace qdm {
namespace {

// Only the outermost WaitCursor changes the cursor. The inner one adds neither Wait nor Arrow, and
// Arrow returns only when the outer one ends.
TEST(WaitCursor, StaysUntilTheOutermostWorkEnds) {
    ScriptHost host;
    {
        WaitCursor outer(host);
        { WaitCursor inner(host); }
        EXPECT_EQ(host.cursors(), std::vector<CursorShape>{CursorShape::Wait});
    }
    EXPECT_EQ(host.cursors(), (std::vector<CursorShape>{CursorShape::Wait, CursorShape::Arrow}));
}

class HostCommandTest : public test::StateFixture {};

// A file is saved first so that Open has something to load. The record is then cleared so that
// only the cursor changes made by Open are compared.
TEST_F(HostCommandTest, OpenShowsTheWaitCursorOnceThroughLoadAndDisplay) {
    const CommandTable table = CommandTable::Build();
    host.QueueFile(dir / "ramp.fit");
    host.QueueDialog({});
    ASSERT_EQ(table.Find(CommandId::SaveAsFitsFile)->handler(*state), CommandResult::Done);
    host.ClearRecord();
    host.QueueFile(dir / "ramp.fit");
    ASSERT_EQ(table.Find(CommandId::Open)->handler(*state), CommandResult::Done);
    EXPECT_EQ(host.cursors(), (std::vector<CursorShape>{CursorShape::Wait, CursorShape::Arrow}));
}

TEST(Host, OptionalPartsHaveQuietDefaults) {
    // A host that implements only what every host must: the rest is there and does nothing.
    QuietHost host;
    host.SetStatusText("x");
    host.MovePointerBy(1, 2);
    EXPECT_FALSE(host.CopyPictureToClipboard("/nowhere.bmp"));
    EXPECT_FALSE(host.ShowHelp());
    host.Reports().Publish({"Histogram of Current Image", {}, {}, {}, {}});
    host.Reports().Close("Histogram of Current Image");
}

// Publishing again under the same title replaces the earlier report instead of adding a second
// one, and Close removes the entry.
TEST(ScriptHost, KeepsTheLastReportOfEachOpenToolWindow) {
    ScriptHost host;
    ToolReport first{"Show Values", {}, {}, {}, {{"Lum", "   12"}}};
    ToolReport second{"Show Values", {}, {}, {}, {{"Lum", "   13"}}};
    host.Reports().Publish(first);
    host.Reports().Publish(second);
    ASSERT_EQ(host.openReports().size(), 1u);
    EXPECT_EQ(host.openReports().at("Show Values").fields.front().second, "   13");
    host.Reports().Close("Show Values");
    EXPECT_TRUE(host.openReports().empty());
}

}  // namespace
}  // namespace qdm
