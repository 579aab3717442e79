/*
 * Exercises the batch tool's exit statuses: 0 when commands ran, 1 when a command refused or a
 * camera frame failed, and 2 for usage errors. It also covers program-option parsing, rejected
 * configuration files and script files. RunBatch takes the argument list plus output and error
 * streams, and the tests inspect the text written to them. Each test points --root at a fresh
 * temporary folder, so configuration files and saved output start empty.
 */
#include "cli/batch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "camera/usb_transport.h"
#include "commands/program.h"
#include "platform/serial_port.h"
#include "support/test_support.h"

namespace qdm {
namespace {

TEST(Batch, UsageErrorsExitWithTwo) {
    std::ostringstream out, err;
    EXPECT_EQ(RunBatch({}, out, err), 2);
    EXPECT_EQ(RunBatch({"no-such-command"}, out, err), 2);
    // An unknown camera kind is rejected while the options are parsed, before the help command
    // runs.
    EXPECT_EQ(RunBatch({"--camera", "webcam", "help"}, out, err), 2);
    EXPECT_EQ(RunBatch({"help"}, out, err), 0);
    EXPECT_NE(out.str().find("usage"), std::string::npos);
}

TEST(Batch, RefusalsExitWithOneAndStrayArgumentsWithTwo) {
    test::TempDir dir;
    std::ostringstream out, err;
    // The start-up image is not colour: refused with its message, before the file is asked for.
    EXPECT_EQ(RunBatch({"--root", dir.path(), "save-as-rgb-fits-file", dir / "x.fit"}, out, err),
              1);
    // Only the refusal is reported; no complaint about the unused file argument appears.
    EXPECT_NE(err.str().find("Sorry, you can only save a colour converted file as a RGB FITS file"),
              std::string::npos);
    EXPECT_EQ(err.str().find("unexpected"), std::string::npos);
    // A command that ran but was given a file it never asked for.
    EXPECT_EQ(RunBatch({"--root", dir.path(), "flip-image", dir / "y.fit"}, out, err), 2);
    // A field that flip-image does not accept is a usage error, just like an unexpected file.
    EXPECT_EQ(RunBatch({"--root", dir.path(), "flip-image", "power=3"}, out, err), 2);
}

// A folder, a pipe or an oversized file in the place of a configuration file is named with what
// is wrong, for both of the data root's text files; the defaults (no identifiers) stay.
TEST(ConfigurationFiles, ThoseThatCannotBeUsedAreReportedWithTheReason) {
    test::TempDir dir;
    const std::string folder = dir / "folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir / "big";
    std::string text = "COM1=/dev/ttyUSB0\nvendor 1234\n";
    // Padding with '#' makes the file one byte over the limit while its opening lines stay valid,
    // so only the size can cause the rejection.
    text.resize(4097, '#');
    test::WriteBytes(big, {text.begin(), text.end()});
    struct Case {
        std::string path;
        const char* reason;
    };
    for (const Case& c :
         {Case{folder, "it is not a plain file"}, Case{fifo, "it is not a plain file"},
          Case{big, "it holds 4097 bytes, more than the 4096 such a file may have"}}) {
        SCOPED_TRACE(c.path);
        const SerialPortMap map = ReadSerialPortMap(c.path);
        EXPECT_FALSE(map.read);
        // A rejected file leaves the built-in paths in place and reports one problem that names
        // the path, the reason and the default mapping.
        EXPECT_EQ(map.paths, DefaultSerialPortPaths());
        EXPECT_EQ(map.problems, std::vector<std::string>{c.path + " is not used: " + c.reason +
                                                         ". COM1 is /dev/ttyS0, COM2 /dev/ttyS1 "
                                                         "and so on."});
        const CameraIds ids = ReadCameraIds(c.path);
        EXPECT_FALSE(ids.read);
        EXPECT_TRUE(ids.vendor.empty());
        EXPECT_EQ(ids.problem, std::string("the file is not used: ") + c.reason);
    }
    // A missing file is not reported as a problem; the problem string is empty.
    EXPECT_TRUE(ReadCameraIds(dir / "camera-ids.txt").problem.empty());
}

// The start-up names what is not used, on standard error of the batch tool.
TEST(ConfigurationFiles, StartUpReportsThem) {
    test::TempDir dir;
    // Spaces around the colon do not match the accepted "COM1=" form. The line is reported with
    // its number and quoted text, yet the run still exits with 0.
    const std::string text = "COM1 : /dev/ttyUSB0\n";
    test::WriteBytes(dir / "serial-ports.txt", {text.begin(), text.end()});
    std::ostringstream out, err;
    EXPECT_EQ(RunBatch({"--root", dir.path(), "show-settings"}, out, err), 0);
    EXPECT_NE(err.str().find("serial-ports.txt line 1 is not used: \"COM1 : /dev/ttyUSB0\""),
              std::string::npos)
        << err.str();
}

}  // namespace
}  // namespace qdm

namespace qdm {
namespace {

// A camera command's status is what happened to its frames: a script driving a night can tell
// when frames were lost.
TEST(Batch, CameraFaultsFailTheCameraCommands) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Fault options such as stall-read-at, fail-write-at, short-read-at and disconnect-after are
    // passed through --sim before the command. Each injected fault is expected to turn a status of
    // 0 into 1.
    const std::vector<Case> cases = {
        {{"qdm-r4c-camera-interface", "exposure-value=5", "take-photo=1"}, 0},
        {{"--sim", "stall-read-at=4", "qdm-r4c-camera-interface", "exposure-value=5",
          "take-photo=1"},
         1},
        {{"--sim", "fail-write-at=1", "qdm-r4c-camera-interface", "exposure-value=5",
          "take-photo=1"},
         1},
        // Focusing that worked is what the panel was used for.
        {{"qdm-r4c-camera-interface", "exposure-value=5", "start=2"}, 0},
        {{"--sim", "short-read-at=4", "qdm-r4c-camera-interface", "exposure-value=5", "start=2"},
         1},
        {{"autoguider-camera", "start=2"}, 0},
        {{"--sim", "stall-read-at=8", "autoguider-camera", "start=2"}, 1},
        {{"--sim", "disconnect-after=3", "autoguider-camera", "start=2"}, 1},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        test::TempDir dir;
        std::vector<std::string> args = {"--root", dir.path(), "--clock", "virtual"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::ostringstream out, err;
        EXPECT_EQ(RunBatch(args, out, err), c.status) << err.str();
        // A failing status must always come with some explanation on the error stream.
        if (c.status != 0) {
            EXPECT_FALSE(err.str().empty());
        }
    }
}

TEST(Batch, HelpForAnUnknownCommandIsAUsageError) {
    std::ostringstream out, err;
    EXPECT_EQ(RunBatch({"help", "no-such-command"}, out, err), 2);
    EXPECT_NE(err.str().find("unknown command: no-such-command"), std::string::npos);
    EXPECT_EQ(RunBatch({"help", "save-as-fits-file"}, out, err), 0);
    EXPECT_NE(out.str().find("FITS DETAILS"), std::string::npos);
}

TEST(Batch, ProgramOptions) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::size_t rest;
    };
    // rest is where parsing stopped: the index of the first argument that is not a program option.
    // Both "--name value" and "--name=value" forms are accepted. Options after a command word are
    // not read, so "show-settings" first stops at 0. A trailing "--root" with no value fails.
    const Case cases[] = {
        {{"--root", "/r", "--camera", "usb", "--clock=virtual", "open"}, true, 5},
        {{"--camera=sim", "--root=/x"}, true, 2},
        {{"--camera", "webcam"}, false, 0},
        {{"--clock", "fast"}, false, 0},
        {{"--root"}, false, 0},
        {{"show-settings", "--root", "/r"}, true, 0},
    };
    for (const auto& c : cases) {
        ProgramOptions options;
        std::size_t at = 0;
        std::string error;
        EXPECT_EQ(ParseProgramOptions(c.args, at, options, error), c.ok) << c.args.front();
        if (c.ok)
            EXPECT_EQ(at, c.rest) << c.args.front();
        else
            EXPECT_FALSE(error.empty());
    }
    ProgramOptions options;
    std::size_t at = 0;
    std::string error;
    // The first case is parsed again to check that each option landed in its field, not just that
    // parsing succeeded.
    ParseProgramOptions(cases[0].args, at, options, error);
    EXPECT_EQ(options.root, "/r");
    EXPECT_EQ(options.camera, CameraKind::Usb);
    EXPECT_EQ(options.clock, ClockKind::Virtual);
}

class ScriptTest : public ::testing::Test {
  protected:
    // Writes the script to s.txt, empties both streams so that each call's output stands alone,
    // and runs it through --script with the virtual clock.
    int Run(const std::string& script) {
        test::WriteBytes(dir / "s.txt", {script.begin(), script.end()});
        out.str("");
        err.str("");
        return RunBatch({"--root", dir.path(), "--clock", "virtual", "--script", dir / "s.txt"},
                        out, err);
    }
    test::TempDir dir;
    std::ostringstream out, err;
};

TEST_F(ScriptTest, QuotesCommentsAndLineEnds) {
    // A quoted field keeps its blanks and its "#"; a "#" outside quotes starts a comment; CRLF
    // line ends are read as plain ones.
    const std::string script =
        "# a night's capture\r\n"
        "\r\n"
        "save-as-fits-file object=\"M 42 #1\" \"" +
        dir.path() +
        "/with space.fit\"   # the ramp\r\n"
        "show-settings\r\n";
    ASSERT_EQ(Run(script), 0) << err.str();
    EXPECT_TRUE(std::filesystem::exists(dir / "with space.fit"));
    const auto bytes = test::ReadBytes(dir / "with space.fit");
    // 2880 bytes is one FITS header block, so the object card must appear in the first block.
    const std::string header(bytes.begin(), bytes.begin() + 2880);
    // FITS string values begin with a single quote, so the blanks and the "#" must survive quoting
    // through to the card.
    EXPECT_NE(header.find("'M 42 #1"), std::string::npos);
    EXPECT_NE(out.str().find("AutosaveCounter"), std::string::npos);
}

TEST_F(ScriptTest, AFailingLineStopsTheScriptWithItsStatus) {
    // Refused (1): the lines after it do not run.
    EXPECT_EQ(Run("save-as-rgb-fits-file " + dir.path() + "/a.fit\nsave " + dir.path() + "/~b\n"),
              1);
    EXPECT_FALSE(std::filesystem::exists(dir / "~b"));
    // A usage error anywhere (2) is found before anything runs.
    EXPECT_EQ(Run("save " + dir.path() + "/~c\nno-such-command\n"), 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "~c"));
    EXPECT_EQ(Run("flip-image power=3\n"), 2);
}

TEST_F(ScriptTest, ScriptsThatAreNoPlainFileAreRefusedAtOnce) {
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // A pipe, a device, a folder and a missing path are all refused with 2. The error stream is
    // not cleared between these calls, so the message check covers all four.
    EXPECT_EQ(RunBatch({"--root", dir.path(), "--script", dir / "pipe"}, out, err), 2);
    EXPECT_EQ(RunBatch({"--root", dir.path(), "--script", "/dev/zero"}, out, err), 2);
    EXPECT_EQ(RunBatch({"--root", dir.path(), "--script", dir.path()}, out, err), 2);
    EXPECT_EQ(RunBatch({"--root", dir.path(), "--script", dir / "missing"}, out, err), 2);
    EXPECT_NE(err.str().find("not a readable plain file"), std::string::npos);
}

}  // namespace
}  // namespace qdm
