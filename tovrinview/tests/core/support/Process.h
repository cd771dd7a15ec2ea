// The shared child-process runner under the names the viewer's tests use.
#pragma once

#include "testsupport/Process.h"

namespace tvtest {
using testsupport::lines;
using testsupport::ProcessOptions;
using testsupport::ProcessResult;
using testsupport::runProcess;
} // namespace tvtest
