// texts.po back into the scripts. Every entry is checked before anything is
// built, so that one run names every reason the PO file is refused.
//
// An object's name that a script replaces while the game runs: the
// interpreter takes a new name only as long as the one stored with the
// object, so a stored name is padded with spaces up to the longest new name
// a script may give it. A script names its object as a constant (v5
// setObjectName's operand, or the v6 push before it) or through a variable;
// then every object whose stored name was long enough for the old new name
// may be the one.
#include "text_changes.h"
#include "game_texts.h"
#include "import.h"
#include "os_file.h"
#include "po_file.h"
#include "script_rebuild.h"
#include "text_export.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_map>

namespace {

// How the readers below give up; the public functions at the end turn it
// into an outcome.
struct refusal {
    std::string message;
};

constexpr std::uint64_t max_po_bytes = 256u << 20;
constexpr std::uint8_t space_byte = 0x20;

[[noreturn]] void refuse(std::string message)
{
    throw refusal{std::move(message)};
}

// A script's new name for an object, as stored before and after.
struct object_rename {
    int object = -1;   // -1: named through a variable
    std::size_t old_length = 0, new_length = 0;
};

std::uint16_t u16_at(const unsigned char *p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

// The object a rename instruction names as a constant, -1 when none; false
// when the instruction is no rename.
bool rename_target(script_version version, const unsigned char *code, const script_walk &walk, std::size_t instruction,
                   int &object)
{
    object = -1;
    const std::uint8_t op = code[instruction];
    if (version == script_version::v5) {
        if (op != 0x54 && op != 0xD4)
            return false;
        if (op == 0x54)
            object = u16_at(code + instruction + 1);
        return true;
    }
    if (op != 0x97)
        return false;
    const auto it = std::lower_bound(walk.instructions.begin(), walk.instructions.end(), instruction);
    if (it != walk.instructions.begin()) {
        const std::size_t before = *(it - 1);
        if (code[before] == 0x01 && instruction - before == 3)
            object = u16_at(code + before + 1);
        else if (code[before] == 0x00 && instruction - before == 2)
            object = code[before + 1];
    }
    return true;
}

// The new file must hold the block's body as built.
block_check same_body(std::vector<std::uint8_t> bytes)
{
    return [bytes = std::move(bytes)](const unsigned char *lec, std::size_t size, std::size_t block) -> std::string {
        if (block > size || size - block < bytes.size() ||
            !std::equal(bytes.begin() + block_header_size, bytes.end(), lec + block + block_header_size))
            return "the rebuilt script is not what the new file holds";
        return {};
    };
}

}   // namespace

text_changes collect_text_changes_or_refuse(const lec_data &file, const unsigned char *index, std::size_t index_size,
                                            const std::string &dir)
{
    text_changes out;
    const std::string po_path = dir + "/" + texts_file_name;
    std::string po_text;
    {
        const unique_fd fd(open_retrying(po_path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid() && errno == ENOENT)
            return out;
        struct stat info {};
        if (!fd.valid() || ::fstat(fd.get(), &info) != 0)
            refuse(po_path + ": " + std::strerror(errno));
        if (std::uint64_t(info.st_size) > max_po_bytes)
            refuse(po_path + ": larger than a PO file of a game can be");
        po_text.resize(std::size_t(info.st_size));
        if (const int code = read_all(fd.get(), po_text.data(), po_text.size()); code != 0)
            refuse(po_path + ": " + std::strerror(code));
    }
    out.present = true;
    bool have_map = false;
    const outcome<character_map> map = read_character_map(dir, have_map);
    if (!map.ok())
        refuse(map.error);
    const outcome<std::vector<po_entry>> po = read_po(po_text);
    if (!po.ok())
        refuse(po_path + ": " + po.error);
    // A PO file without translations changes nothing: the scripts are not walked.
    if (std::none_of(po.value.begin(), po.value.end(),
                     [](const po_entry &e) { return !e.fuzzy && !e.translation.empty() && e.translation != e.id; }))
        return out;
    const unsigned char *const lec = file.data.get();
    const outcome<game_texts> found = find_game_texts(lec, file.size, file.index, index, index_size);
    if (!found.ok())
        refuse(found.error);
    const game_texts &game = found.value;
    const std::vector<game_script> &scripts = game.scripts;

    // Each text by its msgctxt, and the line of the entry that translated it
    // (0: none yet).
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> where;
    where.reserve(game.text_count());
    std::vector<std::vector<int>> translated_on(scripts.size());
    std::unordered_map<std::string, std::size_t> refused_scripts;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        if (!scripts[i].error.empty()) {
            refused_scripts.emplace(script_name(scripts[i]), i);
            continue;
        }
        for (std::size_t k = 0; k < scripts[i].walk.texts.size(); ++k)
            where.emplace(text_context(scripts[i], k), std::pair(i, k));
        translated_on[i].resize(scripts[i].walk.texts.size());
    }

    std::vector<std::string> reasons;
    std::vector<std::map<std::size_t, std::vector<std::uint8_t>>> changes(scripts.size());
    for (const po_entry &e : po.value) {
        if (e.fuzzy || e.translation.empty() || e.translation == e.id)
            continue;
        const std::string entry =
            texts_file_name + std::string(":") + std::to_string(e.line) + " (msgctxt " + po_quoted(e.context) + "): ";
        if (!e.has_context) {
            reasons.push_back(entry + "an entry without msgctxt names no text");
            continue;
        }
        const auto at = where.find(e.context);
        if (at == where.end()) {
            const std::size_t hash = e.context.rfind(" #");
            const auto bad = refused_scripts.find(hash == std::string::npos ? e.context : e.context.substr(0, hash));
            if (bad != refused_scripts.end())
                reasons.push_back(entry + "its script cannot be decoded: " + scripts[bad->second].error);
            else
                reasons.push_back(entry + "the file has no such text");
            continue;
        }
        int &first = translated_on[at->second.first][at->second.second];
        if (first != 0) {
            reasons.push_back(entry + "a second translation of the text of line " + std::to_string(first));
            continue;
        }
        first = e.line;
        const game_script &s = scripts[at->second.first];
        const script_text &t = s.walk.texts[at->second.second];
        const std::string stored = decode_text(lec + s.code + t.at, t.length, map.value);
        if (stored != e.id) {
            reasons.push_back(entry + "msgid is not the text the file holds there, " + po_quoted(stored));
            continue;
        }
        outcome<std::vector<std::uint8_t>> encoded = encode_text(e.translation, map.value);
        if (!encoded.ok()) {
            reasons.push_back(entry + encoded.error);
            continue;
        }
        const std::string again = decode_text(encoded.value.data(), encoded.value.size(), map.value);
        if (const std::string diff = placeholder_difference(e.id, again); !diff.empty()) {
            reasons.push_back(entry + "the translation " + diff);
            continue;
        }
        if (encoded.value.size() == t.length &&
            std::equal(encoded.value.begin(), encoded.value.end(), lec + s.code + t.at))
            continue;   // the same bytes written otherwise ({int:07} for {int:7})
        changes[at->second.first].emplace(at->second.second, std::move(encoded.value));
    }
    if (!reasons.empty()) {
        std::string message = reasons.front();
        for (std::size_t i = 1; i < reasons.size(); ++i)
            message += "\n" + std::string(import_program_name) + ": " + reasons[i];
        refuse(message);
    }

    // Names a script gives objects while the game runs, and the stored names
    // they must fit.
    std::vector<object_rename> renames;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const game_script &s = scripts[i];
        if (!s.error.empty() || s.kind == script_kind::object_name)
            continue;
        for (std::size_t k = 0; k < s.walk.texts.size(); ++k) {
            object_rename r;
            if (!rename_target(game.version, lec + s.code, s.walk, s.walk.texts[k].instruction, r.object))
                continue;
            r.old_length = s.walk.texts[k].length;
            const auto changed = changes[i].find(k);
            r.new_length = changed == changes[i].end() ? r.old_length : changed->second.size();
            if (r.new_length > r.old_length)
                renames.push_back(r);
        }
    }
    for (std::size_t i = 0; i < scripts.size() && !renames.empty(); ++i) {
        const game_script &s = scripts[i];
        if (!s.error.empty() || s.kind != script_kind::object_name)
            continue;
        const std::size_t old_length = s.walk.texts[0].length;
        std::size_t needed = 0;
        for (const object_rename &r : renames)
            if (r.object == s.number || (r.object < 0 && old_length >= r.old_length))
                needed = std::max(needed, r.new_length);
        const auto changed = changes[i].find(0);
        std::vector<std::uint8_t> name = changed != changes[i].end()
                                             ? changed->second
                                             : std::vector<std::uint8_t>(lec + s.code, lec + s.code + old_length);
        if (name.size() >= needed)
            continue;
        name.resize(needed, space_byte);
        changes[i][0] = std::move(name);
        out.padded.push_back(script_name(s));
    }

    // The new blocks, one per block with a change; an object's verbs and
    // name share its OBCD.
    std::map<std::size_t, std::vector<std::size_t>> by_block;
    for (std::size_t i = 0; i < scripts.size(); ++i)
        if (!changes[i].empty())
            by_block[scripts[i].block].push_back(i);
    for (const auto &[block, members] : by_block) {
        block_replacement replacement;
        replacement.position = block;
        std::vector<std::uint8_t> &bytes = replacement.bytes;
        const std::size_t old_size = read_be32(lec + block + 4);
        std::map<std::size_t, std::vector<std::uint8_t>> new_parts;   // by the part's old position
        for (const std::size_t i : members) {
            const game_script &s = scripts[i];
            ++out.scripts;
            std::vector<text_replacement> list;
            for (auto &[k, b] : changes[i]) {
                out.texts.push_back({text_context(s, k), s.walk.texts[k].length, b.size()});
                list.push_back({k, b});
            }
            if (s.kind == script_kind::object_name) {
                std::vector<std::uint8_t> part(lec + s.code - block_header_size, lec + s.code);
                part.insert(part.end(), list[0].bytes.begin(), list[0].bytes.end());
                part.push_back(0);
                new_parts[s.code - block_header_size] = std::move(part);
                replacement.name = replacement.name.empty() ? script_name(s) : replacement.name;
                continue;
            }
            replacement.name = script_name(s);
            outcome<rebuilt_script> rebuilt =
                rebuild_script(game.version, lec + s.code, s.code_size, s.walk, list, script_name(s));
            if (!rebuilt.ok())
                refuse(rebuilt.error);
            if (s.kind != script_kind::verbs) {
                bytes.assign(lec + block, lec + s.code);
                bytes.insert(bytes.end(), rebuilt.value.code.begin(), rebuilt.value.code.end());
                continue;
            }
            // The verb table's offsets count from the VERB tag.
            std::vector<std::uint8_t> part(lec + s.verb, lec + s.code);
            const std::size_t code_from = s.code - s.verb;
            for (std::size_t e = block_header_size; part[e] != 0; e += 3) {
                const std::size_t offset = u16_at(&part[e + 1]);
                if (offset < code_from || offset > code_from + s.code_size)
                    continue;
                const std::size_t moved = code_from + moved_in_script(s.walk, list, offset - code_from);
                if (moved > 0xFFFF)
                    refuse(script_name(s) + ": verb " + std::to_string(part[e]) +
                           " would start past byte 65535 of its VERB block");
                part[e + 1] = std::uint8_t(moved);
                part[e + 2] = std::uint8_t(moved >> 8);
            }
            part.insert(part.end(), rebuilt.value.code.begin(), rebuilt.value.code.end());
            new_parts[s.verb] = std::move(part);
        }
        if (!new_parts.empty()) {
            // The OBCD again: its other parts as they are, the new ones in place.
            bytes.assign(lec + block, lec + block + block_header_size);
            std::size_t at = block + block_header_size;
            while (at + block_header_size <= block + old_size) {
                const std::size_t part_size = read_be32(lec + at + 4);
                if (const auto p = new_parts.find(at); p != new_parts.end()) {
                    std::vector<std::uint8_t> part = p->second;
                    const std::uint32_t n = std::uint32_t(part.size());
                    part[4] = std::uint8_t(n >> 24);
                    part[5] = std::uint8_t(n >> 16);
                    part[6] = std::uint8_t(n >> 8);
                    part[7] = std::uint8_t(n);
                    bytes.insert(bytes.end(), part.begin(), part.end());
                } else {
                    bytes.insert(bytes.end(), lec + at, lec + at + part_size);
                }
                at += part_size;
            }
            const std::string object = script_name(scripts[members.front()]);
            replacement.name = object.substr(0, object.rfind(' '));
        }
        out.grown += std::int64_t(bytes.size()) - std::int64_t(old_size);
        replacement.check = same_body(bytes);
        out.blocks.push_back(std::move(replacement));
    }
    return out;
}

bool texts_alone(const std::string &dir)
{
    struct stat info {};
    return ::stat((dir + "/manifest.json").c_str(), &info) != 0 && errno == ENOENT &&
           ::stat((dir + "/" + texts_file_name).c_str(), &info) == 0;
}

void report_texts(std::FILE *out, const text_changes &texts, bool dry_run)
{
    for (const changed_text &t : texts.texts)
        std::fprintf(out, "%s: %s (%zu bytes, %zu before)\n", t.context.c_str(),
                     dry_run ? "would be written" : "written", t.new_bytes, t.old_bytes);
    for (const std::string &name : texts.padded)
        std::fprintf(out, "%s: padded with spaces for the longer name a script gives it\n", name.c_str());
}

void print_text_summary(std::FILE *out, const text_changes &texts, bool dry_run)
{
    const std::size_t n = texts.texts.size();
    const std::int64_t grown = texts.grown;
    std::fprintf(out, "%s%zu text%s changed in %zu script%s; the scripts %s by %lld bytes\n",
                 dry_run ? "dry run, nothing written: " : "", n, n == 1 ? "" : "s", texts.scripts,
                 texts.scripts == 1 ? "" : "s",
                 grown < 0 ? (dry_run ? "would shrink" : "shrank") : (dry_run ? "would grow" : "grew"),
                 static_cast<long long>(grown < 0 ? -grown : grown));
}

outcome<text_changes> collect_text_changes(const lec_data &file, const unsigned char *index, std::size_t index_size,
                                           const std::string &dir)
{
    try {
        return {collect_text_changes_or_refuse(file, index, index_size, dir), {}};
    } catch (const refusal &why) {
        return failure{why.message};
    }
}
