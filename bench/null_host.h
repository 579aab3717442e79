#pragma once
// The benchmarks' host: the work itself is measured, not the bookkeeping of the test host. It
// counts the messages a run should never show.

#include "core/quiet_host.h"

namespace qdm::bench {

using NullHost = QuietHost;

}  // namespace qdm::bench
