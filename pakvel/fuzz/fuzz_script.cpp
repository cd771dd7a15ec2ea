// The script walk on any bytes: the first byte picks the version (even v5,
// odd v6), the rest is the script. An error names a byte; a walk keeps
// every text and jump inside the script and on an instruction it found.
#include "fuzz_check.h"
#include "script_walk.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const script_version version = (data[0] & 1) ? script_version::v6 : script_version::v5;
    const unsigned char *code = data + 1;
    const std::size_t length = size - 1;
    const outcome<script_walk> got = walk_script(version, code, length);
    if (!got.ok()) {
        FUZZ_CHECK(got.error.rfind("byte ", 0) == 0);
        return 0;
    }
    const script_walk &walk = got.value;
    FUZZ_CHECK(length == 0 || (!walk.instructions.empty() && walk.instructions.front() == 0));
    for (std::size_t i = 0; i < walk.instructions.size(); ++i) {
        FUZZ_CHECK(walk.instructions[i] < length);
        FUZZ_CHECK(i == 0 || walk.instructions[i] > walk.instructions[i - 1]);
    }
    const auto found = [&](std::size_t at) {
        return std::binary_search(walk.instructions.begin(), walk.instructions.end(), at);
    };
    std::size_t previous_end = 0;
    for (const script_text &t : walk.texts) {
        FUZZ_CHECK(t.at > t.instruction && found(t.instruction));
        FUZZ_CHECK(t.at >= previous_end && t.length < length - t.at);
        FUZZ_CHECK(code[t.at + t.length] == 0);
        FUZZ_CHECK(text_end(code + t.at, length - t.at, version) == t.length);
        previous_end = t.at + t.length + 1;
    }
    for (const script_jump &j : walk.jumps) {
        FUZZ_CHECK(j.at > j.instruction && found(j.instruction));
        FUZZ_CHECK(j.at + 2 <= j.from && j.from <= length);
    }
    return 0;
}
