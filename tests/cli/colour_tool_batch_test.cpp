// The colour tools from the batch tool: their fields by name, and the refusal of a raw image.

#include <gtest/gtest.h>

#include <sstream>

#include "cli/batch.h"
#include "support/test_support.h"

namespace qdm {
namespace {

TEST(ColourToolBatch, FieldsAreListedAndARawImageIsRefused) {
    std::ostringstream out, err;
    ASSERT_EQ(RunBatch({"help", "set-colour-balance"}, out, err), 0);
    for (const char* field : {"red-start", "green-min", "blue-max", "saturation-factor"})
        EXPECT_NE(out.str().find(field), std::string::npos) << field;
    ASSERT_EQ(RunBatch({"help", "adjust-chromatism"}, out, err), 0);
    EXPECT_NE(out.str().find("blue-up-down"), std::string::npos);

    test::TempDir dir;
    for (const char* command :
         {"set-colour-balance", "adjust-chromatism", "colour-overload-smoothing",
          "low-pass-colour-filter", "balance-colour-histogram"}) {
        std::ostringstream said;
        EXPECT_EQ(RunBatch({"--root", dir.path(), command}, said, said), 1) << command;
        EXPECT_NE(said.str().find("Image Not Colour Converted"), std::string::npos) << command;
    }
}

}  // namespace
}  // namespace qdm
