/*
 * Runs the file-choice commands through the script host. Choosing a dark frame and choosing a flat
 * file store their paths in separate fields and load nothing. Delete File reports a file the
 * system will not remove, and refuses a folder before it asks for confirmation; in both cases the
 * target is left where it was.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/command_table.h"
#include "support/test_support.h"

namespace qdm {
namespace {

class FileChoiceCommandTest : public test::StateFixture {
  protected:
    CommandResult Run(CommandId id) { return program.commands().Find(id)->handler(*state); }
};

// Each choice is stored in its own path field, and the last file type is set to 1.
TEST_F(FileChoiceCommandTest, DarkAndFlatChoicesAreStoredApart) {
    test::WriteBytes(dir / "~dark", {1});
    test::WriteBytes(dir / "~flat", {2});
    host.QueueFile(dir / "~dark");
    EXPECT_EQ(Run(CommandId::SelectDarkFrame), CommandResult::Done);
    host.QueueFile(dir / "~flat");
    EXPECT_EQ(Run(CommandId::SelectFlatfieldFile), CommandResult::Done);
    EXPECT_EQ(state->files.DarkFramePath, dir / "~dark");
    EXPECT_EQ(state->files.FlatFieldPath, dir / "~flat");
    EXPECT_EQ(state->files.LastFileType, 1);
    // Nothing was loaded.
    EXPECT_TRUE(host.installedBitmaps().empty());
}

// The /proc entry exists but cannot be removed, so the delete itself fails after confirmation.
TEST_F(FileChoiceCommandTest, AFailedDeleteIsReportedWithMessage50) {
    // A file the system will not let anyone remove, root included.
    host.QueueFile("/proc/version");
    // The empty dialog answers the confirmation that Delete File asks for.
    host.QueueDialog({});
    EXPECT_EQ(Run(CommandId::DeleteFile), CommandResult::Failed);
    ASSERT_EQ(host.messages().size(), 1u);
    // rfind at position 0 checks that the message begins with the path line; the system's reason
    // may follow.
    EXPECT_EQ(host.messages()[0].rfind("Unable to delete /proc/version\n", 0), 0u)
        << host.messages()[0];
    EXPECT_TRUE(std::filesystem::exists("/proc/version"));
}

TEST_F(FileChoiceCommandTest, DeleteRefusesAFolderEvenAnEmptyOne) {
    // A folder is refused before the confirmation, so no dialog is queued and no script error is
    // left.
    std::filesystem::create_directories(dir / "empty");
    host.QueueFile(dir / "empty");
    EXPECT_EQ(Run(CommandId::DeleteFile), CommandResult::Failed);
    EXPECT_EQ(host.messages(),
              std::vector<std::string>{dir / "empty" +
                                       " is a folder. Delete File deletes single files only."});
    EXPECT_TRUE(std::filesystem::is_directory(dir / "empty"));
    // Refused before the confirmation was asked for.
    EXPECT_TRUE(host.scriptErrors().empty());
}

}  // namespace
}  // namespace qdm
