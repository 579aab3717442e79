#pragma once
// The numbered message catalogue: every warning and error the program shows.

#include <cstdint>
#include <string_view>

namespace qdm {

class Host;

constexpr std::string_view kMessageCaption = "QDM_R4_USB";
constexpr int16_t kOwnTextMessage = 50;

// The fixed text of a code; empty for codes outside the catalogue and for code 50.
std::string_view MessageText(int16_t code);

// Shows the message box for a code. Code 50 shows the caller's text; every other code ignores it.
// Returns the button pressed (1).
int ShowMessage(Host& host, int16_t code, std::string_view text = {});

// A value of 0 or more passes through; a negative one is reported as "ERROR <value> " and gives -1.
int32_t CheckResult(Host& host, int32_t value);

}  // namespace qdm
