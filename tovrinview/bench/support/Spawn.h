// Whole processes run quietly and timed: the shared runner under the names
// the viewer's benchmarks use.
#pragma once

#include "testsupport/Process.h"

namespace tvbench {
using testsupport::spawnQuietly;
} // namespace tvbench
