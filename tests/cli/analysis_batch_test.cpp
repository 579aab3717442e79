// The measuring windows run from the batch tool: their fields printed, their drawings saved.

#include <fitsio.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <sstream>
#include <vector>

#include "cli/batch.h"
#include "support/test_support.h"

namespace qdm {
namespace {

constexpr long kWidth = 1392;
constexpr long kHeight = 1040;

// A full frame written by CFITSIO: black, with `value` at (x, y) and at the mirrored row too, so
// that the picture reads the same whichever way up the rows are stored.
void WriteFrame(const std::string& path, const std::vector<std::vector<long>>& points) {
    std::vector<uint16_t> samples(static_cast<std::size_t>(kWidth * kHeight), 0);
    for (const auto& p : points) {
        samples[static_cast<std::size_t>(p[1] * kWidth + p[0])] = static_cast<uint16_t>(p[2]);
        samples[static_cast<std::size_t>((kHeight - 1 - p[1]) * kWidth + p[0])] =
            static_cast<uint16_t>(p[2]);
    }
    fitsfile* f = nullptr;
    int status = 0;
    long axes[2] = {kWidth, kHeight};
    fits_create_file(&f, ("!" + path).c_str(), &status);
    fits_create_img(f, USHORT_IMG, 2, axes, &status);
    fits_write_img(f, TUSHORT, 1, kWidth * kHeight, samples.data(), &status);
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0);
}

TEST(AnalysisBatch, PhotometryPrintsTheFieldsOfItsWindow) {
    test::TempDir dir;
    WriteFrame(dir / "two.fit", {{300, 200, 400}, {500, 600, 100}});
    std::ostringstream out, err;
    ASSERT_EQ(RunBatch({"--root", dir.path(), "--clock", "virtual", "open", dir / "two.fit", "--",
                        "photometry-of-image", "diameter-of-mask=single-pixel",
                        "pick-object=300,200", "pick-comparison=500,600", "finished=1", "--",
                        "photometry-of-image", "pick-object=0,0"},
                       out, err),
              2);
    const std::string printed = out.str();
    EXPECT_NE(printed.find("PHOTOMETRY\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("  object-value =     400\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("  comparison-x = 500\n"), std::string::npos);
    EXPECT_NE(printed.find("  magnitude-difference = -1.51\n"), std::string::npos);
    // The second run refuses a mask that would reach off the image, as a click there would be.
    EXPECT_NE(err.str().find("Sorry, outside Image area - try again"), std::string::npos)
        << err.str();
}

TEST(AnalysisBatch, PixelValuesPrintLumWithItsWidth) {
    test::TempDir dir;
    WriteFrame(dir / "one.fit", {{40, 30, 65535}});
    std::ostringstream out, err;
    ASSERT_EQ(RunBatch({"--root", dir.path(), "open", dir / "one.fit", "--", "show-values",
                        "point-at=40,30"},
                       out, err),
              0)
        << err.str();
    EXPECT_NE(out.str().find("  r = 0\n  g = 0\n  b = 0\n  lum =  65535\n"), std::string::npos)
        << out.str();
}

TEST(AnalysisBatch, RowProfileSavedAsTextAndAsAPicture) {
    test::TempDir dir;
    // Full scale at columns 600 and 601 of row 100: only the even one is plotted, at x = 305.
    WriteFrame(dir / "row.fit", {{600, 100, 65535}, {601, 100, 65535}});
    std::ostringstream out, err;
    ASSERT_EQ(
        RunBatch({"--root", dir.path(), "open", dir / "row.fit", "--", "save-plot", "row-profile",
                  "100", dir / "row.txt", "--", "save-plot", "row-profile", "100", dir / "row.png",
                  "--", "save-plot", "row-profile", "1040", dir / "no.png"},
                 out, err),
        1);
    const auto text = test::ReadBytes(dir / "row.txt");
    const std::string lines(text.begin(), text.end());
    EXPECT_EQ(lines.substr(0, 64),
              "rect 2 2 668 200 #ffffff filled\nline 4 198 5 198 #808080\nline 5 ");
    EXPECT_NE(lines.find("line 304 198 305 28 #808080\nline 305 28 306 198 #808080\n"),
              std::string::npos);

    const QImage picture(QString::fromStdString(dir / "row.png"));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(701, 200));
    EXPECT_EQ(picture.pixelColor(2, 2), QColor(0, 0, 0));            // the panel's outline
    EXPECT_EQ(picture.pixelColor(100, 100), QColor(255, 255, 255));  // inside the panel
    EXPECT_EQ(picture.pixelColor(100, 198), QColor(128, 128, 128));  // the trace on the floor
    EXPECT_EQ(picture.pixelColor(305, 28), QColor(128, 128, 128));   // the peak
    EXPECT_EQ(picture.pixelColor(305, 27), QColor(255, 255, 255));
}

}  // namespace
}  // namespace qdm
