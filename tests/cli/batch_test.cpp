#include "cli/batch.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.h"

namespace qdm {
namespace {

TEST(Batch, UsageErrorsExitWithTwo) {
    std::ostringstream out, err;
    EXPECT_EQ(RunBatch({}, out, err), 2);
    EXPECT_EQ(RunBatch({"no-such-command"}, out, err), 2);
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
    EXPECT_NE(err.str().find("Sorry, you can only save a colour converted file as a RGB FITS file"),
              std::string::npos);
    EXPECT_EQ(err.str().find("unexpected"), std::string::npos);
    // A command that ran but was given a file it never asked for.
    EXPECT_EQ(RunBatch({"--root", dir.path(), "flip-image", dir / "y.fit"}, out, err), 2);
    EXPECT_EQ(RunBatch({"--root", dir.path(), "flip-image", "power=3"}, out, err), 2);
}

}  // namespace
}  // namespace qdm
