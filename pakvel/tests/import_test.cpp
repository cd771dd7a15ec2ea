// pakvel-import as a user runs it: a LEC file and its index built here,
// exported by pakvel-export, some PNG files edited, imported, and the files
// compared byte for byte and exported again.
#include "costume_builder.h"
#include "export_program.h"
#include "game_files.h"
#include "index_file.h"
#include "picture_names.h"
#include "png_encoder.h"
#include "png_reader.h"
#include "process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>

using namespace lec;
using costume_fixture::costume_builder;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

process::result run_import(const std::vector<std::string> &args)
{
    return process::run(PAKVEL_IMPORT, args);
}

// Pixels that change from one to the next, column by column: one code byte each.
std::vector<std::uint8_t> busy_runs(std::size_t pixels, int colors)
{
    std::vector<std::uint8_t> rle;
    const bool c32 = colors == 32;
    for (std::size_t k = 0; k < pixels; ++k)
        costume_fixture::append_run(rle, 1 + int(k % 3), 1, c32);
    return rle;
}

// A costume whose table 0 shows A, B and A again (one stored picture in two
// slots) and table 1 shows C: A 4 x 6 in two colours, B 3 x 3 busy, C 1 x 1.
bytes test_costume(bool dott, bool colors32)
{
    costume_builder cb(dott, colors32);
    std::vector<std::uint8_t> a;
    costume_fixture::append_run(a, 1, 12, colors32);
    costume_fixture::append_run(a, 2, 12, colors32);
    const std::size_t pa = cb.add_image(4, 6, -2, -6, a, 4, 0);
    const std::size_t pb = cb.add_image(3, 3, 1, -3, busy_runs(9, cb.color_count()));
    const std::size_t pc = cb.add_image(1, 1, 0, 0, busy_runs(1, cb.color_count()));
    cb.layout_tables({{pa, pb, pa}, {pc}});
    cb.set_commands({0, 1});
    cb.add_record(0, {{0, 0, 1, false}, {1, 0, 0, false}});
    if (dott) {
        const std::uint32_t inner = std::uint32_t(cb.size() - 8);
        cb.put16(8, std::uint16_t(inner));
        cb.put16(10, std::uint16_t(inner >> 16));
    }
    return cb.payload();
}

// Room 1: a script, a costume of the mode asked for, a sound; room 2: a
// costume of the other mode and 32/16 colours, a script.
game_files test_game(bool dott, bool colors32)
{
    return build_game({{block("SCRP", bytes(8, 0x80)), cost(test_costume(dott, colors32)), block("SOUN", raw("snd"))},
                       {cost(test_costume(!dott, !colors32)), block("SCRP", bytes(8, 0x80))}});
}

bytes read_bytes(const fs::path &path)
{
    const std::string text = read_text(path);
    return bytes(text.begin(), text.end());
}

// An exported picture's slots, changed by `edit`, written back as an indexed PNG.
void edit_indexed(const fs::path &png, const std::vector<rgb8> &palette, const std::function<void(png_picture &)> &edit)
{
    const bytes stored = read_bytes(png);
    outcome<png_picture> picture = read_png(stored);
    ASSERT_TRUE(picture.ok()) << picture.error;
    ASSERT_TRUE(picture.value.indexed);
    edit(picture.value);
    png_encoder encoder;
    png_source source;
    source.width = int(picture.value.width);
    source.height = int(picture.value.height);
    source.pixels = picture.value.pixels.data();
    std::vector<std::uint8_t> out;
    std::string error;
    ASSERT_TRUE((error = encoder.encode(source, palette, out).error).empty()) << error;
    write_file(png.string(), out);
}

// The same picture written as an RGBA PNG, as a paint program saves it.
void write_rgba(const fs::path &png, unsigned w, unsigned h, const std::vector<std::uint8_t> &rgba)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, png.c_str(), 0, rgba.data(), 0, nullptr)) << image.message;
}

std::vector<rgb8> palette_of(const fs::path &out, int costume)
{
    const json manifest = json::parse(read_text(out / "manifest.json"));
    std::vector<rgb8> palette;
    for (const auto &c : manifest["costumes"][std::size_t(costume)]["palette"]) {
        const std::string hex = c.get<std::string>();
        palette.push_back(rgb8{std::uint8_t(std::stoi(hex.substr(1, 2), nullptr, 16)),
                               std::uint8_t(std::stoi(hex.substr(3, 2), nullptr, 16)),
                               std::uint8_t(std::stoi(hex.substr(5, 2), nullptr, 16))});
    }
    return palette;
}

// A LEC file and its index in a folder of their own, exported into "out".
struct workspace {
    temp_dir dir;
    game_files game;
    bool coded = true;
    std::string lec, index;
    fs::path out;

    workspace(bool dott, bool colors32, bool xor_coded = true, const std::string &stem = "GAME")
        : workspace(test_game(dott, colors32), xor_coded, stem)
    {
    }

    explicit workspace(game_files built, bool xor_coded = true, const std::string &stem = "GAME")
        : game(std::move(built)), coded(xor_coded)
    {
        lec = dir.file(stem + ".001");
        index = dir.file(stem + ".000");
        write_file(lec, xor_coded ? lec::xor_coded(game.lec) : game.lec);
        write_file(index, xor_coded ? lec::xor_coded(game.index) : game.index);
        out = dir.path() / "out";
        const process::result r = run_export_program({lec, out.string()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }

    bytes stored_lec() const { return coded ? lec::xor_coded(game.lec) : game.lec; }
    bytes stored_index() const { return coded ? lec::xor_coded(game.index) : game.index; }

    // Both files as they were written, and nothing else beside them but the export.
    void expect_untouched() const
    {
        EXPECT_EQ(read_bytes(lec), stored_lec());
        EXPECT_EQ(read_bytes(index), stored_index());
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"GAME.000", "GAME.001", "out"}));
    }

    // C (table 1) becomes 4 x 4 busy pixels: longer, so it moves.
    void grow_c(int costume)
    {
        edit_indexed(out / image_file_name(costume, 1, 0, "png"), palette_of(out, costume), [](png_picture &p) {
            p.width = 4;
            p.height = 4;
            p.pixels.resize(16);
            for (std::size_t k = 0; k < 16; ++k)
                p.pixels[k] = std::uint8_t(1 + k % 3);
        });
    }

    // B (table 0, slot 1) becomes one colour: shorter, in place.
    void flatten_b(int costume)
    {
        edit_indexed(out / image_file_name(costume, 0, 1, "png"), palette_of(out, costume),
                     [](png_picture &p) { std::fill(p.pixels.begin(), p.pixels.end(), 5); });
    }
};

class ImportModes : public ::testing::TestWithParam<std::tuple<bool, bool, bool>> {
protected:
    bool dott() const { return std::get<0>(GetParam()); }
    bool colors32() const { return std::get<1>(GetParam()); }
    bool coded() const { return std::get<2>(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Files, ImportModes,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(), ::testing::Bool()),
                         [](const auto &mode) {
                             return std::string(std::get<0>(mode.param) ? "DOTT" : "MI2") +
                                    (std::get<1>(mode.param) ? "_32" : "_16") +
                                    (std::get<2>(mode.param) ? "_xor" : "_plain");
                         });

}   // namespace

TEST_P(ImportModes, UneditedExportChangesNothing)
{
    workspace w(dott(), colors32(), coded());
    const process::result r = run_import({w.lec, w.out.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "nothing changed\n");
    EXPECT_EQ(r.err, "");
    w.expect_untouched();
}

TEST_P(ImportModes, EditRoundTripShowsTheEditAndNothingElse)
{
    workspace w(dott(), colors32(), coded());
    w.flatten_b(0);
    w.grow_c(1);
    const bytes edited_b = read_bytes(w.out / "c0_t0_i1.png");
    const bytes edited_c = read_bytes(w.out / "c1_t1_i0.png");
    const process::result r = run_import({"-v", w.lec, w.out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("c0_t0_i1.png: costume 0, table 0, image 1: written in place"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("c1_t1_i0.png: costume 1, table 1, image 0: moved to byte"), std::string::npos) << r.out;
    // C: 12 header bytes and 16 one-pixel runs.
    EXPECT_NE(r.out.find("2 pictures changed in 2 costumes: 1 in place, 1 moved; GAME.001 grew by 28 bytes\n"),
              std::string::npos)
        << r.out;
    // Each file kept as it was, in its own coding.
    EXPECT_EQ(read_bytes(w.lec + ".bak"), w.stored_lec());
    EXPECT_EQ(read_bytes(w.index + ".bak"), w.stored_index());
    const bytes lec_now = read_bytes(w.lec);
    EXPECT_EQ(lec_now.size(), w.game.lec.size() + 28);
    EXPECT_EQ(starts_plain(lec_now.data(), lec_now.size(), "LECF"), !coded());
    const bytes index_now = read_bytes(w.index);
    EXPECT_EQ(starts_plain(index_now.data(), index_now.size(), "RNAM"), !coded());

    // Exported again: the two edits, every other picture as before.
    const fs::path again = w.dir.path() / "again";
    const process::result e = run_export_program({w.lec, again.string()});
    ASSERT_EQ(e.exit_code, 0) << e.err;
    const json first = json::parse(read_text(w.out / "manifest.json"));
    const json second = json::parse(read_text(again / "manifest.json"));
    // Costume 0's pictures kept their sizes: its animations too. Costume 1's
    // frames and sheet grew with C.
    EXPECT_EQ(first["costumes"][0], second["costumes"][0]);
    json one = second["costumes"][1];
    for (const char *grown : {"animations", "sheet_width", "sheet_height"})
        one[grown] = first["costumes"][1][grown];
    EXPECT_EQ(first["costumes"][1], one);
    for (const auto &image : second["images"]) {
        const std::string file = image["file"];
        const bytes now = read_bytes(again / file);
        const bytes want = file == "c0_t0_i1.png"   ? edited_b
                           : file == "c1_t1_i0.png" ? edited_c
                                                    : read_bytes(w.out / file);
        EXPECT_EQ(now, want) << file;
    }
    // Once more: nothing left to change.
    EXPECT_EQ(run_import({w.lec, again.string()}).out, "nothing changed\n");
}

TEST(Import, OnlyInPlaceChangesLeaveTheIndexAloneAndNeedNone)
{
    workspace w(false, false);
    w.flatten_b(0);
    fs::remove(w.index);
    const process::result r = run_import({w.lec, w.out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "1 picture changed in 1 costume: 1 in place, 0 moved; GAME.001 grew by 0 bytes\n" + w.lec +
                         " written (the original kept as GAME.001.bak)\n");
    EXPECT_EQ(read_bytes(w.lec).size(), w.game.lec.size());
    EXPECT_FALSE(fs::exists(w.index));

    // A .bak that is there already is the original: it stays.
    w.flatten_b(1);
    ASSERT_EQ(run_import({w.lec, w.out.string()}).exit_code, 0);
    EXPECT_EQ(read_bytes(w.lec + ".bak"), w.stored_lec());
}

TEST(Import, SharedPictureTakesTheEditOfEitherSlotButNotTwoDifferentOnes)
{
    workspace w(false, false);
    const std::vector<rgb8> palette = palette_of(w.out, 0);
    edit_indexed(w.out / "c0_t0_i2.png", palette, [](png_picture &p) { p.pixels[0] = 7; });
    process::result r = run_import({"-v", "--dry-run", w.lec, w.out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("c0_t0_i2.png: costume 0, table 0, image 2: would "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("; also shown by c0_t0_i0.png\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("dry run, nothing written: 1 picture changed"), std::string::npos) << r.out;
    w.expect_untouched();

    edit_indexed(w.out / "c0_t0_i0.png", palette, [](png_picture &p) { p.pixels[1] = 7; });
    r = run_import({w.lec, w.out.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "pakvel-import: c0_t0_i0.png and c0_t0_i2.png show the same stored picture of costume 0 and were "
                     "edited differently: edit one of them only, or both alike\n");
    w.expect_untouched();
}

TEST(Import, ColourNotInThePaletteIsNamedWithItsPixelAndNearestSlots)
{
    workspace w(false, false);
    // The room palette gives slot m the colour (m, 0, 255 - m).
    std::vector<std::uint8_t> rgba;
    for (int k = 0; k < 9; ++k) {
        const std::uint8_t m = k == 4 ? 9 : 1;
        rgba.insert(rgba.end(), {m, 0, std::uint8_t(255 - m), std::uint8_t(k == 0 ? 0 : 255)});
    }
    write_rgba(w.out / "c0_t0_i1.png", 3, 3, rgba);
    process::result r = run_import({"--dry-run", w.lec, w.out.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;   // every colour is a slot; alpha 0 the background

    rgba[4 * 5 + 0] = 3;   // pixel (2, 1): (3, 0, 254), between slots 3 and 2
    rgba[4 * 5 + 2] = 254;
    write_rgba(w.out / "c0_t0_i1.png", 3, 3, rgba);
    r = run_import({w.lec, w.out.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "pakvel-import: c0_t0_i1.png: pixel (2, 1) has the colour #0300fe, which is not in the costume's "
                     "palette; nearest are slot 2 (#0200fd), slot 1 (#0100fe), slot 3 (#0300fc)\n");
    w.expect_untouched();
}

TEST(Import, RefusalsLeaveBothFilesAsTheyWere)
{
    const struct {
        const char *name;
        std::function<void(workspace &)> damage;
        std::vector<std::string> options;
        std::string message;   // what standard error holds
    } cases[] = {
        {"a LEC file of other costumes",
         [](workspace &w) {
             // The manifest of another game, whose room 2 costume has the other colour count.
             workspace other(true, true);
             fs::copy_file(other.out / "manifest.json", w.out / "manifest.json", fs::copy_options::overwrite_existing);
         },
         {},
         "pakvel-import: manifest.json does not describe GAME.001: costume 0 is of mode MI2, the manifest says DOTT\n"},
        {"an index of another file",
         [](workspace &w) {
             w.grow_c(0);
             bytes index = w.game.index;
             const auto dirs = read_index_file(index.data(), index.size());
             ASSERT_TRUE(dirs.ok());
             const index_directory &dcos = dirs.value.directories[2];
             put_le32(index.data() + dcos.offsets_at + 4, dcos.offset(index.data(), 1) + 1);
             write_file(w.index, xor_coded(index));
             w.game.index = index;
         },
         {},
         "The index file does not match the LEC file: DCOS entry 1 (room 1, offset "},
        {"a truncated PNG",
         [](workspace &w) {
             bytes png = read_bytes(w.out / "c0_t0_i1.png");
             png.resize(png.size() - 20);
             write_file((w.out / "c0_t0_i1.png").string(), png);
         },
         {},
         "/c0_t0_i1.png: the PNG file is damaged: "},
        {"a slot past the costume's colours",
         [](workspace &w) {
             std::vector<rgb8> palette = palette_of(w.out, 0);
             palette.resize(40);
             edit_indexed(w.out / "c0_t0_i1.png", palette, [](png_picture &p) { p.pixels[3] = 20; });
         },
         {},
         "pakvel-import: c0_t0_i1.png: pixel (0, 1) is colour slot 20, past the costume's 16 colours\n"},
        {"moving without an index",
         [](workspace &w) {
             w.grow_c(0);
             fs::rename(w.index, w.dir.file("elsewhere"));
         },
         {},
         "must move, and that needs the index file: there is none beside it; give it with --index\n"},
        {"a manifest that is not JSON",
         [](workspace &w) { write_file((w.out / "manifest.json").string(), raw("{\"costume_count\": ")); },
         {},
         "/manifest.json: the manifest is not valid JSON\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        workspace w(false, false);
        c.damage(w);
        std::vector<std::string> args = c.options;
        args.push_back(w.lec);
        args.push_back(w.out.string());
        const process::result r = run_import(args);
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_TRUE(r.err.starts_with("pakvel-import: ")) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(read_bytes(w.lec), w.stored_lec());
        if (fs::exists(w.index)) {
            EXPECT_EQ(read_bytes(w.index), xor_coded(w.game.index));
        }
        for (const std::string &f : files_in(w.dir.path()))
            EXPECT_EQ(f.find(".bak"), std::string::npos) << f;
    }
}

TEST(Import, FailedWriteLeavesBothFilesAndNothingBeside)
{
    workspace w(false, false);
    w.grow_c(0);
    // Files may not grow past 1 KB: the new LEC file cannot be written whole,
    // as on a full disk.
    const process::result r = process::run(
        "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", PAKVEL_IMPORT, w.lec, w.out.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Cannot write " + w.lec + ": File too large"), std::string::npos) << r.err;
    w.expect_untouched();
}

namespace {

// Runs pakvel-import with `args`, its signals as a shell starts it, and sends
// it `sig` the moment its first staged file appears in `dir`. Its wait status.
int import_stopped_when_staging(const std::vector<std::string> &args, const fs::path &dir, int sig)
{
    const int watch = inotify_init1(IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
    std::vector<std::string> words = {PAKVEL_IMPORT};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            ::signal(s, SIG_DFL);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    bool sent = false;
    alignas(inotify_event) char events[4096];
    while (!sent) {
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, 50) > 0) {
            const ssize_t n = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < n && !sent;) {
                const auto *e = reinterpret_cast<const inotify_event *>(events + at);
                const std::string_view name = e->len ? e->name : "";
                if (name.starts_with(".") && name.find(".pakvel-") != std::string_view::npos)
                    sent = ::kill(pid, sig) == 0;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        } else if (::waitpid(pid, &status, WNOHANG) == pid) {
            ::close(watch);
            ADD_FAILURE() << "pakvel-import ended before it staged a file";
            return status;
        }
    }
    ::close(watch);
    ::waitpid(pid, &status, 0);
    return status;
}

}   // namespace

TEST(Import, StoppedBySignalLeavesNoStagedFileAndNoHalfChangedPair)
{
    // Room 1 holds a large sound after its costume: the new LEC file takes a
    // while to write, and the sound's directory entry moves.
    workspace w(build_game({{cost(test_costume(false, false)), block("SOUN", bytes(16u << 20, 0x5A))},
                            {cost(test_costume(true, true)), block("SCRP", bytes(8, 0x80))}}));
    w.grow_c(0);   // moves: both files change
    const fs::path whole = w.dir.path() / "whole";
    const process::result r = run_import({"-o", whole.string(), w.lec, w.out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const bytes replaced_lec = read_bytes(whole / "GAME.001"), replaced_index = read_bytes(whole / "GAME.000");
    ASSERT_NE(replaced_index, w.stored_index());

    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        bool stopped_while_staging = false;
        for (int attempt = 0; attempt < 5 && !stopped_while_staging; ++attempt) {
            write_file(w.lec, w.stored_lec());
            write_file(w.index, w.stored_index());
            fs::remove(w.lec + ".bak");
            fs::remove(w.index + ".bak");
            const int status = import_stopped_when_staging({w.lec, w.out.string()}, w.dir.path(), sig);
            // On a busy machine the import may end before the signal reaches it
            // (a finished child still takes a signal without a word): try again.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                continue;
            // Ended by the signal, as a shell sees it: status 128 + the signal.
            ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
            EXPECT_EQ(WTERMSIG(status), sig);
            // Either as they were, or both replaced whole with the originals
            // kept (the signal came once the files were being swapped); no
            // staged file beside them either way.
            if (read_bytes(w.lec) == w.stored_lec()) {
                stopped_while_staging = true;
                EXPECT_EQ(read_bytes(w.index), w.stored_index());
                EXPECT_EQ(files_in(w.dir.path()), (std::vector<std::string>{"GAME.000", "GAME.001", "out", "whole"}));
            } else {
                EXPECT_EQ(read_bytes(w.lec), replaced_lec);
                EXPECT_EQ(read_bytes(w.index), replaced_index);
                EXPECT_EQ(read_bytes(w.lec + ".bak"), w.stored_lec());
                EXPECT_EQ(read_bytes(w.index + ".bak"), w.stored_index());
                EXPECT_EQ(files_in(w.dir.path()), (std::vector<std::string>{"GAME.000", "GAME.000.bak", "GAME.001",
                                                                            "GAME.001.bak", "out", "whole"}));
            }
        }
        EXPECT_TRUE(stopped_while_staging) << "the signal never came while the files were being written";
    }
}

TEST(Import, OutputFolderGetsBothFilesAndTheSourcesStay)
{
    workspace w(true, false);
    w.grow_c(0);
    const fs::path dest = w.dir.path() / "patched";
    const process::result r = run_import({"-o", dest.string(), w.lec, w.out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(files_in(dest), (std::vector<std::string>{"GAME.000", "GAME.001"}));
    EXPECT_EQ(read_bytes(w.lec), w.stored_lec());
    EXPECT_EQ(read_bytes(w.index), w.stored_index());
    EXPECT_NE(read_bytes(dest / "GAME.001"), w.stored_lec());
    EXPECT_NE(read_bytes(dest / "GAME.000"), w.stored_index());
    EXPECT_FALSE(fs::exists(w.lec + ".bak"));

    // The folder of the files themselves is refused: that would be in place without a .bak.
    const process::result same = run_import({"-o", w.dir.path().string(), w.lec, w.out.string()});
    EXPECT_EQ(same.exit_code, 1);
    EXPECT_NE(same.err.find("leave out -o"), std::string::npos) << same.err;
}

TEST(Import, IndexIsFoundInAnyCaseOrGivenWithIndex)
{
    workspace w(false, false, true, "game");
    w.grow_c(0);
    fs::rename(w.index, w.dir.file("GAME.000"));
    process::result r = run_import({"--dry-run", w.lec, w.out.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    fs::rename(w.dir.file("GAME.000"), w.dir.file("other.idx"));
    r = run_import({"--dry-run", w.lec, w.out.string()});
    EXPECT_EQ(r.exit_code, 1);
    r = run_import({"--dry-run", "--index", w.dir.file("other.idx"), w.lec, w.out.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(Import, WrongArgumentsGiveExitCodeTwoAndHelpExplains)
{
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {}, {"only.lec"}, {"a", "b", "c"}, {"--bogus", "a", "b"}, {"--index"}, {"a", "b", "-o"}}) {
        const process::result r = run_import(args);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find("usage: pakvel-import"), std::string::npos);
    }
    const process::result help = run_import({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--dry-run"), std::string::npos);
}

TEST(Import, FrameMovesByItsTwoNumbersInTheManifest)
{
    workspace w(false, true);
    json manifest = json::parse(read_text(w.out / "manifest.json"));
    for (auto &image : manifest["images"])
        if (image["file"] == "c0_t1_i0.png") {
            image["x"] = -7;
            image["y"] = 12;
        }
    write_file((w.out / "manifest.json").string(), raw(manifest.dump(2)));
    const process::result r = run_import({"-v", w.lec, w.out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("c0_t1_i0.png: costume 0, table 1, image 0: written in place (13 bytes, 13 before)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_bytes(w.lec).size(), w.game.lec.size());

    const fs::path again = w.dir.path() / "again";
    ASSERT_EQ(run_export_program({w.lec, again.string()}).exit_code, 0);
    const json after = json::parse(read_text(again / "manifest.json"));
    EXPECT_EQ(after["images"], manifest["images"]);
}
