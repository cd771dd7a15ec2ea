// Rebuilding a script around new texts. Only texts change size, and no
// instruction start, jump or jump origin lies inside a text, so every
// other position moves by what the texts before it grew.
#include "script_rebuild.h"

#include <algorithm>

namespace {

std::int16_t s16_at(const unsigned char *p)
{
    return std::int16_t(std::uint16_t(p[0] | (p[1] << 8)));
}

struct shift_table {
    std::vector<std::size_t> starts;   // old start of each changed text, rising
    std::vector<std::int64_t> after;   // what the code grew by up to and with that text
    std::size_t moved(std::size_t position) const
    {
        const auto it = std::lower_bound(starts.begin(), starts.end(), position);
        if (it == starts.begin())
            return position;
        return std::size_t(std::int64_t(position) + after[std::size_t(it - starts.begin()) - 1]);
    }
};

shift_table shifts(const script_walk &walk, const std::vector<text_replacement> &changes)
{
    shift_table t;
    std::int64_t grown = 0;
    for (const text_replacement &c : changes) {
        const script_text &old = walk.texts[c.text];
        grown += std::int64_t(c.bytes.size()) - std::int64_t(old.length);
        t.starts.push_back(old.at);
        t.after.push_back(grown);
    }
    return t;
}

bool starts_instruction(const std::vector<std::size_t> &instructions, std::size_t size, std::size_t at)
{
    return at == size || std::binary_search(instructions.begin(), instructions.end(), at);
}

}   // namespace

std::size_t moved_in_script(const script_walk &walk, const std::vector<text_replacement> &changes, std::size_t position)
{
    return shifts(walk, changes).moved(position);
}

outcome<rebuilt_script> rebuild_script(script_version version, const unsigned char *code, std::size_t size,
                                       const script_walk &walk, const std::vector<text_replacement> &changes,
                                       const std::string &name)
{
    outcome<rebuilt_script> result;
    rebuilt_script &out = result.value;
    const shift_table table = shifts(walk, changes);
    out.grown = table.after.empty() ? 0 : table.after.back();

    std::size_t total = size;
    for (const text_replacement &c : changes)
        total = total - walk.texts[c.text].length + c.bytes.size();
    out.code.reserve(total);
    std::size_t from = 0;
    for (const text_replacement &c : changes) {
        const script_text &old = walk.texts[c.text];
        out.code.insert(out.code.end(), code + from, code + old.at);
        out.code.insert(out.code.end(), c.bytes.begin(), c.bytes.end());
        from = old.at + old.length;
    }
    out.code.insert(out.code.end(), code + from, code + size);

    for (const script_jump &j : walk.jumps) {
        const std::int64_t target = std::int64_t(j.from) + s16_at(code + j.at);
        if (target < 0 || target > std::int64_t(size))
            continue;   // points outside the script: left as it is
        const std::int64_t offset = std::int64_t(table.moved(std::size_t(target))) - std::int64_t(table.moved(j.from));
        if (offset < -32768 || offset > 32767) {
            result.error = name + ": the jump at byte " + std::to_string(j.instruction) + " would have to reach " +
                           std::to_string(offset) + " bytes, past what its 16 bits hold";
            return result;
        }
        const std::size_t at = table.moved(j.at);
        out.code[at] = std::uint8_t(std::uint16_t(offset));
        out.code[at + 1] = std::uint8_t(std::uint16_t(offset) >> 8);
    }

    // The new code walked from start to end must be the old one, moved.
    const outcome<script_walk> again = walk_script(version, out.code.data(), out.code.size());
    auto refuse = [&](const std::string &why) { result.error = name + ": the rebuilt script does not check: " + why; };
    if (!again.ok()) {
        refuse(again.error);
        return result;
    }
    const script_walk &w = again.value;
    if (w.instructions.size() != walk.instructions.size() || w.jumps.size() != walk.jumps.size() ||
        w.texts.size() != walk.texts.size()) {
        refuse("its instructions, jumps or texts are not those it had");
        return result;
    }
    for (std::size_t i = 0; i < w.instructions.size(); ++i)
        if (w.instructions[i] != table.moved(walk.instructions[i])) {
            refuse("instruction " + std::to_string(i) + " does not start where it should");
            return result;
        }
    for (std::size_t i = 0; i < w.jumps.size(); ++i) {
        const std::int64_t old_target = std::int64_t(walk.jumps[i].from) + s16_at(code + walk.jumps[i].at);
        if (old_target < 0 || old_target > std::int64_t(size) ||
            !starts_instruction(walk.instructions, size, std::size_t(old_target)))
            continue;
        const std::int64_t target = std::int64_t(w.jumps[i].from) + s16_at(out.code.data() + w.jumps[i].at);
        if (target < 0 || target > std::int64_t(out.code.size()) ||
            !starts_instruction(w.instructions, out.code.size(), std::size_t(target))) {
            refuse("the jump at byte " + std::to_string(w.jumps[i].instruction) + " lands off an instruction");
            return result;
        }
    }
    out.text_positions.resize(w.texts.size());
    std::size_t next_change = 0;
    for (std::size_t k = 0; k < w.texts.size(); ++k) {
        const script_text &old = walk.texts[k];
        const bool changed = next_change < changes.size() && changes[next_change].text == k;
        const std::size_t length = changed ? changes[next_change].bytes.size() : old.length;
        const unsigned char *bytes = changed ? changes[next_change].bytes.data() : code + old.at;
        next_change += changed ? 1 : 0;
        if (w.texts[k].at != table.moved(old.at) || w.texts[k].length != length ||
            !std::equal(bytes, bytes + length, out.code.data() + w.texts[k].at)) {
            refuse("text #" + std::to_string(k) + " is not what was put there");
            return result;
        }
        out.text_positions[k] = w.texts[k].at;
    }
    return result;
}
