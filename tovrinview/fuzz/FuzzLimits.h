// The picture limits the decoder targets run with: room for every branch of
// the decoders (wide, tall, run-length and colour-mapped pictures, a font
// sheet of 8 x 12 cells), yet small enough that an input declaring a huge
// picture costs little, instead of allocating and filling hundreds of
// megabytes on every run.
#pragma once

#include "Picture.h"

namespace fuzzlimits {

inline constexpr tv::PictureLimits kPictureLimits{1024, std::size_t(256) << 10};

} // namespace fuzzlimits
