// The shared Pillow reader under the names the viewer's tests use.
#pragma once

#include "testsupport/Pillow.h"

namespace tvtest {
using testsupport::bgraToRgba;
using testsupport::PillowPicture;
using testsupport::readWithPillow;
} // namespace tvtest
