#pragma once
// The program settings and their fixed-layout file.

namespace qdm {

struct ProgramSettings {};

}  // namespace qdm
