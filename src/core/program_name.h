#pragma once

namespace qdm {

// The application's name: the window caption starts with it ("QDM_R4C_USB - m42.fit").
constexpr const char* kApplicationTitle = "QDM_R4C_USB";

}  // namespace qdm
