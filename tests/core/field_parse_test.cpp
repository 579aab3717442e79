/*
 * Checks the parsing shared by dialog fields, through two real dialog models (the program defaults
 * and the FITS details) and through ParseChoiceField directly. Each DialogModel describes its
 * fields with Fields(), giving kind, enabled state, range and length, and sets and reads them by
 * name with Set and Get. The tests hold Set to exactly what Fields() describes, so a widget built
 * from that description never offers a value that Set would refuse. Set refuses by returning false
 * and filling the error text.
 */
#include "core/field_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program_defaults_dialog.h"
#include "files/fits_details_dialog.h"
#include "support/test_support.h"

namespace qdm {
namespace {

// Both dialogs are bound to parts of the fixture's state; the empty lambda fills the defaults
// dialog's callback argument.
class DialogFields : public test::StateFixture {
  protected:
    ProgramDefaultsDialog defaults{state->settings, [] {}, state->root, host};
    FitsDetailsDialog fits{state->fits};
    // A check box of each dialog.
    std::vector<std::pair<DialogModel*, std::string>> boxes = {
        {&defaults, "filter-wheel"}, {&fits, "8-bit-integer-16-bit-default"}};
};

// Every dialog's check boxes take the same words.
TEST_F(DialogFields, CheckBoxesTakeTheSameWords) {
    // Words are matched without regard to case but with no trimming, so " 1" and "yes " are
    // refused, as are other spellings of true and false.
    const std::pair<const char*, bool> accepted[] = {
        {"1", true},  {"on", true},   {"yes", true}, {"YES", true}, {"On", true},
        {"0", false}, {"off", false}, {"no", false}, {"NO", false}, {"oFF", false},
    };
    const char* refused[] = {"checked", "unchecked", "true", "false", "y",   "n",
                             "2",       "",          " 1",   "yes ",  "onn", "maybe"};
    for (const auto& [model, name] : boxes) {
        SCOPED_TRACE(name);
        for (const auto& [word, on] : accepted) {
            std::string error;
            ASSERT_TRUE(model->Set(name, word, error)) << word << ": " << error;
            EXPECT_EQ(model->Get(name), on ? "1" : "0") << word;
        }
        for (const char* word : refused) {
            const std::string before = model->Get(name);
            std::string error;
            EXPECT_FALSE(model->Set(name, word, error)) << word;
            // A refusal must name the field in its error text and leave the value as it was read
            // just before.
            EXPECT_NE(error.find(name), std::string::npos) << error;
            EXPECT_EQ(model->Get(name), before) << word;
        }
    }
}

// What a field says it takes is what setting it takes: a widget bound to the description
// offers exactly the values the batch tool accepts.
TEST_F(DialogFields, NumberRangesAndLengthsAreWhatSetTakes) {
    for (DialogModel* model :
         {static_cast<DialogModel*>(&defaults), static_cast<DialogModel*>(&fits)}) {
        for (const DialogField& f : model->Fields()) {
            SCOPED_TRACE(f.name);
            std::string error;
            // Disabled, label and read-only fields refuse even a plain "1".
            if (!f.enabled || f.kind == DialogField::Kind::Label ||
                f.kind == DialogField::Kind::ReadOnly) {
                EXPECT_FALSE(model->Set(f.name, "1", error));
                continue;
            }
            // Only ranges bounded on both sides within ±100000 are probed. Both ends are
            // inclusive, and one step past either end is refused.
            if (f.kind == DialogField::Kind::Number && f.min < f.max && f.min > -100000 &&
                f.max < 100000) {
                EXPECT_TRUE(model->Set(f.name, std::to_string(f.min), error)) << error;
                EXPECT_TRUE(model->Set(f.name, std::to_string(f.max), error)) << error;
                EXPECT_FALSE(model->Set(f.name, std::to_string(f.min - 1), error));
                EXPECT_FALSE(model->Set(f.name, std::to_string(f.max + 1), error));
            }
            // Length is probed at maxLength, which is accepted, and one more, which is refused.
            // The value is all '1's so it suits number fields too, except for the date field,
            // which takes only dates and so gets a ten-character date; the ASSERT ties that date
            // to the field's length.
            if ((f.kind == DialogField::Kind::Text || f.kind == DialogField::Kind::Number) &&
                f.maxLength > 0) {
                // The FITS date takes dates only: a date as long as the field.
                const std::string longest =
                    f.name == "date" ? "2024-03-05" : std::string(f.maxLength, '1');
                ASSERT_EQ(longest.size(), f.maxLength);
                EXPECT_TRUE(model->Set(f.name, longest, error)) << error;
                EXPECT_FALSE(model->Set(f.name, std::string(f.maxLength + 1, '1'), error));
            }
        }
    }
    // The disabled box and the port label are described as such.
    int described = 0;
    // Each of the three named fields adds one to described only when it has the expected
    // description, so 3 means all three matched.
    for (const DialogField& f : defaults.Fields()) {
        if (f.name == "unsigned-int-fits-format")
            described += !f.enabled;
        if (f.name == "filter-wheel-port")
            described += f.kind == DialogField::Kind::Label;
        if (f.name == "com-port-for-telescope-control")
            described += f.min == 1 && f.max == 7;
    }
    EXPECT_EQ(described, 3);
}

// A choice may be given as its caption or in name form (lower case, hyphens for blanks and dots),
// matched without regard to case. A leading part of a name is accepted when only one caption
// starts with it: "0-2" gives index 3, but "0" is refused because 0.8, 0.5 and 0.2 all start with
// it. "0-3" starts nothing and "pixel" is not at the start. The error text stays empty exactly
// when the value is accepted.
TEST(FieldParse, ChoiceByCaptionInNameForm) {
    DialogField f{"drift-threshold",
                  "Ignore drift Less than",
                  DialogField::Kind::Choice,
                  {"1.0 pixel", "0.8 pixel", "0.5 pixel", "0.2 pixel"}};
    const std::pair<const char*, int> cases[] = {
        {"0-5-pixel", 2}, {"0.5 pixel", 2}, {"0-2", 3},
        {"1-0-PIXEL", 0}, {"0", -1},  // the start of three names
        {"0-3", -1},      {"", -1},         {"pixel", -1},
    };
    for (const auto& [value, index] : cases) {
        std::string error;
        const auto got = ParseChoiceField(f, value, error);
        EXPECT_EQ(got ? static_cast<int>(*got) : -1, index) << value;
        EXPECT_EQ(error.empty(), index >= 0) << value;
    }
}

}  // namespace
}  // namespace qdm
