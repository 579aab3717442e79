#pragma once
// What a load or save works on: the parts of the program state the file functions read or change.
// A struct of references, passed by value; the program state hands one out.

#include <string>

#include "core/fits_details.h"
#include "core/frame_store.h"
#include "core/host.h"
#include "core/settings.h"
#include "files/file_state.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace qdm {

struct FileContext {
    Host& host;
    Clock& clock;
    const DataRoot& root;
    FrameStore& frames;
    ProgramSettings& settings;
    FitsDetails& fits;
    FileState& files;

    std::string SettingsFile() const { return root.Map(kSettingsPath); }
};

}  // namespace qdm
