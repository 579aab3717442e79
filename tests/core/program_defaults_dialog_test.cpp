/*
 * Tests ProgramDefaultsDialog, a field-by-name front end over ProgramSettings. Radio and check
 * fields write into the settings as soon as Set takes them. Edit fields are held by the dialog
 * until their button or Accept stores them. Get shows each field's caption or text, and Reject
 * puts back the settings as they were when the dialog opened. Refused values report an error and
 * change nothing. The last tests drive the same dialog through the SetProgramDefaults command and
 * the batch runner. These load the settings file before the dialog and save it after a confirm.
 */
#include "core/program_defaults_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "cli/batch.h"
#include "commands/command_table.h"
#include "support/test_support.h"

namespace qdm {
namespace {

class ProgramDefaults : public test::StateFixture {
  protected:
    // settings is declared before dialog, so the reference is bound before the dialog is built
    // from it. The dialog then works on state->settings directly. The callback is the only thing
    // here that marks the background as changed.
    ProgramDefaults()
        : settings(state->settings),
          dialog(
              settings, [this] { state->display.BackgroundChanged = 1; }, state->root, host) {}

    // Success and an empty error must go together. A refusal has to explain itself, and an
    // accepted value must leave no error behind.
    bool Set(const std::string& name, const std::string& value) {
        std::string error;
        const bool ok = dialog.Set(name, value, error);
        EXPECT_EQ(ok, error.empty()) << name << ": " << error;
        return ok;
    }

    ProgramSettings& settings;
    ProgramDefaultsDialog dialog;
};

// Each radio field takes a slug, a bare number or its caption, in any case, and Get then returns
// the caption. Worked: red is stored as 120 | 40 << 8 | 40 << 16, with red in the low byte, and
// "0.5 pixel" is stored as a threshold of 500.
TEST_F(ProgramDefaults, RadioButtonsSetTheirSettingAtOnce) {
    struct Case {
        const char* field;
        const char* value;
        const char* shown;
        std::function<bool(const ProgramSettings&)> holds;
    };
    const Case cases[] = {
        {"guide-mask-radius", "11-pixels", "11 Pixels",
         [](auto& s) { return s.GuideMaskRadius == 11; }},
        {"guide-mask-radius", "9", "9 Pixels", [](auto& s) { return s.GuideMaskRadius == 9; }},
        {"guide-mask-radius", "15 Pixels", "15 Pixels",
         [](auto& s) { return s.GuideMaskRadius == 15; }},
        {"serial-port", "use-pc-port", "Use PC Port",
         [](auto& s) { return s.SerialRoute == '3' && s.UsePcPort == 1; }},
        {"serial-port", "com2", "Com2",
         [](auto& s) { return s.SerialRoute == '2' && s.UsePcPort == 0; }},
        {"serial-port", "COM1", "Com1",
         [](auto& s) { return s.SerialRoute == '1' && s.UsePcPort == 0; }},
        {"background", "red", "Red",
         [](auto& s) {
             return s.WindowBackground == 'r' &&
                    s.BackgroundColour() == (120u | 40u << 8 | 40u << 16);
         }},
        {"background", "gray", "Gray",
         [](auto& s) {
             return s.WindowBackground == 'g' &&
                    s.BackgroundColour() == (90u | 90u << 8 | 90u << 16);
         }},
        {"background", "lt-gray", "Lt Gray",
         [](auto& s) { return s.WindowBackground == 'l' && s.BackgroundRed == 192; }},
        {"telescope-interface", "meade-lx200-tm", "Meade LX200 (Tm)",
         [](auto& s) { return s.TelescopeInterface == 'l'; }},
        {"telescope-interface", "autoguider", "Autoguider Socket",
         [](auto& s) { return s.TelescopeInterface == 'b'; }},
        {"telescope-interface", "none", "None",
         [](auto& s) { return s.TelescopeInterface == 'n'; }},
        {"drift-threshold", "0-5-pixel", "0.5 pixel",
         [](auto& s) { return s.DriftThreshold == 500; }},
        {"drift-threshold", "0.2 pixel", "0.2 pixel",
         [](auto& s) { return s.DriftThreshold == 200; }},
        {"drift-threshold", "1-0", "1.0 pixel", [](auto& s) { return s.DriftThreshold == 1000; }},
        {"main-camera-training-time", "8-sec", "8 Sec",
         [](auto& s) { return s.MainTrainTime == 8; }},
        {"autoguider-training-time", "4", "4 Sec", [](auto& s) { return s.TrainTime == 4; }},
    };
    // The cases run one after another on the same settings, so each checks only its own field.
    for (const auto& c : cases) {
        ASSERT_TRUE(Set(c.field, c.value)) << c.field << "=" << c.value;
        EXPECT_TRUE(c.holds(settings)) << c.field << "=" << c.value;
        EXPECT_EQ(dialog.Get(c.field), c.shown);
    }
    // Choosing a background raised the flag through the dialog's callback.
    EXPECT_EQ(state->display.BackgroundChanged, 1);

    // Refused: 10 and 1 are not offered radii, blue is not a colour button, and an empty value or
    // an unknown field matches nothing.
    const std::pair<const char*, const char*> refused[] = {
        {"guide-mask-radius", "10"}, {"guide-mask-radius", "1"},
        {"background", "blue"},      {"drift-threshold", "0"},  // names three buttons
        {"serial-port", ""},         {"no-such-field", "1"},
    };
    const ProgramSettings before = settings;
    for (const auto& [field, value] : refused) {
        std::string error;
        EXPECT_FALSE(dialog.Set(field, value, error)) << field << "=" << value;
        EXPECT_FALSE(error.empty());
    }
    // Relies on ProgramSettings equality: no refused value may leave any field half-set.
    EXPECT_EQ(settings, before);
}

// Each box accepts on, yes and 1 in any case for checked, and off, no and 0 for clear. The values
// alternate, so every Set really flips the box.
TEST_F(ProgramDefaults, CheckBoxesToggleTheirFlag) {
    const std::pair<const char*, int32_t ProgramSettings::*> boxes[] = {
        {"1-sec-delay-when-focussing", &ProgramSettings::FocusDelay},
        {"ignore-drift-less-than", &ProgramSettings::IgnoreDrift},
        {"disable-interrupts", &ProgramSettings::DisableInterrupts},
        {"show-interface-details", &ProgramSettings::ShowInterfaceDetails},
        {"ignore-backlash", &ProgramSettings::IgnoreBacklash},
        {"filter-wheel", &ProgramSettings::FilterWheel},
        {"pixel-offset", &ProgramSettings::PixelOffset},
        {"line-offset", &ProgramSettings::LineOffset},
        {"ignore-camera-vid-pid", &ProgramSettings::IgnoreVidPid},
        {"ao-unit-available", &ProgramSettings::AoUnitAvailable},
        {"select-half-rate", &ProgramSettings::AoHalfRate},
        {"turn-off-north-corrections", &ProgramSettings::NoNorthCorrections},
        {"turn-off-south-corrections", &ProgramSettings::NoSouthCorrections},
        {"save-in-16-bit-tiff-format", &ProgramSettings::SixteenBitTiff},
    };
    for (const auto& [name, flag] : boxes) {
        for (const auto& [value, on] :
             {std::pair{"on", 1}, std::pair{"no", 0}, std::pair{"YES", 1}, std::pair{"0", 0},
              std::pair{"1", 1}, std::pair{"off", 0}}) {
            ASSERT_TRUE(Set(name, value)) << name;
            EXPECT_EQ(settings.*flag, on) << name << "=" << value;
            EXPECT_EQ(dialog.Get(name), on ? "1" : "0");
        }
        std::string error;
        // A word that is neither kind rejects the value.
        EXPECT_FALSE(dialog.Set(name, "maybe", error));
    }
}

TEST_F(ProgramDefaults, CheckBoxSideEffects) {
    // Making the AO unit available also switches guiding to it; making it unavailable does not
    // switch back.
    ASSERT_EQ(settings.GuidingMode, 'T');
    ASSERT_TRUE(Set("ao-unit-available", "1"));
    EXPECT_EQ(settings.GuidingMode, 'A');
    // GuidingMode is put back by hand so the next steps can show whether a Set touched it.
    settings.GuidingMode = 'T';
    ASSERT_TRUE(Set("ao-unit-available", "1"));  // already checked: no click
    EXPECT_EQ(settings.GuidingMode, 'T');
    ASSERT_TRUE(Set("ao-unit-available", "0"));
    EXPECT_EQ(settings.GuidingMode, 'T');

    // The swap boxes exchange a pair of drive letters and show checked while it is exchanged.
    ASSERT_TRUE(Set("swap-n-s-direction", "1"));
    // Worked: the mount letters start as n,s,e,w. Checking the N-S box swaps the first pair, and
    // the E-W box then swaps the second pair on its own.
    EXPECT_EQ(settings.MountDirections, (std::array<char, 4>{'s', 'n', 'e', 'w'}));
    EXPECT_EQ(dialog.Get("swap-n-s-direction"), "1");
    // Setting a checked swap box to checked again does not swap back.
    ASSERT_TRUE(Set("swap-n-s-direction", "1"));
    EXPECT_EQ(settings.MountDirections, (std::array<char, 4>{'s', 'n', 'e', 'w'}));
    ASSERT_TRUE(Set("swap-e-w-direction", "on"));
    EXPECT_EQ(settings.MountDirections, (std::array<char, 4>{'s', 'n', 'w', 'e'}));
    ASSERT_TRUE(Set("swap-n-s-direction", "0"));
    EXPECT_EQ(settings.MountDirections, (std::array<char, 4>{'n', 's', 'w', 'e'}));
    EXPECT_EQ(dialog.Get("swap-e-w-direction"), "1");
    EXPECT_EQ(dialog.Get("swap-n-s-direction"), "0");

    std::string error;
    // This field cannot be set through the dialog, so Set refuses it.
    EXPECT_FALSE(dialog.Set("unsigned-int-fits-format", "1", error));

    // The filter wheel sits on the camera port the telescope does not use.
    struct Label {
        int32_t wheel;
        const char* route;
        const char* text;
    };
    // Worked: with the wheel off the label is empty. With the telescope on Com2 the wheel shows
    // "on Com1". With the telescope on Com1 or on the PC port it shows "on Com2".
    for (const auto& l : {Label{0, "com2", ""}, Label{1, "com2", "on Com1"},
                          Label{1, "com1", "on Com2"}, Label{1, "use-pc-port", "on Com2"}}) {
        settings.FilterWheel = l.wheel;
        ASSERT_TRUE(Set("serial-port", l.route));
        EXPECT_EQ(dialog.Get("filter-wheel-port"), l.text) << l.wheel << " " << l.route;
    }
}

// Edit values are held by the dialog: after these Sets, MainRaRate is still its stored 2 while Get
// already shows the typed 5.
TEST_F(ProgramDefaults, EditsAreTakenByTheirButtons) {
    ASSERT_TRUE(Set("main-camera-ra-pixels-per-sec", "5"));
    ASSERT_TRUE(Set("main-camera-dec-backlash", "30"));
    ASSERT_TRUE(Set("autoguider-hysteresis-in-dec-0-20", "25"));
    ASSERT_TRUE(Set("main-camera-hysteresis-in-ra-0-10", "20"));
    ASSERT_TRUE(Set("number-of-filtes-max-8", "4"));
    ASSERT_TRUE(Set("filter-3", "Halpha"));
    EXPECT_EQ(settings.MainRaRate, 2);
    EXPECT_EQ(dialog.Get("main-camera-ra-pixels-per-sec"), "5");

    ASSERT_TRUE(Set("set-slew-values", ""));
    EXPECT_EQ(settings.MainRaRate, 5);
    EXPECT_EQ(settings.MainDecBacklash, 30);
    EXPECT_EQ(settings.GuiderHysteresisDec, 20);  // at most 20
    EXPECT_EQ(settings.MainHysteresisRa, 20);
    EXPECT_EQ(dialog.Get("autoguider-hysteresis-in-dec-0-20"), "20");
    // The button refreshed every edit: the filter edits show the stored values again.
    EXPECT_EQ(settings.FilterCount, 7);
    EXPECT_EQ(dialog.Get("filter-3"), "Filter 3");

    // A count of 9 is outside 1..8 and is left at 7, while the nine-character name is taken by the
    // same press.
    ASSERT_TRUE(Set("number-of-filtes-max-8", "9"));
    ASSERT_TRUE(Set("filter-8", "123456789"));
    ASSERT_TRUE(Set("set-filter-details", "1"));
    EXPECT_EQ(settings.FilterCount, 7);  // outside 1..8
    EXPECT_EQ(settings.FilterNames[7], "123456789");
    ASSERT_TRUE(Set("number-of-filtes-max-8", "3"));
    ASSERT_TRUE(Set("set-filter-details", "1"));
    EXPECT_EQ(settings.FilterCount, 3);

    const ProgramSettings before = settings;
    const std::string longPath(80, 'a');
    // Refused: a rate of 0, text where a number is needed, a backlash above 30 or below 0, a
    // negative hysteresis, a ten-character filter name, telescope ports outside 1..7, and an
    // 80-character folder.
    const std::pair<const char*, const char*> refused[] = {
        {"main-camera-ra-pixels-per-sec", "0"},
        {"autoguider-dec-pixels-per-sec", "fast"},
        {"main-camera-ra-backlash", "31"},
        {"autoguider-ra-backlash", "-1"},
        {"main-camera-hysteresis-in-ra-0-10", "-2"},
        {"number-of-filtes-max-8", "many"},
        {"filter-1", "1234567890"},
        {"com-port-for-telescope-control", "0"},
        {"com-port-for-telescope-control", "8"},
        {"autosave-dir", longPath.c_str()},
    };
    for (const auto& [field, value] : refused) {
        std::string error;
        EXPECT_FALSE(dialog.Set(field, value, error)) << field << "=" << value;
    }
    // The slew button stores the edits as they now stand, so equality shows that no refused value
    // reached them.
    ASSERT_TRUE(Set("set-slew-values", ""));
    EXPECT_EQ(settings, before);

    // The port edit shows the zero-based port plus one and takes a typed port at once.
    EXPECT_EQ(dialog.Get("com-port-for-telescope-control"), "1");
    ASSERT_TRUE(Set("com-port-for-telescope-control", "3"));
    // Worked: a typed 3 is stored zero-based as 2.
    EXPECT_EQ(settings.PcComPort, 2);
    EXPECT_EQ(dialog.Get("com-port-for-telescope-control"), "3");
}

// Accept stores the autosave folder and makes it under the test's data root. A drive letter
// becomes a directory level, and a path without a drive gets c: in front. An empty entry stores
// c:\AUTOSAVE and is not checked for a folder. Worked: frames\night1 is stored as c:\frames\night1
// and made as root/c/frames/night1. An absolute path already under the root is stored and made as
// typed.
TEST_F(ProgramDefaults, SaveChangesTakesTheAutosaveDirectory) {
    const std::string root = dir.path();
    struct Case {
        std::string typed;
        std::string stored;
        std::string made;  // empty: nothing to make
    };
    const Case cases[] = {
        {"d:\\images\\m31", "d:\\images\\m31", root + "/d/images/m31"},
        {"frames\\night1", "c:\\frames\\night1", root + "/c/frames/night1"},
        {"\\frames", "c:\\frames", root + "/c/frames"},
        {root + "/linux/autosave", root + "/linux/autosave", root + "/linux/autosave"},
        {"", "c:\\AUTOSAVE", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Set("autosave-dir", c.typed));
        EXPECT_TRUE(dialog.Accept()) << c.typed;
        EXPECT_EQ(settings.AutoSaveDir, c.stored);
        EXPECT_EQ(dialog.Get("autosave-dir"), c.stored);
        if (!c.made.empty()) {
            EXPECT_TRUE(std::filesystem::is_directory(c.made)) << c.made;
        }
    }
    EXPECT_TRUE(host.messages().empty());

    // A directory that cannot be made is refused and the dialog stays open; the slew values and
    // the filter details are taken all the same.
    test::WriteBytes(root + "/c/blocked", {0});
    // The plain file written at c/blocked makes its sub-folder impossible to create.
    ASSERT_TRUE(Set("autosave-dir", "c:\\blocked\\sub"));
    ASSERT_TRUE(Set("main-camera-dec-pixels-per-sec", "9"));
    ASSERT_TRUE(Set("filter-2", "Green"));
    // Accept fails and keeps the old folder, but the other held edits are stored all the same.
    EXPECT_FALSE(dialog.Accept());
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0], "Sorry, Invalid directory");
    EXPECT_EQ(settings.AutoSaveDir, "c:\\AUTOSAVE");
    EXPECT_EQ(dialog.Get("autosave-dir"), "c:\\AUTOSAVE");
    EXPECT_EQ(settings.MainDecRate, 9);
    EXPECT_EQ(settings.FilterNames[1], "Green");

    // The settings file cannot carry a quote in the directory: read back it would name another
    // directory, so it is refused before anything is made.
    host.ClearRecord();
    // The third path holds an embedded NUL, so its length is given explicitly. All three are
    // refused with the same message.
    for (const std::string& typed :
         {std::string("c:\\Bob's frames"), root + "/it's", std::string("c:\\a\0b", 6)}) {
        ASSERT_TRUE(Set("autosave-dir", typed));
        EXPECT_FALSE(dialog.Accept()) << typed;
        EXPECT_EQ(settings.AutoSaveDir, "c:\\AUTOSAVE");
    }
    EXPECT_EQ(host.messages(), std::vector<std::string>(3, "Sorry, Invalid directory"));
    // Nothing was made for the refused folders.
    EXPECT_FALSE(std::filesystem::exists(root + "/c/Bob's frames"));
    EXPECT_FALSE(std::filesystem::exists(root + "/it's"));

    // A folder on a drive stays under the data root: ".." is refused before anything is made.
    host.ClearRecord();
    // The relative path gets c: in front before the check, as the message shows.
    ASSERT_TRUE(Set("autosave-dir", "..\\escaped"));
    EXPECT_FALSE(dialog.Accept());
    EXPECT_EQ(settings.AutoSaveDir, "c:\\AUTOSAVE");
    EXPECT_EQ(
        host.messages(),
        std::vector<std::string>{"Sorry, the folder \"c:\\..\\escaped\" would lead out of the data "
                                 "root: a folder on a drive cannot use \"..\"."});
    EXPECT_FALSE(std::filesystem::exists(root + "/escaped"));
}

// Cancel puts back every setting a control changed while the dialog was open.
TEST_F(ProgramDefaults, RejectUndoesEveryLiveChange) {
    // Every choice field moves to its first other caption and every enabled check box flips, so
    // each live control has something to put back.
    const ProgramSettings opened = settings;
    for (const DialogField& f : dialog.Fields()) {
        if (f.kind == DialogField::Kind::Choice) {
            const std::string current = dialog.Get(f.name);
            for (const std::string& caption : f.choices) {
                if (caption != current) {
                    ASSERT_TRUE(Set(f.name, caption));
                    break;
                }
            }
        } else if (f.kind == DialogField::Kind::Check && f.enabled) {
            ASSERT_TRUE(Set(f.name, dialog.Get(f.name) == "1" ? "0" : "1"));
        }
    }
    // Edits and their buttons then change values that a plain Set would not store.
    ASSERT_TRUE(Set("com-port-for-telescope-control", "5"));
    ASSERT_TRUE(Set("main-camera-ra-pixels-per-sec", "7"));
    ASSERT_TRUE(Set("autoguider-dec-backlash", "12"));
    ASSERT_TRUE(Set("set-slew-values", ""));
    ASSERT_TRUE(Set("number-of-filtes-max-8", "3"));
    ASSERT_TRUE(Set("filter-1", "Lum"));
    ASSERT_TRUE(Set("set-filter-details", ""));
    ASSERT_TRUE(Set("autosave-dir", "d:\\night"));
    ASSERT_TRUE(Set("set-autosave-dir", ""));
    // Worked: the first other background is red, port 5 is stored as 4, and the autoguider
    // training time moved to 1.
    EXPECT_EQ(settings.WindowBackground, 'r');
    EXPECT_EQ(settings.PcComPort, 4);
    EXPECT_EQ(settings.MainRaRate, 7);
    EXPECT_EQ(settings.FilterCount, 3);
    EXPECT_EQ(settings.AutoSaveDir, "d:\\night");
    EXPECT_EQ(settings.TrainTime, 1);

    // The flag is cleared first, so the check below shows that Reject itself raised it.
    state->display.BackgroundChanged = 0;
    dialog.Reject();
    EXPECT_EQ(settings, opened);
    // The window makes its brush again for the background put back.
    EXPECT_EQ(state->display.BackgroundChanged, 1);
    // And the edits show the stored values again.
    EXPECT_EQ(dialog.Get("main-camera-ra-pixels-per-sec"), "2");
    EXPECT_EQ(dialog.Get("filter-1"), "Blank");
    EXPECT_EQ(dialog.Get("autosave-dir"), "");
    EXPECT_EQ(dialog.Get("background"), "Lt Gray");
}

class SetProgramDefaultsCommand : public test::StateFixture {
  protected:
    // Looks up the command by its id and runs its handler against the fixture's state.
    CommandResult Run() { return table.Find(CommandId::SetProgramDefaults)->handler(*state); }
    CommandTable table = CommandTable::Build();
};

TEST_F(SetProgramDefaultsCommand, ConfirmSavesCancelRestores) {
    // QueueDialog supplies field values for the dialog the command opens. The saved file carries
    // the radius at offset 7 and the interface letter at 22.
    host.QueueDialog({{"guide-mask-radius", "13"}, {"telescope-interface", "meade-lx200-tm"}});
    EXPECT_EQ(Run(), CommandResult::Done);
    const auto file = test::ReadBytes(state->SettingsFile());
    ASSERT_EQ(file.size(), 1434u);
    EXPECT_EQ(file[7], 13);
    EXPECT_EQ(file[22], 'l');
    EXPECT_TRUE(host.messages().empty());

    // With false the queued dialog is cancelled. The command reports Cancelled, the settings keep
    // what the first run stored, and the file is not rewritten.
    host.QueueDialog({{"guide-mask-radius", "7"}, {"background", "red"}}, false);
    EXPECT_EQ(Run(), CommandResult::Cancelled);
    EXPECT_EQ(state->settings.GuideMaskRadius, 13);
    EXPECT_EQ(state->settings.WindowBackground, 'l');
    EXPECT_EQ(test::ReadBytes(state->SettingsFile()), file);
}

TEST_F(SetProgramDefaultsCommand, UnreadableAndUnwritableFileAreReported) {
    // A directory where the file should be can be neither read nor replaced.
    std::filesystem::create_directories(state->SettingsFile());
    host.QueueDialog({{"guide-mask-radius", "11"}});
    // Both the load before the dialog and the save after it fail, each with its own message. The
    // command fails but keeps the edit in memory.
    EXPECT_EQ(Run(), CommandResult::Failed);
    ASSERT_EQ(host.messages().size(), 2u);
    EXPECT_EQ(host.messages()[0], "Unable to load INI file, please delete and try again");
    EXPECT_EQ(host.messages()[1], "Unable to save INI file, please check disk space");
    EXPECT_EQ(state->settings.GuideMaskRadius, 11);  // kept in memory as edited
}

// Worked: the first run applies two fields and then, after "--", runs show-settings. The saved
// file carries radius 11 at offset 7 and 'r' at offset 11.
TEST(SetProgramDefaultsBatch, ChangesShowAndPersist) {
    test::TempDir dir;
    std::ostringstream out, err;
    EXPECT_EQ(RunBatch({"--root", dir.path(), "set-program-defaults", "guide-mask-radius=11",
                        "background=red", "--", "show-settings"},
                       out, err),
              0)
        << err.str();
    const auto file = test::ReadBytes(dir.path() + "/c/autosave/QDM_R4C.ini");
    ASSERT_EQ(file.size(), 1434u);
    EXPECT_EQ(file[7], 11);
    EXPECT_EQ(file[11], 'r');

    // A second run reads them back from the file.
    std::ostringstream shown;
    // A second run that reads only the file shows the same text, so both values were saved.
    EXPECT_EQ(RunBatch({"--root", dir.path(), "show-settings"}, shown, err), 0);
    EXPECT_EQ(shown.str(), out.str());
    EXPECT_NE(shown.str().find("\nGuideMaskRadius = 11\n"), std::string::npos);
    EXPECT_NE(shown.str().find("\nWindowBackground = r\n"), std::string::npos);
    EXPECT_NE(shown.str().find("\nFilterNames[1] = Blank\n"), std::string::npos);

    std::ostringstream help;
    // Help lists each choice field with its slugs and each edit field by name.
    EXPECT_EQ(RunBatch({"help", "set-program-defaults"}, help, err), 0);
    EXPECT_NE(help.str().find("guide-mask-radius (7-pixels|8-pixels|9-pixels|11-pixels|13-pixels|"
                              "15-pixels)"),
              std::string::npos);
    EXPECT_NE(help.str().find("autoguider-hysteresis-in-dec-0-20"), std::string::npos);

    // A value no control takes is a usage error; a refused directory fails the command.
    std::ostringstream err2, err3;
    // An unaccepted value gives exit code 2 and names the field on the error stream. A refused
    // folder gives 1 and leaves the settings file as it was.
    EXPECT_EQ(
        RunBatch({"--root", dir.path(), "set-program-defaults", "background=blue"}, out, err2), 2);
    EXPECT_NE(err2.str().find("background"), std::string::npos);
    test::WriteBytes(dir.path() + "/c/blocked", {0});
    EXPECT_EQ(
        RunBatch({"--root", dir.path(), "set-program-defaults", "autosave-dir=c:\\blocked\\x"}, out,
                 err3),
        1);
    EXPECT_NE(err3.str().find("Sorry, Invalid directory"), std::string::npos);
    EXPECT_EQ(test::ReadBytes(dir.path() + "/c/autosave/QDM_R4C.ini"), file);
}

}  // namespace
}  // namespace qdm
