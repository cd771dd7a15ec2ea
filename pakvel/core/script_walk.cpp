// Interim walk that knows a few opcodes of each version, until the full
// tables land: print to the ego, setObjectName, jump, breakHere, push and
// stop.
#include "script_walk.h"

#include "text_codec.h"

outcome<script_walk> walk_script(script_version version, const unsigned char *code, std::size_t size)
{
    outcome<script_walk> r;
    script_walk &w = r.value;
    std::size_t at = 0;
    auto fail = [&](const char *why) {
        r.error = std::string(why) + " at byte " + std::to_string(at);
        r.value = script_walk{};
        return r;
    };
    auto text = [&](std::size_t from, std::size_t instruction) -> bool {
        const std::size_t len = text_end(code + from, size - from);
        if (from + len >= size)
            return false;
        w.texts.push_back({from, len, instruction});
        at = from + len + 1;
        return true;
    };
    while (at < size) {
        const std::size_t start = at;
        w.instructions.push_back(start);
        const unsigned char op = code[at];
        if (version == script_version::v5) {
            if (op == 0x18) {
                if (size - at < 3)
                    return fail("an instruction cut short");
                w.jumps.push_back({at + 1, at + 3, start});
                at += 3;
            } else if (op == 0xA0 || op == 0x80) {
                ++at;
            } else if (op == 0xD8) {
                if (size - at < 2 || code[at + 1] != 0x0F || !text(at + 2, start))
                    return fail("an instruction cut short");
            } else if (op == 0x54) {
                if (size - at < 3 || !text(at + 3, start))
                    return fail("an instruction cut short");
            } else {
                return fail("an unknown opcode");
            }
        } else {
            if (op == 0x73) {
                if (size - at < 3)
                    return fail("an instruction cut short");
                w.jumps.push_back({at + 1, at + 3, start});
                at += 3;
            } else if (op == 0x65 || op == 0x66 || op == 0x6C) {
                ++at;
            } else if (op == 0x00) {
                at += 2;
            } else if (op == 0x01) {
                at += 3;
            } else if (op == 0xB9) {
                if (size - at < 2 || code[at + 1] != 0x4B || !text(at + 2, start))
                    return fail("an instruction cut short");
            } else if (op == 0x97) {
                if (!text(at + 1, start))
                    return fail("an instruction cut short");
            } else {
                return fail("an unknown opcode");
            }
        }
        if (at > size)
            return fail("an instruction cut short");
    }
    return r;
}
