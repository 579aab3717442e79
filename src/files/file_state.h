#pragma once
// What the file commands remember between calls.

#include <cstdint>
#include <ctime>
#include <string>

#include "files/autosave_numbers.h"

namespace qdm {

struct FileState {
    uint16_t AutosaveCursor = 0;  // number of the last autosave loaded; 0 none
    std::time_t ExposureStartTime = 0;
    std::time_t ExposureEndTime = 0;
    int32_t LastFileType = 1;  // 1 native, 2 FITS, 3 other
    std::string LastDirectory;
    std::string DarkFramePath;
    std::string FlatFieldPath;
    AutosaveNumbers AutosaveTaken;  // the autosave folder's numbers, read once
    char Trailer[10] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
};

}  // namespace qdm
