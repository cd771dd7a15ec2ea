// The ripper as a whole: start-up, the loaded file, the decoded costume and
// the browser. The pure decoders (lec_index.h, palette.h, costume_data.h,
// animation.h) need none of it.
#pragma once

#include "browser.h"
#include "costume.h"
#include "lec_reader.h"
#include "startup.h"
