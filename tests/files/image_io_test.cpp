/*
 * Exercises the image file paths from end to end through AppState. It covers FITS and native
 * writes, the single open path that reads a file back or refuses it, autosaves with their wrapping
 * counter and exposure-midpoint stamp, the Save-As dialogs and the commands that drive them, and
 * the batch tool. The ImageIoTest fixture owns a temporary data root, a host that records dialog
 * requests, a virtual clock and the command table. Fill puts a known ramp into the frame store,
 * and Image and Plane copy it out, so a later load can be compared sample by sample. Most tests
 * save one image, replace it with another of the opposite shape, then open or refuse the file and
 * check what changed.
 */
#include "files/image_io.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "commands/command_table.h"
#include "commands/rebuild_display.h"
#include "core/messages.h"
#include "files/fits.h"
#include "files/native_raw.h"
#include "support/test_support.h"

namespace qdm {
namespace {

using test::ReadBytes;

// A full frame is 1392 by 1040 samples; at two bytes each, one plane is 2,895,360 bytes, the base
// of most file lengths below.
constexpr std::size_t kFullSamples = 1392 * 1040;
// A binned frame is half each way, 696 by 520; one plane is 723,840 bytes.
constexpr std::size_t kBinnedSamples = 696 * 520;

// A script host that also keeps the file dialogs it was asked to run.
class RecordingHost : public ScriptHost {
  public:
    // Records the request before forwarding it, so tests can check the filter, extension, initial
    // name and flags of every dialog while the base class still supplies the queued answer.
    std::optional<FileDialogAnswer> AskFileName(const FileDialogRequest& request) override {
        requests.push_back(request);
        return ScriptHost::AskFileName(request);
    }
    std::vector<FileDialogRequest> requests;
};

// The texts of the messages these tests expect, as the catalogue gives them.
std::string Message(int code) {
    switch (code) {
        case 11:
            return "Failed to Open KD File";
        case 12:
            return "You didn't choose a valid KD or suitable FITs File";
        case 13:
            return "Unable to load FITS file";
        case 14:
            return "Unable to load FITS file, File was not saved by this program";
        case 24:
            return "Unable to save INI file, please check disk space";
        case 29:
            return "Unable to create file, check disk space";
        case 40:
            return "Sorry, you must first load an autosaved file to start the sequence, or there "
                   "are no more files";
        case 72:
            return "Sorry, you can only save a colour converted file as a RGB FITS file";
    }
    // An unknown code records a test failure and returns an empty string, so a mistyped code shows
    // up instead of quietly matching nothing.
    ADD_FAILURE() << "no text for message " << code;
    return {};
}

class ImageIoTest : public ::testing::Test {
  protected:
    // Sets the mode fields before SetGeometry so the geometry matches the requested shape, then
    // writes n samples into each buffer. The image gets i*13+salt and plane p gets i*(p+2)+salt,
    // truncated to 16 bits; for example, sample 2 with salt 5 is 31 in the image and 9 in plane 0.
    // Colour planes are filled even for a mono image, and different salts make two images differ
    // at every sample.
    void Fill(bool binned, bool colour, unsigned salt = 0) {
        auto& fr = state.frames;
        fr.BinnedMode = binned ? 1 : 0;
        fr.FrameMode = binned ? 2 : 1;
        fr.ModeCharacter = binned ? '2' : '1';
        fr.ColourImage = colour ? 1 : 0;
        SetGeometry(fr);
        const std::size_t n = binned ? kBinnedSamples : kFullSamples;
        for (std::size_t i = 0; i < n; ++i) {
            fr.ImageFrame()[i] = static_cast<uint16_t>(i * 13 + salt);
            for (std::size_t p = 0; p < 3; ++p)
                fr.ColourPlanes()[p][i] = static_cast<uint16_t>(i * (p + 2) + salt);
        }
    }
    std::vector<uint16_t> Image() const {
        // The length comes from the current geometry, so after a load it follows the loaded shape,
        // not the shape filled before.
        const std::size_t n = static_cast<std::size_t>(state.frames.Geometry.PixelCount);
        return {state.frames.ImageFrame(), state.frames.ImageFrame() + n};
    }
    std::vector<uint16_t> Plane(std::size_t p) const {
        const std::size_t n = static_cast<std::size_t>(state.frames.Geometry.PixelCount);
        return {state.frames.ColourPlanes()[p], state.frames.ColourPlanes()[p] + n};
    }
    // Writes the current frames and FITS details with the frame store's own frame mode, which a
    // test may change before calling.
    int WriteFitsFile(const std::string& path) {
        return WriteFits(host, path, state.frames, state.fits, false, false,
                         state.frames.FrameMode);
    }
    // A missing command or handler records a failure and yields Failed instead of calling through
    // a null pointer.
    CommandResult Run(const char* name) {
        const Command* c = table.FindByName(name);
        EXPECT_NE(c, nullptr) << name;
        EXPECT_TRUE(c != nullptr && c->handler) << name;
        return c != nullptr && c->handler ? c->handler(state) : CommandResult::Failed;
    }
    std::string AutosaveFile(unsigned n) const {
        // Maps the drive path of autosave number n into the temporary data root, where autosaves
        // land while AutoSaveDir is left as it is.
        return state.root.Map("c:\\AUTOSAVE\\IMG" + std::to_string(n) + ".FIT");
    }

    // Declaration order matters: dir, host and clock are constructed before state, which is built
    // from them and from the root path.
    test::TempDir dir;
    RecordingHost host;
    VirtualClock clock;
    AppState state{host, clock, DataRoot(dir.path())};
    CommandTable table = CommandTable::Build();
};

// Every file the program writes and can read comes back through the one load path, with its
// geometry, colour flag and details; the display is rebuilt and the caption names the file.
TEST_F(ImageIoTest, RoundTripsThroughTheLoader) {
    struct Case {
        const char* name;
        bool binned;
        bool colour;
        int frameMode;
        bool fits;
        long long length;
    };
    // FITS files have a 5,760-byte header and are padded to whole 2,880-byte records, so full mono
    // is 2,895,360 + 5,760 = 2,901,120, rounded up to 2,903,040. Native files are the planes plus
    // a 10-byte trailer, for example 2,895,360 + 10 = 2,895,370. A four-plane binned FITS (4 x
    // 723,840 bytes of data) ends up the same length as a full mono one.
    const Case cases[] = {
        {"FITS full", false, false, 1, true, 2'903'040},
        {"FITS binned", true, false, 2, true, 731'520},
        {"FITS sub-frame", true, false, 5, true, 731'520},
        {"FITS four-plane full", false, true, 1, true, 11'589'120},
        {"FITS four-plane binned", true, true, 2, true, 2'903'040},
        {"native full", false, false, 1, false, 2'895'370},
        {"native binned", true, false, 2, false, 723'850},
        {"native full colour", false, true, 1, false, 11'581'450},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(c.binned, c.colour, 5);
        // Frame mode 5 can only come back from the FITS header, so the frame mode is checked after
        // loading only for FITS cases.
        state.frames.FrameMode = c.frameMode;
        state.fits.Object = "Saturn";
        // A leading tilde gives the native file its name; the FITS case uses the plain name.
        const std::string path = dir / (std::string(c.fits ? "" : "~") + "image.fit");
        ASSERT_EQ(c.fits ? WriteFitsFile(path) : SaveNative(state, path), 0);
        ASSERT_EQ(std::filesystem::file_size(path), static_cast<std::uintmax_t>(c.length));
        // Copies are taken before the image is replaced; for colour cases only the red plane is
        // compared after the load.
        const auto image = Image();
        const auto red = Plane(0);

        // Something else is current when the file is opened.
        Fill(!c.binned, !c.colour, 9);
        // The details differ too, so the checks below show that the load replaced or cleared them.
        state.fits.Object = "other";
        state.fits.TimeObs = "01:02:03";
        host.ClearRecord();
        ASSERT_EQ(OpenImageFile(state, path), 0);
        EXPECT_TRUE(host.messages().empty());
        EXPECT_EQ(state.frames.BinnedMode, c.binned ? 1 : 0);
        EXPECT_EQ(state.frames.Geometry.Width, c.binned ? 696 : 1392);
        EXPECT_EQ(state.frames.ColourImage, c.colour ? 1 : 0);
        EXPECT_EQ(Image(), image);
        if (c.colour) {
            EXPECT_EQ(Plane(0), red);
        }
        if (c.fits) {
            EXPECT_EQ(state.frames.FrameMode, c.frameMode);
        }
        // FITS details come from the header, or are reset for a native file.
        EXPECT_EQ(state.fits.Object, c.fits ? "Saturn" : "");
        // The stale TIME-OBS set above must survive neither kind of load.
        EXPECT_EQ(state.fits.TimeObs, "");
        EXPECT_EQ(state.frames.CurrentImageName, path);
        // There is exactly one bitmap install per successful open, because the record was cleared
        // just before it.
        EXPECT_EQ(host.installedBitmaps().size(), 1u);
        EXPECT_NE(host.caption().find(path), std::string::npos);
    }
}

// Lengths that are no image file of the program's, files it cannot open and files that fail
// the FITS checks are refused with their message and change nothing.
TEST_F(ImageIoTest, RefusalsLeaveTheImageAsItWas) {
    Fill(true, false, 1);
    const std::string fits = dir / "good.fit";
    ASSERT_EQ(WriteFitsFile(fits), 0);
    auto notOurs = ReadBytes(fits);
    // Header cards are 80 bytes, so index 80+28 lies in the second card. Blanking that one byte
    // keeps the binned FITS length but gives a header that fails the program's own checks.
    notOurs[80 + 28] = ' ';  // BITPIX 6

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;  // no file at all when empty and `missing`
        bool missing;
        int message;
    };
    // A missing file gives message 11, and a length that matches no known layout gives message 12.
    // A length that matches a FITS layout but whose header fails the checks gives message 14.
    const Case cases[] = {
        {"no such file", {}, true, 11},
        {"empty file", {}, false, 12},
        {"one byte more than a FITS file", std::vector<unsigned char>(732'001), false, 12},
        {"RGB FITS length", std::vector<unsigned char>(8'691'840), false, 12},
        {"8-bit FITS length", std::vector<unsigned char>(1'455'040), false, 12},
        {"FITS length, foreign header", notOurs, false, 14},
        {"FITS length, all zero", std::vector<unsigned char>(2'903'520), false, 14},
    };
    // The current image is full and colour, with a history entry and an autosave cursor, so any
    // partial load would show in one of the fields checked after each refusal.
    Fill(false, true, 3);
    state.frames.FrameMode = 1;
    state.fits.Object = "current";
    AddHistory(state.frames, "Gaussian");
    state.files.AutosaveCursor = 7;
    const auto image = Image();
    const auto blue = Plane(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "img42.fit";
        // The file is removed first so the missing case really has no file and no case inherits
        // the previous case's bytes.
        std::filesystem::remove(path);
        if (!c.missing)
            test::WriteBytes(path, c.bytes);
        host.ClearRecord();
        // A refusal returns 1, against 0 for a good load.
        EXPECT_EQ(OpenImageFile(state, path), 1);
        EXPECT_EQ(host.messages(), std::vector<std::string>{Message(c.message)});
        EXPECT_EQ(state.frames.BinnedMode, 0);
        EXPECT_EQ(state.frames.Geometry.Width, 1392);
        EXPECT_EQ(state.frames.ColourImage, 1);
        EXPECT_EQ(Image(), image);
        EXPECT_EQ(Plane(1), blue);
        EXPECT_EQ(state.fits.Object, "current");
        EXPECT_EQ(HistoryCount(state.frames), 1);
        EXPECT_EQ(state.files.AutosaveCursor, 7);
    }
}

// Open during merging first copies the base image into WorkFrame (and its colour planes into
// ColourWorkPlanes) and then loads the second image; a good load must leave that copy alone.
TEST_F(ImageIoTest, LoadKeepsTheImageCopiedIntoTheScratchBuffers) {
    struct Case {
        const char* name;
        bool binned;
        bool colour;
        bool fits;
    };
    const Case cases[] = {
        {"FITS full", false, false, true},          {"FITS four-plane binned", true, true, true},
        {"native binned", true, false, false},      {"native full", false, false, false},
        {"native full colour", false, true, false}, {"native binned colour", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(c.binned, c.colour, 21);
        // Binned colour files are saved in sub-frame mode 5; the other shapes keep the frame mode
        // Fill set.
        state.frames.FrameMode = c.binned && c.colour ? 5 : state.frames.FrameMode;
        const std::string path = dir / (c.fits ? "second.fit" : "~second");
        ASSERT_EQ(c.fits ? WriteFitsFile(path) : SaveNative(state, path), 0);

        // The base image: full, colour, other samples; copied as merging does before the Open.
        Fill(false, true, 77);
        auto& fr = state.frames;
        // Byte counts are samples times two for uint16_t; a full-size copy covers the largest
        // image either file can load.
        std::memcpy(fr.WorkFrame(), fr.ImageFrame(), kFullSamples * 2);
        for (std::size_t p = 0; p < 3; ++p)
            std::memcpy(fr.ColourWorkPlanes()[p], fr.ColourPlanes()[p], kFullSamples * 2);
        const auto base = Image();
        const std::vector<std::vector<uint16_t>> basePlanes = {Plane(0), Plane(1), Plane(2)};

        ASSERT_EQ(OpenImageFile(state, path), 0);
        // Only the scratch copies are compared, because the image frame itself now holds the
        // second file.
        EXPECT_TRUE(std::equal(base.begin(), base.end(), fr.WorkFrame()));
        for (std::size_t p = 0; p < 3; ++p)
            EXPECT_TRUE(
                std::equal(basePlanes[p].begin(), basePlanes[p].end(), fr.ColourWorkPlanes()[p]))
                << "plane " << p;
    }
}

// A counter of 65529 writes IMG65530 and then wraps to 1. A counter of 11 gives IMG12 and IMG13,
// and opening a copy named img12.fit sets the cursor to 12, so load-next reads IMG13 from the
// autosave folder.
TEST_F(ImageIoTest, AutosaveNumbersAndLoadNext) {
    state.settings.AutosaveCounter = 65529;
    Fill(false, false, 1);
    ASSERT_EQ(Autosave(state), 0);
    EXPECT_EQ(state.settings.AutosaveCounter, 65530);
    EXPECT_EQ(std::filesystem::file_size(AutosaveFile(65530)), 2'903'040u);
    ASSERT_EQ(Autosave(state), 0);
    EXPECT_EQ(state.settings.AutosaveCounter, 1);
    EXPECT_TRUE(std::filesystem::exists(AutosaveFile(1)));
    // The counter persists: the settings file starts with it, little-endian.
    const auto settings = ReadBytes(state.SettingsFile());
    ASSERT_GE(settings.size(), 2u);
    // Low byte first: byte 0 plus byte 1 shifted left by 8 must equal the wrapped value 1.
    EXPECT_EQ(settings[0] | settings[1] << 8, 1);

    // Autosaves 12 and 13 with different images; opening img12 starts the sequence.
    Fill(false, false, 12);
    const auto twelve = Image();
    state.settings.AutosaveCounter = 11;
    ASSERT_EQ(Autosave(state), 0);
    Fill(true, false, 13);
    const auto thirteen = Image();
    ASSERT_EQ(Autosave(state), 0);
    // The copy lies outside the autosave folder: the cursor is taken from the number in the file
    // name, while the next file is read from the autosave folder.
    std::filesystem::copy_file(AutosaveFile(12), dir / "img12.fit");

    host.ClearRecord();
    ASSERT_EQ(OpenImageFile(state, dir / "img12.fit"), 0);
    EXPECT_EQ(state.files.AutosaveCursor, 12);
    EXPECT_EQ(Image(), twelve);
    EXPECT_EQ(Run("load-next-autosaved-file"), CommandResult::Done);
    EXPECT_EQ(state.files.AutosaveCursor, 13);
    EXPECT_EQ(state.frames.BinnedMode, 1);
    EXPECT_EQ(Image(), thirteen);
    EXPECT_TRUE(host.messages().empty());
    // The counter is at 13: no further file.
    EXPECT_EQ(Run("load-next-autosaved-file"), CommandResult::Failed);
    EXPECT_EQ(host.messages(), std::vector<std::string>{Message(40)});
    EXPECT_EQ(state.files.AutosaveCursor, 13);
    // A cursor of zero, as before any autosave is opened, is refused with the same message.
    state.files.AutosaveCursor = 0;
    host.ClearRecord();
    EXPECT_EQ(Run("load-next-autosaved-file"), CommandResult::Failed);
    EXPECT_EQ(host.messages(), std::vector<std::string>{Message(40)});
}

// The autosave directory is made with its parents, under the data root for a stored path.
TEST_F(ImageIoTest, AutosaveMakesItsDirectory) {
    // The drive letter becomes a top-level folder under the root and each backslash becomes a
    // level, all created if missing. The 731,520 bytes are a binned FITS file.
    state.settings.AutoSaveDir = "d:\\astro\\2024\\saves";
    Fill(true, false);
    ASSERT_EQ(Autosave(state), 0);
    EXPECT_EQ(std::filesystem::file_size(dir / "d/astro/2024/saves/IMG1.FIT"), 731'520u);
}

// A stored folder that climbs out of its drive with ".." (a settings file written elsewhere) is
// refused with a message: nothing is made or written outside ROOT/c.
TEST_F(ImageIoTest, AutosaveRefusesAFolderThatLeavesTheDataRoot) {
    Fill(false, false);
    // These are three spellings of climbing out: after the drive root, after a normal folder, and
    // with no separator after the colon.
    for (const char* folder : {"c:\\..\\escaped", "C:/night/../../escaped", "c:..\\escaped"}) {
        SCOPED_TRACE(folder);
        state.settings.AutoSaveDir = folder;
        state.settings.AutosaveCounter = 4;
        host.ClearRecord();
        EXPECT_EQ(Run("quick-save-as-fits"), CommandResult::Failed);
        ASSERT_FALSE(host.messages().empty());
        EXPECT_EQ(host.messages()[0], std::string("Sorry, the folder \"") + folder +
                                          "\" would lead out of the data root: a folder on a "
                                          "drive cannot use \"..\".");
        // The counter does not move, so the refused save uses up no number.
        EXPECT_EQ(state.settings.AutosaveCounter, 4);
        EXPECT_FALSE(std::filesystem::exists(dir / "escaped"));
        EXPECT_FALSE(std::filesystem::exists(dir / "c/night"));
    }
}

// The stamp is the middle of the exposure in UT; the computer's clock keeps local time.
TEST_F(ImageIoTest, AutosaveStampsTheMiddleOfTheExposureInUt) {
    // Builds a time_t from local wall-clock fields and lets mktime decide daylight saving, so the
    // cases hold in whatever zone the test runs in.
    auto wallClock = [](int year, int month, int day, int hour, int minute, int second) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_isdst = -1;
        return std::mktime(&t);
    };
    struct Case {
        const char* name;
        std::time_t start, end;
        int16_t offset;
        const char* date;
        const char* time;
    };
    // The midpoint is start plus half the length in whole seconds, so a 5-second exposure gives +2
    // s. With offset -5, a 10-minute exposure from 03:00 has its middle at 03:05 local, which is
    // 22:05 UT on the previous day, so the date changes as well.
    const Case cases[] = {
        {"over midnight", wallClock(2024, 12, 31, 23, 59, 50), wallClock(2025, 1, 1, 0, 0, 10), 0,
         "2025-01-01", "00:00:00"},
        {"odd length truncated", wallClock(2009, 6, 1, 10, 0, 0), wallClock(2009, 6, 1, 10, 0, 5),
         0, "2009-06-01", "10:00:02"},
        {"clock five hours ahead of UT", wallClock(2024, 3, 1, 3, 0, 0),
         wallClock(2024, 3, 1, 3, 10, 0), -5, "2024-02-29", "22:05:00"},
    };
    Fill(false, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.files.ExposureStartTime = c.start;
        state.files.ExposureEndTime = c.end;
        state.fits.UtOffsetHours = c.offset;
        ASSERT_EQ(Autosave(state), 0);
        EXPECT_EQ(state.fits.DateObs, c.date);
        EXPECT_EQ(state.fits.TimeObs, c.time);
        // Autosave also replaces the stored start time with that midpoint.
        EXPECT_EQ(state.files.ExposureStartTime, c.start + (c.end - c.start) / 2);
        // Cards are 80 bytes each, with DATE-OBS as card 10 and TIME-OBS as card 11, so the file
        // must be longer than 12 cards.
        const auto file = ReadBytes(AutosaveFile(state.settings.AutosaveCounter));
        ASSERT_GT(file.size(), 12u * 80);
        EXPECT_EQ(std::string(file.begin() + 10 * 80, file.begin() + 10 * 80 + 22),
                  std::string("DATE-OBS= '") + c.date + "'");
        EXPECT_EQ(std::string(file.begin() + 11 * 80, file.begin() + 11 * 80 + 20),
                  std::string("TIME-OBS= '") + c.time + "'");
    }
}

// A 100,000-byte file size limit, far below the 2,903,040-byte frame, makes the save fail;
// counter, times and the existing IMG5 are left untouched. The second part lets the FITS write
// succeed but puts a directory at the settings path, so only message 24 is shown.
TEST_F(ImageIoTest, QuickSaveFailures) {
    Fill(false, false);
    state.settings.AutosaveCounter = 4;
    state.files.ExposureStartTime = 1'700'000'000;
    state.files.ExposureEndTime = 1'700'000'600;
    state.fits.TimeObs = "01:02:03";
    state.fits.DateObs = "2023-11-14";
    // A counter of 4 makes the next autosave IMG5, so that is the file that must survive the
    // failed write.
    MakeDirectories(ParentOf(AutosaveFile(5)));
    const test::KeptFileCheck kept(AutosaveFile(5));
    {
        test::FileSizeLimit limit(100'000);
        EXPECT_EQ(Run("quick-save-as-fits"), CommandResult::Failed);
    }
    EXPECT_EQ(host.messages(), std::vector<std::string>{Message(29)});
    // Everything as it was, so the retry is numbered and stamped as this attempt would have been.
    EXPECT_EQ(state.settings.AutosaveCounter, 4);
    EXPECT_EQ(state.files.ExposureStartTime, 1'700'000'000);
    EXPECT_EQ(state.fits.TimeObs, "01:02:03");
    EXPECT_EQ(state.fits.DateObs, "2023-11-14");
    kept.Verify();

    // The FITS file is written but the settings file cannot be: the counter is not kept, which
    // the user is told.
    std::filesystem::create_directories(state.SettingsFile());
    host.ClearRecord();
    EXPECT_EQ(Run("quick-save-as-fits"), CommandResult::Failed);
    EXPECT_EQ(host.messages(), std::vector<std::string>{Message(24)});
    EXPECT_TRUE(std::filesystem::exists(AutosaveFile(5)));
}

// The save path: the Save-As request of each kind, the caption, the file type and directory
// remembered, and what is written.
TEST_F(ImageIoTest, SaveImageOfEveryKind) {
    struct Case {
        SaveKind kind;
        const char* file;
        const char* filter;
        const char* extension;
        const char* initial;
        int fileType;
        std::uintmax_t length;
    };
    // The TIFF length is a 346-byte head, three bytes per pixel (1,447,680 x 3 = 4,343,040) and 6
    // trailing bytes. RGB FITS is three full planes plus the header, 8,686,080 + 5,760 =
    // 8,691,840, already a multiple of 2,880. A native save of a colour image holds four planes, a
    // flat only one.
    const Case cases[] = {
        {SaveKind::Fits, "Moon.Fit", "FITS file (*.FIT)|*.FIT|All Files(*.*)|*.*|", "FIT", "*.FIT",
         2, 11'589'120},
        {SaveKind::RgbFits, "Moon RGB.FIT", "FITS file (*.FIT)|*.FIT|All Files(*.*)|*.*|", "FIT",
         "*.FIT", 2, 8'691'840},
        {SaveKind::Tiff, "MOON.TIF", "Tiff file (*.TIF)|*.TIF|All Files(*.*)|*.*|", "TIF", "*.TIF",
         3, 346 + 4'343'040 + 6},
        {SaveKind::Native, "~Moon", "Vantorix (~*.)|~*.*|FITS files|*.FIT|All Files(*.*)|*.*|", "",
         "", 1, 11'581'450},
        {SaveKind::Native, "moon.raw", "Vantorix (~*.)|~*.*|FITS files|*.FIT|All Files(*.*)|*.*|",
         "", "", 3, 11'581'450},
        {SaveKind::Flat, "~Flat", "Vantorix (~*.)|~*.*|FITS files|*.FIT|All Files(*.*)|*.*|", "",
         "", 1, 2'895'370},
    };
    std::filesystem::create_directories(dir / "out");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Fill(false, true);
        // Each case starts from file type 3, which shows up as the dialog's filter index. The save
        // then stores the type of the chosen name: 1 for a tilde name and 3 for moon.raw.
        state.files.LastFileType = 3;
        host.requests.clear();
        host.ClearRecord();
        const std::string path = dir / ("out/" + std::string(c.file));
        host.QueueFile(path);
        ASSERT_EQ(SaveImage(state, c.kind), 0);
        ASSERT_EQ(host.requests.size(), 1u);
        const auto& r = host.requests[0];
        EXPECT_EQ(r.kind, FileDialogKind::Save);
        EXPECT_EQ(r.filter, c.filter);
        EXPECT_EQ(r.defaultExtension, c.extension);
        EXPECT_EQ(r.initialName, c.initial);
        EXPECT_EQ(r.filterIndex, 3);
        EXPECT_TRUE(r.overwritePrompt);
        // The remembered name and the caption both use the chosen path in lower case.
        std::string lower = c.file;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(state.frames.CurrentImageName, lower);
        EXPECT_EQ(host.caption(), "QDM_R4C_USB - " + lower);
        EXPECT_EQ(state.files.LastFileType, c.fileType);
        EXPECT_EQ(state.files.LastDirectory, dir / "out");
        EXPECT_EQ(std::filesystem::file_size(path), c.length);
        EXPECT_TRUE(host.messages().empty());
    }
}

// A 10,000-byte limit makes both the FITS and the TIFF writes fail, and the three-byte file at the
// target must be left as it was. With no file queued, the dialog gives no answer and SaveImage
// returns 2.
TEST_F(ImageIoTest, FailedSaveShowsMessage29AndKeepsTheOldFile) {
    Fill(false, false);
    for (const SaveKind kind : {SaveKind::Fits, SaveKind::Tiff}) {
        const std::string path = dir / "kept.fit";
        test::WriteBytes(path, {1, 2, 3});
        const test::KeptFileCheck kept(path);
        host.ClearRecord();
        host.QueueFile(path);
        int result = 0;
        {
            test::FileSizeLimit limit(10'000);
            result = SaveImage(state, kind);
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(host.messages(), std::vector<std::string>{Message(29)});
        kept.Verify();
    }
    // Cancelled: nothing asked of the disk, nothing shown.
    host.ClearRecord();
    EXPECT_EQ(SaveImage(state, SaveKind::Fits), 2);
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(ImageIoTest, SaveAsFitsCommandsRunTheDetailsDialog) {
    Fill(false, false);
    const std::string path = dir / "m42.fit";
    // Set to 1 before the command to show that a plain FITS save clears it.
    state.fits.EightBitFits = 1;
    state.fits.DateObs = "";
    clock.SetCalendar(1'700'000'000);  // 2023-11-14 or -15, as the computer's zone has it
    host.QueueDialog({{"object", "M42"}, {"exposure-secs", "45"}});
    host.QueueFile(path);
    EXPECT_EQ(Run("save-as-fits-file"), CommandResult::Done);
    EXPECT_EQ(state.fits.EightBitFits, 0);
    EXPECT_EQ(state.fits.Object, "M42");
    EXPECT_EQ(state.fits.DateObs.substr(0, 8), "2023-11-");
    // The result is a 16-bit full frame of 2,903,040 bytes, even though EightBitFits was set
    // before the command.
    EXPECT_EQ(std::filesystem::file_size(path), 2'903'040u);

    // Abort: no file asked for, nothing written.
    host.QueueDialog({}, false);
    // The details dialog answers abort, so the command ends before any file dialog and reports
    // Cancelled.
    EXPECT_EQ(Run("save-as-fits-file"), CommandResult::Cancelled);
    EXPECT_EQ(host.unusedFiles(), 0u);

    // An RGB save of an image that is not colour converted is refused before the dialog.
    host.ClearRecord();
    EXPECT_EQ(Run("save-as-rgb-fits-file"), CommandResult::Failed);
    EXPECT_EQ(host.messages(), std::vector<std::string>{Message(72)});
    // Only the first save's request is recorded: the refusal comes before any file dialog.
    EXPECT_EQ(host.requests.size(), 1u);
}

// Editing the autosave text stores it in the settings file, with the UT offset as a little-endian
// int16 at bytes 2 and 3 and the OBJECT card from byte 45. Editing the current image's details
// touches memory only, which is shown by removing the settings file first and checking it is not
// made again.
TEST_F(ImageIoTest, AutosaveTextIsEditedAndStored) {
    host.QueueDialog({{"object", "Comet"}, {"time-difference-to-ut-in-hrs", "-3"}});
    EXPECT_EQ(Run("load-edit-autosave-fits-text"), CommandResult::Done);
    EXPECT_EQ(state.fits.Object, "Comet");
    const auto settings = ReadBytes(state.SettingsFile());
    ASSERT_GE(settings.size(), 125u);
    // The UT offset at offset 2 and the OBJECT card at offset 45.
    EXPECT_EQ(static_cast<int16_t>(settings[2] | settings[3] << 8), -3);
    EXPECT_EQ(std::string(settings.begin() + 45, settings.begin() + 45 + 18), "OBJECT  = 'Comet' ");

    // The current image's details are edited in memory only.
    std::filesystem::remove(state.SettingsFile());
    host.QueueDialog({{"observer", "Me"}});
    EXPECT_EQ(Run("show-edit-current-image-fits-details"), CommandResult::Done);
    EXPECT_EQ(state.fits.Observer, "Me");
    EXPECT_FALSE(std::filesystem::exists(state.SettingsFile()));
}

// Opening IMG7.FIT through the Open dialog loads it, takes 7 from the name as the autosave cursor,
// and remembers type 2 for FITS and the file's folder.
TEST_F(ImageIoTest, OpenCommand) {
    Fill(true, false, 2);
    const auto image = Image();
    const std::string path = dir / "IMG7.FIT";
    ASSERT_EQ(WriteFitsFile(path), 0);
    Fill(false, false);
    host.QueueFile(path);
    EXPECT_EQ(Run("open"), CommandResult::Done);
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].kind, FileDialogKind::Open);
    EXPECT_EQ(host.requests[0].filter, "Vantorix (~*.)|~*.*|FITS files|*.FIT|All Files|*.*|");
    EXPECT_TRUE(host.requests[0].mustExist);
    EXPECT_EQ(Image(), image);
    EXPECT_EQ(state.files.AutosaveCursor, 7);
    EXPECT_EQ(state.files.LastFileType, 2);
    EXPECT_EQ(state.files.LastDirectory, dir.path());
}

// The batch tool end to end: a FITS file saved with dialog fields, opened in a second run and
// saved again gives the same bytes.
TEST(FitsBatch, SaveThenOpen) {
    test::TempDir dir;
    const std::string first = dir / "first.fit";
    const std::string second = dir / "second.fit";
    std::ostringstream out, err;
    // Dialog fields are passed as name=value arguments after the file name; the run saves the
    // image made at start-up.
    ASSERT_EQ(RunBatch({"--root", dir.path(), "save-as-fits-file", first, "object=M 42",
                        "exposure-secs=12.5", "date=2024-01-02"},
                       out, err),
              0)
        << err.str();
    // A "--" separates commands within one run, so the second save writes what the open just
    // loaded.
    ASSERT_EQ(RunBatch({"--root", dir.path(), "open", first, "--", "save-as-fits-file", second},
                       out, err),
              0)
        << err.str();
    const auto a = ReadBytes(first);
    ASSERT_EQ(a.size(), 2'903'040u);
    EXPECT_EQ(ReadBytes(second), a);
    EXPECT_EQ(std::string(a.begin() + 5 * 80, a.begin() + 5 * 80 + 16), "OBJECT  = 'M 42'");
    // The test ramp of start-up: row 1039 holds 64,418, stored as 64,418 - 32,768.
    const std::size_t last = 5760 + 2 * (1039 * 1392);
    EXPECT_EQ(a[last], (64418 - 32768) >> 8);
    EXPECT_EQ(a[last + 1], (64418 - 32768) & 0xFF);

    out.str("");
    EXPECT_EQ(RunBatch({"help", "save-as-fits-file"}, out, err), 0);
    EXPECT_NE(out.str().find("time-difference-to-ut-in-hrs"), std::string::npos);
    // An unknown dialog field ends the run with status 2.
    EXPECT_EQ(RunBatch({"--root", dir.path(), "save-as-fits-file", second, "colour=red"}, out, err),
              2);
    // A refused file fails the run.
    test::WriteBytes(dir / "short.fit", {1, 2, 3});
    EXPECT_EQ(RunBatch({"--root", dir.path(), "open", dir / "short.fit"}, out, err), 1);
    EXPECT_NE(err.str().find(Message(12)), std::string::npos);
}

}  // namespace
}  // namespace qdm

namespace qdm {
namespace {

// Numbers already in use are skipped and named in one message. A counter of 4 with IMG5 present
// saves IMG6, and a counter of 65529 with IMG65530 and IMG1 present wraps and saves IMG2. Nothing
// at a taken number is changed.
TEST_F(ImageIoTest, AutosaveNeverOverwritesAnEarlierFrame) {
    Fill(false, false);
    MakeDirectories(ParentOf(AutosaveFile(1)));
    struct Case {
        const char* name;
        uint16_t counter;
        std::vector<unsigned> taken;
        unsigned saved;
        const char* message;  // empty: nothing to say
    };
    const Case cases[] = {
        {"free", 20, {}, 21, ""},
        {"the counter was not saved after the last frame",
         4,
         {5},
         6,
         "IMG5.FIT was already there in c:\\AUTOSAVE, so this frame was saved as IMG6.FIT; no "
         "earlier frame was overwritten."},
        {"several taken, a folder among them",
         9,
         {10, 11, 12},
         13,
         "IMG10.FIT to IMG12.FIT were already there in c:\\AUTOSAVE, so this frame was saved as "
         "IMG13.FIT; no earlier frame was overwritten."},
        {"over the wrap",
         65529,
         {65530, 1},
         2,
         "IMG65530.FIT to IMG1.FIT were already there in c:\\AUTOSAVE, so this frame was saved "
         "as IMG2.FIT; no earlier frame was overwritten."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // IMG11 is made a directory, so an entry that is not a file also counts as taken.
        for (unsigned n : c.taken) {
            if (n == 11)
                std::filesystem::create_directory(AutosaveFile(n));
            else
                test::WriteBytes(AutosaveFile(n), {static_cast<unsigned char>(n)});
        }
        // The counter in memory is the only one (a new settings file).
        std::filesystem::remove(state.SettingsFile());
        // Without a settings file, only this in-memory counter can tell autosave where to start.
        state.settings.AutosaveCounter = c.counter;
        host.ClearRecord();
        EXPECT_EQ(Run("quick-save-as-fits"), CommandResult::Done);
        EXPECT_EQ(state.settings.AutosaveCounter, c.saved);
        EXPECT_EQ(std::filesystem::file_size(AutosaveFile(c.saved)), 2'903'040u);
        for (unsigned n : c.taken) {
            if (n == 11)
                EXPECT_TRUE(std::filesystem::is_directory(AutosaveFile(n)));
            else
                EXPECT_EQ(ReadBytes(AutosaveFile(n)),
                          std::vector<unsigned char>{static_cast<unsigned char>(n)});
        }
        // An empty message text in the table means no message at all.
        const std::vector<std::string> said =
            *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{};
        EXPECT_EQ(host.messages(), said);
    }
}

}  // namespace
}  // namespace qdm
