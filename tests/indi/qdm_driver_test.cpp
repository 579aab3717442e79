// The driver class in process, driven as a client drives it (the messages indiserver would pass
// on are calls of ISGetProperties, ISNewSwitch, ISNewNumber and ISNewText), on the simulated
// camera: connecting, exposures of each chip at their true sizes, binning, abort, and refused
// values that must answer Alert and change nothing.
//
// libindi writes the driver's XML for indiserver on standard output, which GoogleTest's report
// shares. While the tests run, standard output goes to /dev/null and the report to standard
// error.

// GoogleTest comes first: libindi's headers define a Max() macro that breaks it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fitsio.h>

#include "indi/qdm_driver.h"

namespace qdm {
namespace {

// The chips are the base class's; the checks read their frame buffers.
class TestDriver : public QdmDriver {
  public:
    using INDI::CCD::GuideCCD;
    using INDI::CCD::PrimaryCCD;
};

// The report of the tests, on standard error.
class ReportOnStandardError : public ::testing::EmptyTestEventListener {
    // Prints the same start marker GoogleTest's own printer uses, so the report on standard error
    // still shows which test is running.
    void OnTestStart(const ::testing::TestInfo& test) override {
        std::fprintf(stderr, "[ RUN      ] %s.%s\n", test.test_suite_name(), test.name());
    }
    // Only failed parts are printed; a failure without a source file shows "?" in place of the
    // file name.
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.failed())
            std::fprintf(stderr, "%s:%d: Failure\n%s\n",
                         result.file_name() != nullptr ? result.file_name() : "?",
                         result.line_number(), result.message());
    }
    // The OK and FAILED labels are padded to the same width as the default printer's, so the
    // report columns line up.
    void OnTestEnd(const ::testing::TestInfo& test) override {
        std::fprintf(stderr, "[ %s ] %s.%s\n", test.result()->Passed() ? "      OK" : " FAILED ",
                     test.test_suite_name(), test.name());
    }
    // The tally counts whole tests, not assertions: a test with three failed checks counts once as
    // failed.
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        std::fprintf(stderr, "%d passed, %d failed\n", unit.successful_test_count(),
                     unit.failed_test_count());
    }
};

// Set up only when tests run: listing them (test discovery) still prints on standard output.
class QuietIndiOutput : public ::testing::Environment {
  public:
    // Runs once before the first test. The default printer is taken out of the listener list and
    // deleted before the replacement goes in, so each result is reported once, and on standard
    // error.
    void SetUp() override {
        auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
        delete listeners.Release(listeners.default_result_printer());
        listeners.Append(new ReportOnStandardError);
        // Text still in stdio's buffer would otherwise be written after dup2 and land in
        // /dev/null, so it is flushed to the real output first.
        std::fflush(stdout);
        // If /dev/null cannot be opened, standard output is left as it is and the tests still run,
        // with libindi's XML mixed into it. Only the temporary descriptor carries O_CLOEXEC; the
        // copy dup2 makes on STDOUT_FILENO does not.
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
};
// Registration happens during static initialization; GoogleTest owns and deletes the environment,
// and the pointer is kept only so that the call runs.
const auto* const kQuiet = ::testing::AddGlobalTestEnvironment(new QuietIndiOutput);

// Every test gets a new driver on its own freshly made temporary tree, with "root" as the data
// root and "images" for saved frames.
class DriverTest : public ::testing::Test {
  protected:
    // The tree is named after the process ID, so test processes running side by side do not share
    // it. remove_all first clears whatever an earlier run with the same ID left.
    void SetUp() override {
        base_ = std::filesystem::path(::testing::TempDir()) /
                ("qdm-indi-driver-" + std::to_string(::getpid()));
        std::filesystem::remove_all(base_);
        std::filesystem::create_directories(base_ / "root");
        std::filesystem::create_directories(base_ / "images");
        // INDI keeps the device's configuration under HOME; the program reads its data root.
        ::setenv("HOME", base_.c_str(), 1);
        ::setenv("QDM_R4C_ROOT", (base_ / "root").c_str(), 1);
        // The driver is built only after HOME and QDM_R4C_ROOT point into the tree, so the
        // configuration and data it reads come from there. ISGetProperties with no device name
        // stands for a client's first request for every property, which defines the properties
        // before a test sets them.
        driver_ = std::make_unique<TestDriver>();
        driver_->ISGetProperties(nullptr);
    }
    // The driver is destroyed first and only then the folders it was using are removed.
    void TearDown() override {
        driver_.reset();
        std::filesystem::remove_all(base_);
    }

    // Sends one switch element turned on, as a client message with a single member would. The INDI
    // entry points take non-const char* arrays, hence the const_cast.
    void Switch(const char* property, const char* element) {
        ISState on = ISS_ON;
        char* names[] = {const_cast<char*>(element)};
        driver_->ISNewSwitch(kIndiDeviceName, property, &on, names, 1);
    }
    // Names and values are pushed in the same order, so element i of each array belongs to the
    // same pair. The name pointers point at the caller's strings, which outlive the call.
    void Numbers(const char* property, std::vector<std::pair<const char*, double>> values) {
        std::vector<double> v;
        std::vector<char*> names;
        for (const auto& [name, value] : values) {
            names.push_back(const_cast<char*>(name));
            v.push_back(value);
        }
        driver_->ISNewNumber(kIndiDeviceName, property, v.data(), names.data(),
                             static_cast<int>(v.size()));
    }
    // Works like Numbers but for text properties; the text pointers must stay valid until
    // ISNewText returns.
    void Text(const char* property, std::vector<std::pair<const char*, const char*>> values) {
        std::vector<char*> texts;
        std::vector<char*> names;
        for (const auto& [name, text] : values) {
            names.push_back(const_cast<char*>(name));
            texts.push_back(const_cast<char*>(text));
        }
        driver_->ISNewText(kIndiDeviceName, property, texts.data(), names.data(),
                           static_cast<int>(texts.size()));
    }
    // The state the driver last gave the property, for example IPS_BUSY while an exposure runs.
    IPState State(const char* property) { return driver_->getPropertyState(property); }
    // A missing element gives -1, a value that none of the checked numbers takes, so a misspelt
    // element name fails the comparison instead of dereferencing null.
    double Value(const char* property, const char* element) {
        auto number = driver_->getNumber(property);
        auto* widget = number.findWidgetByName(element);
        return widget != nullptr ? widget->getValue() : -1;
    }
    // Returns true as soon as done() holds, even on the first check. Otherwise it polls every 10
    // ms and returns false once more than `seconds` has passed with done() still false.
    static bool WaitFor(const std::function<bool()>& done, double seconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Simulation on, images saved in the images folder, connected.
    void ConnectSimulated() {
        // Noise and hot pixels are switched off for the simulated camera before simulation is
        // turned on.
        Text("SIM_OPTIONS", {{"OPTIONS", "noise=0,hot-pixels=0"}});
        // Simulation has to be on before CONNECT; WithoutACameraConnectAnswersAlert shows that a
        // connect without it fails.
        Switch("SIMULATION", "ENABLE");
        ASSERT_EQ(State("SIMULATION"), IPS_OK);
        // In local upload mode each image is written as a file in UPLOAD_DIR, which
        // NewestImageSize reads back.
        Switch("UPLOAD_MODE", "UPLOAD_LOCAL");
        // Kept in a named string because Text hands its c_str() pointer to the driver, and that
        // pointer has to outlive the call.
        const std::string images = (base_ / "images").string();
        Text("UPLOAD_SETTINGS", {{"UPLOAD_DIR", images.c_str()}, {"UPLOAD_PREFIX", "IMG_XXX"}});
        Switch("CONNECTION", "CONNECT");
        // An ASSERT inside this void helper ends only the helper, not the calling test, so a
        // failed connect also shows up as later failures in the caller.
        ASSERT_TRUE(driver_->isConnected());
        ASSERT_EQ(State("CONNECTION"), IPS_OK);
    }
    // One exposure of a chip, waited for; the image's size as saved (0 x 0 when none came).
    std::pair<long, long> Expose(const char* property, const char* element, double seconds) {
        // The count before the request lets the check below require exactly one new image from
        // this exposure.
        const int before = driver_->imagesSent();
        Numbers(property, {{element, seconds}});
        // The state is read right after the request and must already be BUSY.
        EXPECT_EQ(State(property), IPS_BUSY) << property;
        // Waits up to WaitFor's 10 s default; the exposures passed in here last 0.1 s.
        EXPECT_TRUE(WaitFor([&] { return State(property) != IPS_BUSY; })) << property;
        EXPECT_EQ(State(property), IPS_OK) << property;
        EXPECT_EQ(driver_->imagesSent(), before + 1) << property;
        // Gives {0, 0} when no file was saved or the file could not be read as a 2-D image.
        return NewestImageSize();
    }
    // Takes the entry whose file name sorts last, reads its axis lengths with CFITSIO and deletes
    // the file, so the next call sees only images saved after it.
    std::pair<long, long> NewestImageSize() {
        std::filesystem::path newest;
        for (const auto& entry : std::filesystem::directory_iterator(base_ / "images"))
            if (newest.empty() || entry.path().filename() > newest.filename())
                newest = entry.path();
        if (newest.empty())
            return {0, 0};
        fitsfile* f = nullptr;
        int status = 0;
        long axes[2] = {0, 0};
        int dims = 0;
        // All the CFITSIO calls report into the same status variable, so the single check at the
        // return covers the open and both reads.
        fits_open_file(&f, newest.c_str(), READONLY, &status);
        fits_get_img_dim(f, &dims, &status);
        fits_get_img_size(f, 2, axes, &status);
        fits_close_file(f, &status);
        // The file is removed even when reading it failed.
        std::filesystem::remove(newest);
        // axes[0] is the first FITS axis, the columns, and axes[1] the rows, in the same (columns,
        // rows) order as the pairs the tests compare against.
        return status == 0 && dims == 2 ? std::pair{axes[0], axes[1]} : std::pair{0L, 0L};
    }

    // The per-process temporary tree that holds "root" and "images", plus the HOME the driver's
    // configuration goes under.
    std::filesystem::path base_;
    std::unique_ptr<TestDriver> driver_;
};

TEST_F(DriverTest, WithoutACameraConnectAnswersAlert) {
    // No simulation and no USB camera configured in the data root.
    Switch("CONNECTION", "CONNECT");
    // With neither simulation nor a configured USB camera, the connect must fail and leave the
    // CONNECTION property in Alert.
    EXPECT_FALSE(driver_->isConnected());
    EXPECT_EQ(State("CONNECTION"), IPS_ALERT);
}

TEST_F(DriverTest, ExposuresOfBothChipsAtEveryBinningTheirTrueSize) {
    ConnectSimulated();
    // The camera has to report the full main chip as kMainColumns by kMainRows at 16 bits before
    // any exposure.
    EXPECT_EQ(Value("CCD_INFO", "CCD_MAX_X"), kMainColumns);
    EXPECT_EQ(Value("CCD_INFO", "CCD_MAX_Y"), kMainRows);
    EXPECT_EQ(Value("CCD_INFO", "CCD_BITSPERPIXEL"), 16);

    // Unbinned, the frame is 1392 by 1040, and the frame buffer holds 2 bytes per 16-bit pixel:
    // 1392 * 1040 * 2 = 2,895,360 bytes.
    EXPECT_EQ(Expose("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", 0.1), (std::pair{1392L, 1040L}));
    EXPECT_EQ(driver_->PrimaryCCD.getFrameBufferSize(), 1392 * 1040 * 2);

    struct Case {
        int bin;
        long columns, rows;
    };
    // Binned sizes are the full size divided by the bin factor and rounded down. For example, at
    // bin 3 the width is 1392 / 3 = 464 and the height is 1040 / 3 = 346.67, which gives 346.
    for (const Case c : {Case{2, 696, 520}, Case{3, 464, 346}, Case{4, 348, 260}}) {
        SCOPED_TRACE(c.bin);
        // Both axes go in one message with the same factor.
        Numbers("CCD_BINNING", {{"HOR_BIN", c.bin}, {"VER_BIN", c.bin}});
        ASSERT_EQ(State("CCD_BINNING"), IPS_OK);
        EXPECT_EQ(Expose("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", 0.1),
                  (std::pair{c.columns, c.rows}));
        // The buffer shrinks with the binning; at bin 2 it is 696 * 520 * 2 = 723,840 bytes.
        EXPECT_EQ(driver_->PrimaryCCD.getFrameBufferSize(), c.columns * c.rows * 2);
    }

    // The guide chip has its own exposure property and its own size, 500 by 290, which gives a
    // 290,000-byte buffer.
    EXPECT_EQ(Expose("GUIDER_EXPOSURE", "GUIDER_EXPOSURE_VALUE", 0.1), (std::pair{500L, 290L}));
    EXPECT_EQ(driver_->GuideCCD.getFrameBufferSize(), 500 * 290 * 2);

    Switch("CONNECTION", "DISCONNECT");
    EXPECT_FALSE(driver_->isConnected());
}

TEST_F(DriverTest, AbortEndsTheExposureWithoutAnImageAndTheNextOneRuns) {
    ConnectSimulated();
    const int before = driver_->imagesSent();
    // Longer than the camera times itself: the driver's own wait, which the abort ends.
    Numbers("CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", 3.0}});
    ASSERT_EQ(State("CCD_EXPOSURE"), IPS_BUSY);
    // Waits 200 ms so that the exposure is under way before the abort is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Switch("CCD_ABORT_EXPOSURE", "ABORT");
    EXPECT_EQ(State("CCD_ABORT_EXPOSURE"), IPS_OK);
    // After the abort, the exposure property goes back to Idle rather than to Alert.
    EXPECT_EQ(State("CCD_EXPOSURE"), IPS_IDLE);
    // Another 300 ms gives a late image time to show up before the checks that no image was sent
    // and no file was saved.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(driver_->imagesSent(), before);
    EXPECT_EQ(NewestImageSize(), (std::pair{0L, 0L}));
    // A later exposure still completes at full size, so the abort left the camera usable.
    EXPECT_EQ(Expose("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", 0.1), (std::pair{1392L, 1040L}));
}

TEST_F(DriverTest, RefusedValuesAnswerAlertAndChangeNothing) {
    ConnectSimulated();
    // Bin 2 is set up as the value that every refused request has to leave in place.
    Numbers("CCD_BINNING", {{"HOR_BIN", 2}, {"VER_BIN", 2}});
    ASSERT_EQ(State("CCD_BINNING"), IPS_OK);
    // Each pair is one the driver must refuse: 5 by 5, 0 by 0, and the unequal 1 by 3.
    for (const auto& [hor, ver] : {std::pair{5, 5}, std::pair{0, 0}, std::pair{1, 3}}) {
        SCOPED_TRACE(std::to_string(hor) + "x" + std::to_string(ver));
        Numbers("CCD_BINNING", {{"HOR_BIN", hor}, {"VER_BIN", ver}});
        EXPECT_EQ(State("CCD_BINNING"), IPS_ALERT);
        // The property's values and the chip's own binning must both stay at 2.
        EXPECT_EQ(Value("CCD_BINNING", "HOR_BIN"), 2);
        EXPECT_EQ(Value("CCD_BINNING", "VER_BIN"), 2);
        EXPECT_EQ(driver_->PrimaryCCD.getBinX(), 2);
    }
    // The next exposure comes out at 696 by 520, which confirms the chip is still binning by 2.
    EXPECT_EQ(Expose("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", 0.1), (std::pair{696L, 520L}));

    Numbers("FILTER_SLOT", {{"FILTER_SLOT_VALUE", 2}});
    // A filter move can report BUSY before it finishes, so the test waits for it to settle before
    // checking OK.
    ASSERT_TRUE(WaitFor([&] { return State("FILTER_SLOT") != IPS_BUSY; }));
    ASSERT_EQ(State("FILTER_SLOT"), IPS_OK);
    // Slots 9, 0 and -1 are each refused, and both the property and the equipment record's
    // filterPosition must stay at slot 2.
    for (const double slot : {9.0, 0.0, -1.0}) {
        SCOPED_TRACE(slot);
        Numbers("FILTER_SLOT", {{"FILTER_SLOT_VALUE", slot}});
        EXPECT_EQ(State("FILTER_SLOT"), IPS_ALERT);
        EXPECT_EQ(Value("FILTER_SLOT", "FILTER_SLOT_VALUE"), 2);
        EXPECT_EQ(driver_->session().equipment()->Record().filterPosition, 2);
    }
}

}  // namespace
}  // namespace qdm
