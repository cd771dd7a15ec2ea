// The one road by which a game's files change: new bytes for any set of
// blocks of a decoded LEC file, and the file pair that results. Every block
// around a changed one takes its new size, LOFF its rooms' new positions and
// the index file's directories their blocks' new offsets, whether the
// blocks grow or shrink. The two files are checked for agreement before and
// after. Pure: bytes in, the new bytes or the reason there are none out.
#pragma once

#include "index_file.h"
#include "lec_index.h"
#include "outcome.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The LEC file and, when one was found, its index file (both decoded).
struct lec_pair_view {
    const unsigned char *lec = nullptr;
    std::size_t lec_size = 0;
    const lec_index *walk = nullptr;
    const unsigned char *index = nullptr;   // null: no index file
    std::size_t index_size = 0;
};

// Asks of the new file whether the block came out as meant: `block` is
// where it lies there. Empty, or the reason in words.
using block_check = std::function<std::string(const unsigned char *lec, std::size_t size, std::size_t block)>;

// New bytes for one block: the whole block, its 8-byte header included. The
// big-endian size in the header is written by rewrite_blocks; any size the
// block keeps inside its body (the second, little-endian one of some
// blocks) is the caller's.
struct block_replacement {
    std::size_t position = 0;   // of the block's tag in the old decoded LEC file
    std::vector<std::uint8_t> bytes;
    std::string name;   // how messages name it ("costume 3", "script 12")
    block_check check;   // run on the new file when given
};

struct rewritten_files {
    std::vector<std::uint8_t> lec;   // decoded
    std::vector<std::uint8_t> index;   // decoded; the old bytes when unchanged, empty without an index file
    bool index_changed = false;
    std::int64_t grown = 0;   // bytes the LEC file grew by (negative: shrank)
    std::vector<std::size_t> positions;   // each replaced block's position in the new file, in the order given
};

// How the two files hang together, read once before anything changes:
// LOFF (its error kept: it matters only when blocks move) and, with an
// index file, its directories, both checked against the walk.
struct pair_layout {
    outcome<std::vector<loff_entry>> loff;
    index_directories directories;
};
outcome<pair_layout> read_pair_layout(const lec_pair_view &files);

// Runs work(0) .. work(count - 1), each once, on any threads, and returns
// when all have run.
using run_each = std::function<void(std::size_t count, const std::function<void(std::size_t)> &work)>;

// Replaces the blocks and moves everything after each. A replaced block
// must be a block of the file's tree: a child of LECF, of an LFLF, of a
// ROOM or of the blocks that hold others within a room (RMIM, IMnn, OBIM,
// OBCD, PALS, WRAP); two replaced blocks may not overlap. A change of size
// needs the index file, since its directories point past the blocks that
// move. Refused, with the reason: blocks that are not such children, sizes
// or positions past the format's 32 bits or past max_lec_file_bytes, a pair
// that disagrees before or after, a check that fails.
// The blocks' checks run through `each` when given; the first reason in the
// order given is the one given.
outcome<rewritten_files> rewrite_blocks(const lec_pair_view &files, const std::vector<block_replacement> &blocks,
                                        const run_each &each = {});
// The same for a pair whose layout was read (and checked) already.
outcome<rewritten_files> rewrite_blocks(const lec_pair_view &files, const pair_layout &layout,
                                        const std::vector<block_replacement> &blocks, const run_each &each = {});
