// Auto-processing of the current frame and its choices dialog.

#include "commands/auto_processing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "processing/auto_processing_dialog.h"
#include "processing/stretch.h"
#include "support/test_support.h"

namespace qdm {
namespace {

class AutoProcessingTest : public test::StateFixture {
  protected:
    // Rows 0..169 at high byte 60, the rest at 40, and a few stars: the sky of rows 100..299
    // (the band auto-processing reads) is 40, while rows 50..249 would say 60.
    AutoProcessingTest() { Sky(); }
    // Every sample gets low byte 10 over a high byte of 60 or 40, e.g. 60 × 256 + 10 = 15370 above
    // row 170. Eight stars of 50000 sit at (150n, 110n).
    void Sky() {
        uint16_t* p = state->frames.ImageFrame();
        for (int32_t y = 0; y < kFullHeight; ++y)
            std::fill_n(p + static_cast<std::size_t>(y) * kFullWidth, kFullWidth,
                        static_cast<uint16_t>((y < 170 ? 60 : 40) * 256 + 10));
        for (int32_t star = 1; star <= 8; ++star)
            p[static_cast<std::size_t>(star * 110) * kFullWidth + star * 150] = 50000;
    }
    // A copy of kFrameSamples samples, so later changes to the frame don't alter it.
    std::vector<uint16_t> Image() const {
        const uint16_t* p = state->frames.ImageFrame();
        return {p, p + kFrameSamples};
    }
    // Slots whose first character is NUL count as empty and are skipped, so a cleared history
    // reads as an empty vector.
    std::vector<std::string> History() const {
        std::vector<std::string> lines;
        for (const auto& entry : state->frames.ProcessingHistory) {
            if (entry[0] != '\0')
                lines.emplace_back(entry);
        }
        return lines;
    }
    // Sets the chosen flag through a pointer to member, so a case can list its options as data.
    void Choose(int32_t ProgramSettings::*setting) { state->settings.*setting = 1; }
};

TEST_F(AutoProcessingTest, WithoutAStretchOnlyTheDisplayIsRebuilt) {
    // "Remove Background" belongs to the stretch: alone it does nothing.
    for (const bool remove : {false, true}) {
        state->settings.RemoveBackground = remove ? 1 : 0;
        const auto before = Image();
        host.ClearRecord();
        AutoProcess(*state);
        EXPECT_EQ(Image(), before);
        EXPECT_TRUE(History().empty());
        EXPECT_EQ(host.installedBitmaps().size(), 1u);
        EXPECT_EQ(host.cursors().back(), CursorShape::Arrow);
    }
}

TEST_F(AutoProcessingTest, StepsRecordTheirLinesInOrder) {
    struct Case {
        std::vector<int32_t ProgramSettings::*> chosen;
        int16_t userPower;
        std::vector<std::string> history;
    };
    using PS = ProgramSettings;
    // History order does not follow the listed order: background removal comes before the stretch
    // in cases 1 and 3. The weak stretch records power 2 and the strong one 18, whatever
    // UserStretchPower holds; the user stretch records UserStretchPower (7).
    const Case cases[] = {
        {{&PS::AutoWeakStretch, &PS::RemoveBackground, &PS::UnsharpAfter},
         4,
         {"Background Removed : min 76", "Non-Linear Stretch : power 2",
          "Unsharp Mask : rad 3 ,power 1"}},
        {{&PS::AutoUserStretch, &PS::HighPassAfter},
         7,
         {"Non-Linear Stretch : power 7", "High Pass Low Power Filter"}},
        {{&PS::AutoStrongStretch, &PS::RemoveBackground, &PS::HighPassAfter, &PS::UnsharpAfter},
         4,
         {"Background Removed : min 76", "Non-Linear Stretch : power 18",
          "High Pass Low Power Filter", "Unsharp Mask : rad 3 ,power 1"}},
        {{&PS::HighPassAfter}, 4, {"High Pass Low Power Filter"}},
    };
    for (const Case& c : cases) {
        // Settings, image and history are reset per case, so one case's processing can't feed the
        // next.
        state->settings = ProgramSettings{};
        Sky();
        for (auto setting : c.chosen)
            Choose(setting);
        state->settings.UserStretchPower = c.userPower;
        ClearHistory(state->frames);
        host.ClearRecord();
        AutoProcess(*state);
        EXPECT_EQ(History(), c.history);
        EXPECT_EQ(host.installedBitmaps().size(), 1u) << "one rebuild, at the end";
    }
}

TEST_F(AutoProcessingTest, EachStepMakesItsOwnUndoCopy) {
    Choose(&ProgramSettings::AutoWeakStretch);
    Choose(&ProgramSettings::HighPassAfter);
    // The image after the weak stretch alone, worked out here with its table.
    std::vector<uint16_t> stretched = Image();
    std::vector<uint16_t> lut(kStretchEntries);
    BuildNonLinearTable(lut.data(), 2);
    for (uint16_t& s : stretched)
        s = static_cast<uint16_t>(lut[s >> 1] << 1);

    AutoProcess(*state);
    const uint16_t* undo = state->frames.UndoFrame();
    // The undo frame holds the image after the stretch and before the high pass, so the high pass
    // made its own undo copy.
    EXPECT_TRUE(std::equal(stretched.begin(), stretched.end(), undo));
    EXPECT_NE(Image(), stretched) << "the high pass changed the stars";

    // Undo brings back the stretched image and removes only the last history line.
    program.commands().Find(CommandId::UndoLastFilter)->handler(*state);
    EXPECT_EQ(Image(), stretched);
    EXPECT_EQ(History(), std::vector<std::string>{"Non-Linear Stretch : power 2"});
}

// Records beeps, which the batch host does not.
class BeepingHost : public ScriptHost {
  public:
    void Beep() override { ++beeps; }
    int beeps = 0;
};

// Clicks change settings at once and Reject does not revert them. The stretch choices are
// exclusive: choosing one clears the one before.
TEST(AutoProcessingDialogTest, ClicksTakeEffectAtOnceAndSaveChecksTheRanges) {
    BeepingHost host;
    ProgramSettings settings;
    AutoProcessingDialog dialog(settings, host);
    std::string error;
    ASSERT_TRUE(dialog.Set("stretch", "apply-strong-stretch", error)) << error;
    ASSERT_TRUE(dialog.Set("unsharp-mask", "1", error)) << error;
    dialog.Reject();
    EXPECT_EQ(settings.AutoStrongStretch, 1) << "kept on Cancel";
    EXPECT_EQ(settings.UnsharpAfter, 1);
    ASSERT_TRUE(dialog.Set("stretch", "auto-stretch-user", error));
    EXPECT_EQ(settings.AutoStrongStretch, 0);
    EXPECT_EQ(settings.AutoUserStretch, 1);
    ASSERT_TRUE(dialog.Set("stretch", "no-auto-stretch", error));
    EXPECT_EQ(settings.AutoUserStretch, 0);

    struct Save {
        const char *user, *dia, *power;
        bool accepted;
    };
    // Accepted bounds follow from the cases: user stretch 2..29 (1 and 30 refused), diameter 2..6
    // (1 and 7 refused), power 1..6 (0 and 7 refused); non-numeric text is refused.
    const Save saves[] = {
        {"2", "2", "1", true},  {"29", "6", "6", true}, {"30", "3", "1", false},
        {"1", "3", "1", false}, {"4", "7", "1", false}, {"4", "1", "1", false},
        {"4", "3", "0", false}, {"4", "3", "7", false}, {"x", "3", "1", false},
        {"12", "5", "3", true},
    };
    // Tracks what settings should hold: it changes only on an accepted save, and a refused save
    // must leave settings and the boxes at these values.
    ProgramSettings stored = settings;
    for (const Save& s : saves) {
        ASSERT_TRUE(dialog.Set("user-stretch", s.user, error));
        ASSERT_TRUE(dialog.Set("dia", s.dia, error));
        ASSERT_TRUE(dialog.Set("power", s.power, error));
        const int beeps = host.beeps;
        EXPECT_EQ(dialog.Accept(), s.accepted) << s.user << " " << s.dia << " " << s.power;
        // Each refused save beeps exactly once; an accepted one does not beep.
        EXPECT_EQ(host.beeps, beeps + (s.accepted ? 0 : 1));
        if (s.accepted) {
            stored.UserStretchPower = static_cast<int16_t>(std::stoi(s.user));
            stored.UnsharpAfterDiameter = static_cast<int16_t>(std::stoi(s.dia));
            stored.UnsharpAfterPower = static_cast<int16_t>(std::stoi(s.power));
        }
        EXPECT_EQ(settings.UserStretchPower, stored.UserStretchPower);
        EXPECT_EQ(settings.UnsharpAfterDiameter, stored.UnsharpAfterDiameter);
        EXPECT_EQ(settings.UnsharpAfterPower, stored.UnsharpAfterPower);
        // The boxes show the stored values again.
        EXPECT_EQ(dialog.Get("user-stretch"), std::to_string(stored.UserStretchPower));
        EXPECT_EQ(dialog.Get("dia"), std::to_string(stored.UnsharpAfterDiameter));
    }
    // Set itself can refuse a value, unlike the out-of-range values above, which Set accepts and
    // only Accept refuses.
    EXPECT_FALSE(dialog.Set("dia", "123", error));

    ASSERT_TRUE(dialog.Set("help", "1", error));
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0].substr(0, 35), "To process images as they are taken");
}

TEST_F(AutoProcessingTest, SetAutoProcessingWritesTheSettingsFile) {
    const Command& command = *program.commands().Find(CommandId::SetAutoProcessing);
    // The queued values stand in for the user's clicks in the dialog the handler opens. The file
    // is then read back to prove it was written.
    host.QueueDialog(
        {{"stretch", "apply-weak-stretch"}, {"high-pass-low-power", "1"}, {"dia", "5"}});
    ASSERT_EQ(command.handler(*state), CommandResult::Done);
    ProgramSettings read;
    FitsDetails fits;
    ASSERT_EQ(LoadSettings(state->SettingsFile(), read, fits, host), 0);
    EXPECT_EQ(read.AutoWeakStretch, 1);
    EXPECT_EQ(read.HighPassAfter, 1);
    EXPECT_EQ(read.UnsharpAfterDiameter, 5);

    // A bad number keeps the dialog open; for the script that is the end of it, unsaved.
    host.QueueDialog({{"user-stretch", "30"}});
    EXPECT_EQ(command.handler(*state), CommandResult::Cancelled);

    // A folder where the settings file should be: message 24.
    std::filesystem::remove(state->SettingsFile());
    // A directory at the settings path makes the save fail.
    std::filesystem::create_directory(state->SettingsFile());
    host.ClearRecord();
    EXPECT_EQ(command.handler(*state), CommandResult::Failed);
    EXPECT_EQ(host.messages(),
              std::vector<std::string>{"Unable to save INI file, please check disk space"});
}

}  // namespace
}  // namespace qdm
