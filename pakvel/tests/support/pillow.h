// The shared Pillow reader under the names the ripper's tests use.
#pragma once

#include "testsupport/Pillow.h"

#include <map>
#include <string>
#include <vector>

namespace pillow {

using picture = testsupport::PillowPicture;

// The pictures by path; a file Pillow cannot read is missing from the map
// and its complaint is in `errors`.
inline std::map<std::string, picture> read(const std::vector<std::string> &paths, std::string &errors)
{
    return testsupport::readWithPillow(paths, errors);
}

// Every frame of an animated picture as a viewer shows it.
using animation = testsupport::PillowAnimation;

inline std::map<std::string, animation> read_animations(const std::vector<std::string> &paths, std::string &errors)
{
    return testsupport::readAnimationsWithPillow(paths, errors);
}

}   // namespace pillow
