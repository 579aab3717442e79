// The settings file as whole runs of the batch tool meet it: start-up, the commands that read it
// again and the commands that save it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "support/test_support.h"

namespace qdm {
namespace {

namespace fs = std::filesystem;

// Both texts are compared exactly as the batch tool writes them to standard error.
constexpr const char* kUnreadable = "Unable to load INI file, please delete and try again";
constexpr const char* kUnsaved = "Unable to save INI file, please check disk space";

// Overlapping matches are counted, because each search resumes one past the last match: "aa"
// occurs twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct BatchRun {
    int status;
    std::string out;
    std::string err;
};

// --root is put first so every run reads and writes under the test's temporary folder. Both output
// streams are captured, along with the exit status.
BatchRun Batch(const std::string& root, std::vector<std::string> args) {
    args.insert(args.begin(), {"--root", root});
    std::ostringstream out, err;
    const int status = RunBatch(args, out, err);
    return {status, out.str(), err.str()};
}

class SettingsFileRuns : public ::testing::Test {
  protected:
    // The autosave folder is created up front, so each test controls only what sits at the
    // settings path itself.
    SettingsFileRuns() : path(dir / "c/autosave/QDM_R4C.ini") {
        fs::create_directories(dir / "c/autosave");
    }
    test::TempDir dir;
    std::string path;
};

// A folder, a named pipe or a link to a device where the file should be: every run warns once
// that the settings cannot be read, goes on with the initial values, and no save replaces it.
TEST_F(SettingsFileRuns, SomethingElseAtThePathIsReportedAndLeftAlone) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        std::function<bool(const std::string&)> stillThere;
    };
    const Case cases[] = {
        {"named pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         [](const std::string& p) { return fs::is_fifo(fs::symlink_status(p)); }},
        {"folder", [](const std::string& p) { fs::create_directory(p); },
         [](const std::string& p) {
             return fs::is_directory(fs::symlink_status(p)) && fs::is_empty(p);
         }},
        {"link to a device", [](const std::string& p) { fs::create_symlink("/dev/null", p); },
         [](const std::string& p) {
             return fs::is_symlink(p) && fs::read_symlink(p) == "/dev/null";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears whatever the previous case left at the path before making this case's object.
        fs::remove_all(path);
        c.make(path);

        const BatchRun shown = Batch(dir.path(), {"show-settings"});
        EXPECT_EQ(shown.status, 0);
        // The read warning is followed by a blank line. show-settings still succeeds and reports
        // the initial GuideMaskRadius of 8.
        EXPECT_EQ(shown.err, std::string(kUnreadable) + "\n\n");
        EXPECT_NE(shown.out.find("\nGuideMaskRadius = 8\n"), std::string::npos);

        // Each save fails with status 1 and reports the save problem exactly once.
        const BatchRun set = Batch(dir.path(), {"set-program-defaults", "guide-mask-radius=9"});
        EXPECT_EQ(set.status, 1);
        EXPECT_EQ(Count(set.err, kUnsaved), 1u) << set.err;

        const BatchRun quick = Batch(dir.path(), {"quick-save-as-fits"});
        EXPECT_EQ(quick.status, 1);
        EXPECT_EQ(Count(quick.err, kUnsaved), 1u) << quick.err;

        // The object at the path must survive untouched, and no .damaged copy may be made, unlike
        // with a damaged regular file.
        EXPECT_TRUE(c.stillThere(path));
        EXPECT_FALSE(fs::exists(path + ".damaged"));
    }
    fs::remove_all(path);
}

TEST_F(SettingsFileRuns, ADamagedFileIsRepairedAtStartUpAndReportedOnce) {
    // A first good save produces a regular file of 1434 bytes to corrupt.
    ASSERT_EQ(Batch(dir.path(), {"set-program-defaults", "guide-mask-radius=9"}).status, 0);
    std::vector<unsigned char> bytes = test::ReadBytes(path);
    ASSERT_EQ(bytes.size(), 1434u);
    bytes[2] = 0xFF;  // UtOffsetHours 32767
    bytes[3] = 0x7F;
    bytes[11] = 0xFF;  // WindowBackground
    test::WriteBytes(path, bytes);
    const std::string told =
        "The settings file was damaged. These settings were reset to their initial values: "
        "UtOffsetHours, WindowBackground. The damaged file was kept as " +
        path + ".damaged.\n\n";

    // Start-up repairs the file; the command's own read finds nothing more to say.
    const BatchRun set = Batch(dir.path(), {"set-program-defaults", "guide-mask-radius=11"});
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(set.err, told);
    EXPECT_EQ(test::ReadBytes(path + ".damaged"), bytes);

    // A later run finds the repaired file clean and says nothing. The reset fields show their
    // initial values, 0 and "l".
    const BatchRun shown = Batch(dir.path(), {"show-settings"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err, "");
    EXPECT_NE(shown.out.find("\nGuideMaskRadius = 11\n"), std::string::npos);
    EXPECT_NE(shown.out.find("\nUtOffsetHours = 0\n"), std::string::npos);
    EXPECT_NE(shown.out.find("\nWindowBackground = l\n"), std::string::npos);
}

}  // namespace
}  // namespace qdm
