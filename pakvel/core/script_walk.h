// Where the texts and the relative jumps of one script lie: the walk of
// its instructions from start to end, for both script versions the games
// use (SCUMM v5 in the MI2-mode games, v6 in the DOTT-mode games). Pure:
// the script's bytes in, the places or the reason there are none out.
#pragma once

#include "outcome.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum class script_version { v5, v6 };

// One text as stored: from `at` to its terminating 00 (not counted in
// `length`). Escape sequences (FF xx ...) are part of it; their operands
// may hold 00 bytes, so the end is the first 00 outside an escape.
struct script_text {
    std::size_t at = 0;
    std::size_t length = 0;
    std::size_t instruction = 0;   // start of the instruction that carries it
};

// A signed 16-bit little-endian offset stored at `at`, counted from `from`
// (the end of its instruction): the target is from + offset.
struct script_jump {
    std::size_t at = 0;
    std::size_t from = 0;
    std::size_t instruction = 0;
};

struct script_walk {
    std::vector<std::size_t> instructions;   // the start of every instruction, rising
    std::vector<script_text> texts;   // in script order
    std::vector<script_jump> jumps;   // in script order
};

// Walks code[0, size) (the body of SCRP, LSCR after its number, ENCD,
// EXCD, or an object's verb code). Refused, naming the byte offset: an
// opcode the tables do not know, an instruction or text that runs past
// the end.
outcome<script_walk> walk_script(script_version version, const unsigned char *code, std::size_t size);

// The length of the escape sequence at text[0] (an FF): the FF, its code
// and the code's operands, at most `size` bytes; 0 when it runs past
// `size`. Codes 01, 02, 03 and 08 have no operand, every other code one
// 16-bit word (whose bytes may be 00); a voice reference, four FF 0A
// groups in a row, is one escape of 16 bytes.
std::size_t escape_length(const unsigned char *text, std::size_t size, script_version version);

// Where the text at text[0] ends: the offset of its terminating 00, the
// first 00 outside an escape; `size` when none lies before `size`.
std::size_t text_end(const unsigned char *text, std::size_t size, script_version version);

// Where a jump lands: its end plus its signed offset, counted in the same
// script (it may lie outside it; the caller decides what that means).
std::int64_t jump_target(const unsigned char *code, const script_jump &jump);
