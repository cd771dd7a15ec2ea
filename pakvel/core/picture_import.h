// Putting changed costume pictures back into a decoded LEC file and its
// index file: which bytes change, in place or appended to their costume,
// and every size, room position and directory entry that moves with them.
// Pure: bytes and changes in, the new bytes or the reason there are none out.
#pragma once

#include "block_rewrite.h"
#include "costume_data.h"
#include "index_file.h"
#include "lec_index.h"
#include "outcome.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

// A stored picture's header may start at most here in its costume block:
// the stored 16-bit offsets wrap past it to the costume's first bytes.
constexpr std::size_t max_picture_offset = 65535;

// A new state for one stored picture of a costume.
struct picture_change {
    int costume = 0;   // in file order, as the ripper counts them
    std::uint16_t offset = 0;   // of the stored picture in its costume block
    // The new width, height, x, y and colour numbers (row-major); its
    // move_x and move_y are taken from the stored picture.
    costume_picture picture;
};

struct placed_picture {
    int costume = 0;
    std::uint16_t old_offset = 0;
    std::size_t new_offset = 0;   // equal to old_offset when written in place
    std::size_t old_length = 0;   // header and the codes the decoder reads
    std::size_t new_length = 0;
    bool moved() const { return new_offset != old_offset; }
};

struct import_result {
    std::vector<std::uint8_t> lec;   // decoded; empty when there are no changes (the file stays as it is)
    std::vector<std::uint8_t> index;   // decoded; the old bytes when it had no reason to change
    bool index_changed = false;
    std::vector<placed_picture> pictures;   // in the order of the changes given
    int costumes_touched = 0;
    std::int64_t grown = 0;   // bytes the LEC file grew by (negative: shrank)
};

// Checks that the two files agree (always for the LOFF room list when
// something must move or an index is given), applies the changes, and
// checks the result the same way, together with every picture of each
// touched costume decoding to its new or old state. At most one change
// per stored picture.
// `decoded`, when given, holds costumes already decoded from these very bytes
// (by costume number; null where not), so that they are not decoded again
// (the pixels of the pictures that change are not used and may be left out);
// the result is checked by decoding it all the same.
// `each`, when given, runs the costumes' encoding and checking side by side:
// it must call work(0) .. work(count - 1), each once, on any threads, and
// return when all have run. The result and the first reason given do not
// depend on it.
// `other_blocks` are written in the same rewrite (rooms, scripts, charsets
// changed by the same run); none may be a costume that `changes` touch.
outcome<import_result> apply_picture_changes(const lec_pair_view &files, const std::vector<picture_change> &changes,
                                             std::span<const std::shared_ptr<const costume_data>> decoded = {},
                                             const run_each &each = {},
                                             std::vector<block_replacement> other_blocks = {});
