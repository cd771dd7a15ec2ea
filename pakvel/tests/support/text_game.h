// Small games with scripts for the texts' tests, tools and benchmark: a
// few instructions of each script version that carry a text or a jump,
// and the blocks that hold scripts (SCRP, LSCR, ENCD, EXCD, OBCD with its
// VERB table and OBNA name).
#pragma once

#include "game_files.h"

#include <string>
#include <string_view>
#include <vector>

namespace lec {

// Instructions of both versions as their opcode tables encode them.
struct script_ops {
    bool v6 = false;

    // The ego says `text` (v5 printEgo with its text sub-op; v6 printEgo's
    // text form); the text's bytes as stored, 00 added.
    bytes say(std::string_view text) const
    {
        bytes out = v6 ? bytes{0xB9, 0x4B} : bytes{0xD8, 0x0F};
        append(out, raw(text));
        out.push_back(0);
        return out;
    }
    // A relative jump of `offset` bytes from its end.
    bytes jump(int offset) const
    {
        return {std::uint8_t(v6 ? 0x73 : 0x18), std::uint8_t(offset & 0xFF), std::uint8_t((offset >> 8) & 0xFF)};
    }
    // Renames object `object` while the game runs.
    bytes rename(std::uint16_t object, std::string_view text) const
    {
        bytes out = v6 ? bytes{0x01, std::uint8_t(object), std::uint8_t(object >> 8), 0x97}
                       : bytes{0x54, std::uint8_t(object), std::uint8_t(object >> 8)};
        append(out, raw(text));
        out.push_back(0);
        return out;
    }
    bytes pause() const { return {std::uint8_t(v6 ? 0x6C : 0x80)}; }
    bytes stop() const { return {std::uint8_t(v6 ? 0x65 : 0xA0)}; }
};

inline bytes scrp(const bytes &code)
{
    return block("SCRP", code);
}

inline bytes lscr(std::uint8_t number, const bytes &code)
{
    return block("LSCR", cat({bytes{number}, code}));
}

// An object's code: CDHD with its id, VERB with its table (verb, offset
// from the VERB tag) and code, OBNA with its name.
struct verb_entry {
    std::uint8_t verb;
    std::size_t code_at;   // in `code`
};
inline bytes obcd(std::uint16_t id, const std::vector<verb_entry> &verbs, const bytes &code, std::string_view name)
{
    bytes cdhd = {std::uint8_t(id), std::uint8_t(id >> 8)};
    append(cdhd, bytes(15, 0));
    const std::size_t table = 3 * verbs.size() + 1;
    bytes verb;
    for (const verb_entry &v : verbs) {
        const std::size_t offset = 8 + table + v.code_at;
        append(verb, {v.verb, std::uint8_t(offset), std::uint8_t(offset >> 8)});
    }
    verb.push_back(0);
    append(verb, code);
    bytes obna = raw(name);
    obna.push_back(0);
    return block("OBCD", {block("CDHD", cdhd), block("VERB", verb), block("OBNA", obna)});
}

// A room block of a DOTT-mode game (its palette in PALS) or an MI2-mode
// one (CLUT), with the room's scripts after the palette.
inline bytes script_room(bool v6, std::initializer_list<bytes> scripts)
{
    return block("ROOM", cat({v6 ? pals(apal()) : clut(), cat(scripts)}));
}

}   // namespace lec
