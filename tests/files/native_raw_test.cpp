/*
 * Tests the native raw format on its own: planes of little-endian 16-bit samples followed by a
 * 10-byte text trailer. LoadNativeImage reads these files back, choosing the layout from the file
 * length, and LoadOperand reads them as dark or flat operands into the scratch buffers. The
 * NativeRawTest fixture fills frames with a seeded pattern, Scramble overwrites them with another,
 * and ExpectPattern samples the result, so each test saves, scrambles, loads and compares.
 * Failures are checked for their message and for leaving an existing file in place.
 */
#include "files/native_raw.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "cli/batch.h"
#include "commands/command_table.h"
#include "support/test_support.h"

namespace qdm {
namespace {

constexpr std::size_t kBinnedSamples = 696 * 520;

uint16_t Pattern(std::size_t i, unsigned seed) {
    // Gives a repeatable sample from the index and seed, masked to 16 bits; different seeds give
    // different planes, so a swapped plane is caught.
    return static_cast<uint16_t>((i * 7919u + seed * 104729u + 13u) & 0xFFFFu);
}

void FillPattern(uint16_t* frame, std::size_t count, unsigned seed) {
    for (std::size_t i = 0; i < count; ++i)
        frame[i] = Pattern(i, seed);
}

// Reads little-endian sample i of a plane that starts at byte `offset` of the file.
uint16_t SampleAt(const std::vector<unsigned char>& file, std::size_t offset, std::size_t i) {
    // Low byte first, as the native format stores samples.
    return static_cast<uint16_t>(file[offset + 2 * i] | (file[offset + 2 * i + 1] << 8));
}

std::string TrailerOf(const std::vector<unsigned char>& file) {
    // The last 10 bytes of a native file are its trailer.
    return std::string(file.end() - 10, file.end());
}

class NativeRawTest : public test::StateFixture {
  protected:
    FrameStore& frames() { return state->frames; }

    // Seeds 2, 3 and 4 go to memory planes 0, 1 and 2, so a test can tell which plane landed where
    // in the file.
    void MakeImage(bool binned, bool colour, char mode) {
        frames().BinnedMode = binned ? 1 : 0;
        SetGeometry(frames());
        frames().ColourImage = colour ? 1 : 0;
        frames().ModeCharacter = mode;
        const std::size_t n = binned ? kBinnedSamples : kFrameSamples;
        FillPattern(frames().ImageFrame(), n, 1);
        // Memory order of the planes is red, blue, green.
        FillPattern(frames().ColourPlanes()[0], n, 2);
        FillPattern(frames().ColourPlanes()[1], n, 3);
        FillPattern(frames().ColourPlanes()[2], n, 4);
    }

    // Fills the full frame size whatever the shape and resets to full mono, so any field or sample
    // the load fails to set is wrong afterwards.
    void Scramble() {
        FillPattern(frames().ImageFrame(), kFrameSamples, 9);
        for (auto* p : frames().ColourPlanes())
            FillPattern(p, kFrameSamples, 10);
        frames().BinnedMode = 0;
        frames().ColourImage = 0;
        SetGeometry(frames());
    }

    // Checks every 997th sample and the last one. ASSERT_EQ leaves only this helper, so callers
    // carry on after a mismatch, but the failure is still recorded.
    void ExpectPattern(const uint16_t* frame, std::size_t n, unsigned seed) {
        for (std::size_t i = 0; i < n; i += 997)
            ASSERT_EQ(frame[i], Pattern(i, seed)) << i;
        ASSERT_EQ(frame[n - 1], Pattern(n - 1, seed));
    }
};

TEST_F(NativeRawTest, EachVariantHasItsLayoutAndLoadsBack) {
    struct Case {
        const char* what;
        bool binned, colour;
        char mode, subBinning;
        std::size_t length;
        const char* trailer;
        int frameMode;
    };
    // The length is the planes plus 10: binned mono is 723,840 + 10, full colour 4 x 2,895,360 +
    // 10 = 11,581,450, and binned colour 4 x 723,840 + 10 = 2,895,370. The trailer text follows
    // binning and mode, and the binned colour case shows the sub-frame binning character.
    const Case cases[] = {
        {"binned mono", true, false, '2', '2', 723'850, "BINNED 2  ", 2},
        {"binned mono sub-frame", true, false, '5', '2', 723'850, "BINNED 5  ", 5},
        {"full mono", false, false, '1', '2', 2'895'370, "HIRES  1  ", 1},
        {"full colour", false, true, '1', '2', 11'581'450, "HIRES  1  ", 1},
        {"binned colour", true, true, '5', '3', 2'895'370, "SUBFRM 3  ", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeImage(c.binned, c.colour, c.mode);
        frames().SubFrameBinning = c.subBinning;
        const std::string path = dir / "~image";
        ASSERT_EQ(SaveNative(*state, path), 0);
        const auto file = test::ReadBytes(path);
        ASSERT_EQ(file.size(), c.length);
        EXPECT_EQ(TrailerOf(file), c.trailer);
        const std::size_t n = c.binned ? kBinnedSamples : kFrameSamples;
        EXPECT_EQ(SampleAt(file, 0, 12345), Pattern(12345, 1));
        if (c.colour) {
            // File order red, green, blue: memory planes 0, 2, 1.
            EXPECT_EQ(SampleAt(file, 2 * n, 7), Pattern(7, 2));
            EXPECT_EQ(SampleAt(file, 4 * n, 7), Pattern(7, 4));
            EXPECT_EQ(SampleAt(file, 6 * n, n - 1), Pattern(n - 1, 3));
        }

        Scramble();
        // The caller passes the file's length itself.
        ASSERT_EQ(LoadNativeImage(*state, path, static_cast<long long>(file.size())), 0);
        EXPECT_EQ(frames().BinnedMode, c.binned ? 1 : 0);
        EXPECT_EQ(frames().Geometry.Width, c.binned ? 696 : 1392);
        EXPECT_EQ(frames().ColourImage, c.colour ? 1 : 0);
        EXPECT_EQ(frames().FrameMode, c.frameMode);
        EXPECT_EQ(frames().ModeCharacter, c.mode);
        ExpectPattern(frames().ImageFrame(), n, 1);
        if (c.colour) {
            ExpectPattern(frames().ColourPlanes()[0], n, 2);
            ExpectPattern(frames().ColourPlanes()[1], n, 3);
            ExpectPattern(frames().ColourPlanes()[2], n, 4);
        }
        // Saved again, the same bytes come out.
        const std::string again = dir / "~again";
        ASSERT_EQ(SaveNative(*state, again), 0);
        // A byte-identical resave shows that the load restored every field the save writes.
        EXPECT_EQ(test::ReadBytes(again), file);
    }
    EXPECT_TRUE(host.messages().empty());
}

// Mode character '2' with BinnedMode 0 still writes the whole frame and a HIRES trailer: the
// layout follows BinnedMode.
TEST_F(NativeRawTest, FullFrameWithStaleBinnedModeIsSavedWhole) {
    MakeImage(false, false, '2');
    const std::string path = dir / "~full";
    ASSERT_EQ(SaveNative(*state, path), 0);
    EXPECT_EQ(test::ReadBytes(path).size(), 2'895'370u);
    EXPECT_EQ(TrailerOf(test::ReadBytes(path)), "HIRES  1  ");
}

// A file of exactly one full plane with no trailer, 2,895,360 bytes, loads as full mono and clears
// the binned and colour flags set beforehand.
TEST_F(NativeRawTest, PlainFullFrameLoadsAsFullMono) {
    std::vector<unsigned char> bytes(2'895'360);
    for (std::size_t i = 0; i < kFrameSamples; ++i) {
        bytes[2 * i] = static_cast<unsigned char>(Pattern(i, 5) & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(Pattern(i, 5) >> 8);
    }
    const std::string path = dir / "plain.raw";
    test::WriteBytes(path, bytes);
    frames().BinnedMode = 1;
    frames().ColourImage = 1;
    ASSERT_EQ(LoadNativeImage(*state, path, 2'895'360), 0);
    EXPECT_EQ(frames().BinnedMode, 0);
    EXPECT_EQ(frames().ColourImage, 0);
    EXPECT_EQ(frames().FrameMode, 1);
    ExpectPattern(frames().ImageFrame(), kFrameSamples, 5);
}

// A full flat is one full plane plus the trailer, 2,895,370 bytes. That is the same length as a
// binned colour file (4 x 723,840 + 10), so LoadNativeImage takes it as binned colour in mode 5.
TEST_F(NativeRawTest, FullFlatFileOpenedAsImageIsTakenForBinnedColour) {
    MakeImage(false, true, '1');
    const std::string path = dir / "~flat";
    ASSERT_EQ(SaveFlat(*state, path), 0);
    const auto file = test::ReadBytes(path);
    ASSERT_EQ(file.size(), 2'895'370u);
    EXPECT_EQ(TrailerOf(file), "FLATH  1  ");
    ASSERT_EQ(LoadNativeImage(*state, path, 2'895'370), 0);
    EXPECT_EQ(frames().BinnedMode, 1);
    EXPECT_EQ(frames().ColourImage, 1);
    EXPECT_EQ(frames().FrameMode, 5);
}

// Even though the image is colour, a binned flat holds only the 723,840-byte image plane plus the
// trailer.
TEST_F(NativeRawTest, BinnedFlatKeepsOnlyTheImagePlane) {
    MakeImage(true, true, '2');
    const std::string path = dir / "~flatb";
    ASSERT_EQ(SaveFlat(*state, path), 0);
    const auto file = test::ReadBytes(path);
    ASSERT_EQ(file.size(), 723'850u);
    EXPECT_EQ(TrailerOf(file), "FLAT B 2  ");
}

// A flat of a mono image is refused before the file at the path is touched.
TEST_F(NativeRawTest, FlatOfMonoImageIsRefusedAndExistingFileKept) {
    MakeImage(false, false, '1');
    const std::string path = dir / "~flat";
    test::WriteBytes(path, {1, 2, 3});
    EXPECT_EQ(SaveFlat(*state, path), 1);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0],
              "Sorry, you can only save a colour converted file as a Flat file");
    EXPECT_EQ(test::ReadBytes(path), (std::vector<unsigned char>{1, 2, 3}));
}

// There are two failures: a 100,000-byte size limit stops the write partway, and a missing folder
// stops the create. Each gives its own message, and the earlier file stays as it was.
TEST_F(NativeRawTest, FailedSavesReportAndKeepThePreviousFile) {
    MakeImage(false, false, '1');
    const std::string path = dir / "~kept";
    test::WriteBytes(path, {4, 5, 6});
    const test::KeptFileCheck kept(path);
    {
        test::FileSizeLimit limit(100'000);
        EXPECT_EQ(SaveNative(*state, path), 1);
    }
    EXPECT_EQ(SaveNative(*state, dir / "missing/~x"), 1);
    ASSERT_EQ(host.messages().size(), 2u);
    EXPECT_EQ(host.messages()[0], "Unable to create/overwrite KD File");
    EXPECT_EQ(host.messages()[1], "Failed to Save KD File");
    kept.Verify();
}

// Operands load into WorkFrame and ColourWorkPlanes. Each refused call adds one message, in the
// order listed at the end.
TEST_F(NativeRawTest, OperandsForDarkAndFlat) {
    // A plain full frame: a dark operand, never a flat.
    const std::string plain = dir / "dark.raw";
    test::WriteBytes(plain, std::vector<unsigned char>(2'895'360, 0x11));
    EXPECT_EQ(LoadOperand(*state, plain, OperandPurpose::Dark), 0);
    // Every byte is 0x11, so each sample reads 0x1111.
    EXPECT_EQ(frames().WorkFrame()[kFrameSamples - 1], 0x1111);
    EXPECT_EQ(LoadOperand(*state, plain, OperandPurpose::Flat), 1);

    MakeImage(true, true, '2');
    const std::string flat = dir / "~flatb";
    ASSERT_EQ(SaveFlat(*state, flat), 0);
    EXPECT_EQ(LoadOperand(*state, flat, OperandPurpose::Flat), 0);
    ExpectPattern(frames().WorkFrame(), kBinnedSamples, 1);

    // A binned colour file brings its planes into the scratch planes.
    MakeImage(true, true, '5');
    const std::string colour = dir / "~colour";
    ASSERT_EQ(SaveNative(*state, colour), 0);
    Scramble();
    EXPECT_EQ(LoadOperand(*state, colour, OperandPurpose::Dark), 0);
    ExpectPattern(frames().ColourWorkPlanes()[0], kBinnedSamples, 2);
    ExpectPattern(frames().ColourWorkPlanes()[2], kBinnedSamples, 4);
    // A colour native file is accepted as a dark but not as a flat.
    EXPECT_EQ(LoadOperand(*state, colour, OperandPurpose::Flat), 1);

    test::WriteBytes(dir / "short", std::vector<unsigned char>(1000));
    EXPECT_EQ(LoadOperand(*state, dir / "short", OperandPurpose::Dark), 1);
    EXPECT_EQ(LoadOperand(*state, dir / "absent", OperandPurpose::Dark), 1);

    const std::vector<std::string> expected = {
        "Sorry, this is not a suitable Flat file", "Sorry, this is not a suitable Flat file",
        "Sorry, you didn't choose a KD File", "Failed to Open KD File"};
    EXPECT_EQ(host.messages(), expected);
}

// A named pipe chosen as the dark frame is refused as no KD file; opening it must not wait for a
// writer that never comes. Should the load block, a guard opens the pipe's other end after a
// while so that the test fails instead of hanging.
TEST_F(NativeRawTest, OperandThatIsNoFileIsRefusedWithoutBlocking) {
    // The guard waits up to 10 seconds for the load to finish. If it has not, opening the FIFO for
    // reading and writing gives it a writer, which releases a read open that is blocked waiting
    // for one; guardHadToOpen then fails the test.
    const std::string pipe = dir / "dark.def";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool guardHadToOpen = false;
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        if (finished.wait_for(lock, std::chrono::seconds(10), [&] { return done; }))
            return;
        guardHadToOpen = true;
        lock.unlock();
        // Reader and writer at once: releases an open that waits for a writer.
        const int fd = ::open(pipe.c_str(), O_RDWR);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (fd >= 0)
            ::close(fd);
    });
    const int result = LoadOperand(*state, pipe, OperandPurpose::Dark);
    {
        // done is set under the mutex before the notify, so the guard's predicate cannot miss it
        // and wait out the full timeout.
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    guard.join();
    EXPECT_FALSE(guardHadToOpen);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(host.messages(), std::vector<std::string>{"Sorry, you didn't choose a KD File"});
}

// Choosing a file as dark and as flat and then deleting it all run in one batch call. A second
// delete exits with 2, because the dialog finds no such file.
TEST(FileChoiceCommands, SelectAndDeleteThroughTheBatchTool) {
    test::TempDir dir;
    const std::string victim = dir / "~old";
    test::WriteBytes(victim, {1});
    std::ostringstream out, err;
    EXPECT_EQ(RunBatch({"--root", dir.path(), "select-dark-frame", victim, "--",
                        "select-flatfield-file", victim, "--", "delete-file", victim},
                       out, err),
              0)
        << err.str();
    EXPECT_FALSE(std::filesystem::exists(victim));
    // The file dialog only offers existing files.
    EXPECT_EQ(RunBatch({"--root", dir.path(), "delete-file", victim}, out, err), 2);
    EXPECT_NE(err.str().find("no such file"), std::string::npos);
}

}  // namespace
}  // namespace qdm
