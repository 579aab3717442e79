/*
 * Defines StartUp, which takes the program state and leaves it untouched.
 */
#include "core/app_state.h"

namespace qdm {

void StartUp(AppState& state) {
    (void)state;
}

}  // namespace qdm
