// The texts' way out and in on a large generated game: 250 rooms, each with
// 64 KB of other data the texts pass over, 8 local scripts, an entry
// script and 4 objects (verb code and name), and 8 global scripts; about
// 4,500 scripts and 45,000 texts in a LEC file of about 18 MB, XOR-coded,
// with its index file.
//
//   texts-only export   pakvel-export --texts-only, as a user runs it
//   import every text   every msgstr set (each text one letter longer, so
//                       every script is rebuilt and every block after it
//                       moves), pakvel-import writing both files with -o
//
// Peers: `cat` of the LEC file to /dev/null (one read of it, a process as
// the export is one) and `cp` + `sync` of the LEC file. Medians of five
// runs; the ratios close the run (aims: 2 and 3).
#include "bench_timing.h"
#include "process.h"
#include "temp_dir.h"
#include "text_game.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using bench_timing::median_of;
using bench_timing::must;

namespace fs = std::filesystem;
using lec::bytes;

constexpr int rooms = 250;
constexpr int local_scripts = 8, global_scripts = 8, objects = 4, texts_per_script = 10;
constexpr std::size_t filler_per_room = 64 * 1024;
constexpr int runs = 5;

std::string line(int room, int script, int k)
{
    return "Line " + std::to_string(k) + " of script " + std::to_string(script) + " in room " + std::to_string(room) +
           ", said with some care.";
}

// Texts between jumps that cross them, forwards and back.
bytes script_code(const lec::script_ops &op, int room, int script)
{
    bytes code;
    for (int k = 0; k < texts_per_script; ++k) {
        const bytes say = op.say(line(room, script, k));
        lec::append(code, op.jump(int(say.size())));
        lec::append(code, say);
        lec::append(code, op.jump(-int(3 + say.size() + 3)));
    }
    lec::append(code, op.stop());
    return code;
}

lec::game_files game()
{
    const lec::script_ops op{false};
    std::vector<std::vector<bytes>> room_blocks;
    std::vector<bytes> room_scripts;
    for (int r = 0; r < rooms; ++r) {
        std::vector<bytes> blocks;
        for (int s = 0; s < global_scripts; ++s)
            blocks.push_back(lec::scrp(script_code(op, r, s)));
        blocks.push_back(lec::block("SOUN", bytes(filler_per_room, std::uint8_t(r))));
        room_blocks.push_back(std::move(blocks));
    }
    // One room block for every room: build_game puts the same ROOM first in each.
    bytes inner;
    for (int s = 0; s < local_scripts; ++s)
        lec::append(inner, lec::lscr(std::uint8_t(200 + s), script_code(op, 0, 100 + s)));
    lec::append(inner, lec::block("ENCD", script_code(op, 0, 99)));
    for (int o = 0; o < objects; ++o) {
        const bytes code = lec::cat({op.say("Look at it"), op.say("Take it"), op.stop()});
        lec::append(inner, lec::obcd(std::uint16_t(10 + o), {{1, 0}, {2, op.say("Look at it").size()}, {0xFF, 0}}, code,
                                     "thing " + std::to_string(o)));
    }
    return lec::build_game(room_blocks, lec::block("ROOM", lec::cat({lec::clut(), inner})));
}

// Every entry translated: its msgid with one more letter.
void translate_everything(const std::string &po_path)
{
    std::ifstream in(po_path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out;
    out.reserve(text.size() * 2);
    std::size_t at = 0;
    const std::string id = "\nmsgid \"", empty = "\"\nmsgstr \"\"\n";
    // The header's own msgid "" is passed over: it has no msgctxt before it.
    while (true) {
        const std::size_t start = text.find("msgctxt", at);
        if (start == std::string::npos)
            break;
        const std::size_t m = text.find(id, start);
        const std::size_t end = text.find(empty, m);
        const std::string msgid = text.substr(m + id.size(), end - m - id.size());
        out.append(text, at, end + 1 - at);
        out += "\nmsgstr \"" + msgid + "!\"\n";
        at = end + empty.size();
    }
    out.append(text, at, std::string::npos);
    std::ofstream(po_path, std::ios::binary | std::ios::trunc) << out;
}

}   // namespace

int main(int argc, char **argv)
{
    temp_dir scratch;
    const fs::path kept = argc > 1 ? fs::path(argv[1]) : fs::path();
    if (!kept.empty())
        fs::create_directories(kept);
    auto file = [&](const std::string &name) { return kept.empty() ? scratch.file(name) : (kept / name).string(); };
    const lec::game_files g = game();
    const std::string lec_path = file("GAME.001"), index_path = file("GAME.000");
    lec::write_file(lec_path, lec::xor_coded(g.lec));
    lec::write_file(index_path, lec::xor_coded(g.index));
    const std::string texts = file("texts"), out = file("out");

    must(process::run(PAKVEL_EXPORT_PROGRAM, {"--texts-only", lec_path, texts}), "pakvel-export");
    const process::result counted = process::run(PAKVEL_EXPORT_PROGRAM, {"--texts-only", lec_path, texts});
    std::printf("LEC file %.1f MB: %s", double(g.lec.size()) / 1e6, counted.out.c_str());

    const double read = median_of(
        runs, 28, "cat of the LEC file", [] {},
        [&] {
            must(process::run("/bin/sh", {"-c", "cat \"$0\" > /dev/null", lec_path}), "cat");
        });
    const double exported = median_of(
        runs, 28, "texts-only export", [] {},
        [&] {
            must(process::run(PAKVEL_EXPORT_PROGRAM, {"--texts-only", lec_path, texts}), "pakvel-export");
        });
    translate_everything(texts + "/texts.po");
    const double cp_sync = median_of(
        runs, 28, "cp and sync", [&] { fs::remove(file("copy")); },
        [&] {
            must(process::run("/bin/sh", {"-c", "cp \"$0\" \"$1\" && sync \"$1\"", lec_path, file("copy")}), "cp");
        });
    const double imported = median_of(
        runs, 28, "import every text", [&] { fs::remove_all(out); },
        [&] {
            must(process::run(PAKVEL_IMPORT_PROGRAM, {"-o", out, lec_path, texts}), "pakvel-import");
        });
    std::printf("texts-only export %.3f s, one read of the LEC file %.3f s: ratio %.2f (aim 2)\n", exported, read,
                exported / read);
    std::printf("import of every text %.3f s, cp and sync %.3f s: ratio %.2f (aim 3)\n", imported, cp_sync,
                imported / cp_sync);
    return 0;
}
