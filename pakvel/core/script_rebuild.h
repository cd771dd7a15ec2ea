// A script with some of its texts replaced: the bytes between the texts
// kept, every relative jump whose span crosses a changed text moved with
// it, and the script walked again to prove it whole. Pure: the old code,
// its walk and the new texts in, the new code or the reason out.
#pragma once

#include "outcome.h"
#include "script_walk.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// New bytes (without the 00 that ends them) for text `text` of the walk.
struct text_replacement {
    std::size_t text = 0;
    std::vector<std::uint8_t> bytes;
};

struct rebuilt_script {
    std::vector<std::uint8_t> code;
    std::vector<std::size_t> text_positions;   // each text's new start, by the walk's order
    std::int64_t grown = 0;
};

// The old position `position` of code moved by the texts replaced before
// it (`changes` sorted by text).
std::size_t moved_in_script(const script_walk &walk, const std::vector<text_replacement> &changes,
                            std::size_t position);

// Rebuilds code[0, size). Replacements sorted by text, at most one per text.
// Refused, naming `name`: a jump that no longer fits 16 bits, a new walk
// that disagrees (an instruction cut, a jump off an instruction start that
// was on one, a text not where it was put).
outcome<rebuilt_script> rebuild_script(script_version version, const unsigned char *code, std::size_t size,
                                       const script_walk &walk, const std::vector<text_replacement> &changes,
                                       const std::string &name);
