// The FITS texts of the settings file: a quote survives a write and a read, and the files of
// older versions, which wrote a quote single, read as they always did.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/script_host.h"
#include "core/settings.h"
#include "support/test_support.h"

namespace qdm {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kObjectAt = 45;
constexpr std::size_t kHistoryAt = 445;
constexpr std::size_t kFilterAt = 1085;

// The test's own card: keyword, the value as given, a closing quote unless the value fills the
// card, blanks to 80.
std::string Card(const std::string& keyword, const std::string& value) {
    std::string card = keyword + value;
    if (card.size() < 80)
        card += "'";
    card.resize(80, ' ');
    return card;
}

class SettingsTexts : public ::testing::Test {
  protected:
    SettingsTexts() : path(dir.path() + "/c/autosave/QDM_R4C.ini") {
        std::filesystem::create_directories(dir.path() + "/c/autosave");
    }

    std::string At(const Bytes& b, std::size_t offset, std::size_t size = 80) {
        return std::string(b.begin() + static_cast<std::ptrdiff_t>(offset),
                           b.begin() + static_cast<std::ptrdiff_t>(offset + size));
    }
    FitsDetails Load() {
        ProgramSettings s;
        FitsDetails f;
        EXPECT_EQ(LoadSettings(path, s, f, host), 0);
        return f;
    }

    test::TempDir dir;
    std::string path;
    ScriptHost host;
};

// A quote in a one-card text is stored doubled; a value too long for the card keeps its first
// characters whole, so no pair is split into a quote that would end the value.
TEST_F(SettingsTexts, AQuoteInACardIsStoredDoubled) {
    const std::string x67(67, 'x');
    const std::string x68(68, 'x');
    struct Case {
        std::string text;
        std::string inCard;
        std::string readBack;
    };
    const Case cases[] = {
        {"it's M42", "it''s M42", "it's M42"},
        {"'", "''", "'"},
        {"'a' and 'b'", "''a'' and ''b''", "'a' and 'b'"},
        {x67 + "'", x67 + "''", x67 + "'"},  // fills the card: no room for the closing quote
        {x68 + "'", x68, x68},               // the pair does not fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FitsDetails f;
        f.Object = c.text;
        f.Filter = c.text;
        ASSERT_EQ(SaveSettings(path, ProgramSettings{}, f), 0);
        const Bytes b = test::ReadBytes(path);
        EXPECT_EQ(At(b, kObjectAt), Card("OBJECT  = '", c.inCard));
        EXPECT_EQ(At(b, kFilterAt), Card("FILTER  = '", c.inCard));
        const FitsDetails back = Load();
        EXPECT_EQ(back.Object, c.readBack);
        EXPECT_EQ(back.Filter, c.readBack);
    }
}

// History and comment pieces are stored as typed, closed by the card's last quote, and read
// back whole, a quote at the end of a piece included.
TEST_F(SettingsTexts, QuotesInHistoryAndCommentTextsAreKept) {
    const std::string text = "it's 'dark' " + std::string(55, 'h') + "'" + "O'Neil's";
    FitsDetails f;
    f.HistoryText = text;
    f.CommentText = "'";
    ASSERT_EQ(SaveSettings(path, ProgramSettings{}, f), 0);
    const Bytes b = test::ReadBytes(path);
    EXPECT_EQ(At(b, kHistoryAt), "HISTORY = '" + text.substr(0, 68) + "'");
    std::string second = "HISTORY = 'O'Neil's";
    second.resize(79, ' ');
    EXPECT_EQ(At(b, kHistoryAt + 80), second + "'");
    const FitsDetails back = Load();
    EXPECT_EQ(back.HistoryText, text);
    EXPECT_EQ(back.CommentText, "'");
}

// Files of older versions: a quote was written single. In a one-card text it ends the value, as
// it always did; in a history piece, closed in the card's last column, the text now reads whole.
TEST_F(SettingsTexts, OlderFilesWithASingleQuote) {
    ASSERT_EQ(SaveSettings(path, ProgramSettings{}, FitsDetails{}), 0);
    Bytes b = test::ReadBytes(path);
    const auto put = [&](std::size_t at, const std::string& card) {
        std::copy(card.begin(), card.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    };
    put(kObjectAt, Card("OBJECT  = '", "it's M42"));
    put(kFilterAt, Card("FILTER  = '", "Ha''"));  // the older "Ha'" : read now as written
    std::string piece = "HISTORY = 'it's dark";
    piece.resize(79, ' ');
    put(kHistoryAt, piece + "'");
    test::WriteBytes(path, b);

    const FitsDetails back = Load();
    EXPECT_EQ(back.Object, "it");
    EXPECT_EQ(back.Filter, "Ha'");
    EXPECT_EQ(back.HistoryText, "it's dark");
    // Nothing was rewritten.
    EXPECT_EQ(test::ReadBytes(path), b);
}

}  // namespace
}  // namespace qdm
