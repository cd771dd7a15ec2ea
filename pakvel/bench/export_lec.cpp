// pakvel-export on a whole game's costumes and rooms, two generated LEC files:
//   game       32 MB as a game's file is made: 250 rooms, each with sounds
//              and other blocks (96 KB the reader passes over) and two
//              costumes; 500 costumes of 40 pictures, 8 MB of them; 36 of
//              the rooms with their pictures: a background 200 pixels high
//              and 320 to 1280 wide, three objects of two states each
//   costumes   16 MB of nothing but costumes: 250 rooms of 4, 1,000
//              costumes of 40 pictures (the reader holds at most 1,024)
// Pictures are figures of about 40 x 56 pixels drawn as pixel art is. Every
// costume has four animation records, as games' costumes have: walking west
// and east (6 frames), standing (4) and talking (3), each limb one table.
//
//   BM_ExportProgram/f   pakvel-export as a user runs it, a process into a
//                        new folder: the figure to report
//   BM_Export/f          the same in this process
//   BM_DecodeOnly/f      reading and decoding, one thread
//   BM_DecodeAndEncode/f and PNG encoding in memory, one thread
//   BM_RoomDecode        the room decoder alone on the game file's rooms,
//                        one thread: MB of pixels a second
// So PNG encoding takes DecodeAndEncode - DecodeOnly of processor time.
//
// Peers, in the same run: `cp` of the LEC file (a process, as the program
// is one), `cp -r` of the folder the export writes (creating that many
// files is much of what is left to cost), and Pillow (Debian's python3-pil)
// writing the same pictures and sheets of the game file as indexed PNG
// files with colour 0 transparent at level 1, from raw colour numbers; its
// time is taken inside Python, start-up left out. The ratios close the run.
#define ALLEGRO_NO_MAGIC_MAIN
#include "seeded_random.h"
#include "bench_main.h"
#include "costume_builder.h"
#include "export.h"
#include "lec_builder.h"
#include "pakvel.h"
#include "room_builder.h"
#include "room_image.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace costume_fixture;
namespace fs = std::filesystem;

constexpr int tables_per_costume = 10;
constexpr int images_per_table = 4;

struct file_kind {
    const char *name;
    int rooms, costumes_per_room;
    std::size_t filler_per_room;   // room picture and sounds, passed over
};
const file_kind kinds[] = {{"game", 250, 2, 96 * 1024}, {"costumes", 250, 4, 0}};
// Rooms of the game file with pictures: every seventh.
constexpr int room_picture_every = 7;

std::map<std::string, std::vector<double>> g_seconds;
std::map<std::string, double> g_facts;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A figure as pixel art is drawn: colour 0 around an upright ellipse with
// an outline, inside it flat areas (head, body, legs) of a colour each,
// shaded on one side, and a highlight pixel here and there. Column-major, as
// the run data is.
std::vector<int> figure(int width, int height, int colors, lcg &random)
{
    std::vector<int> pixels;
    pixels.reserve(std::size_t(width) * std::size_t(height));
    int area_colors[4];
    for (int &c : area_colors)
        c = 2 + random.below(colors - 3);
    auto inside = [&](int x, int y) {
        const double dx = (x + 0.5 - width / 2.0) / (width / 2.0), dy = (y + 0.5 - height / 2.0) / (height / 2.0);
        return dx * dx + dy * dy <= 1.0;
    };
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            if (!inside(x, y)) {
                pixels.push_back(0);
            } else if (!inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1)) {
                pixels.push_back(1);   // outline
            } else if (random.below(24) == 0) {
                pixels.push_back(colors - 1);   // highlight
            } else {
                const int area = y < height / 4 ? 0 : y < height * 3 / 5 ? 1 : 2 + (x >= width / 2);
                const int shade = x > width * 2 / 3 ? 1 : 0;
                pixels.push_back(std::min(colors - 2, area_colors[area] + shade));
            }
        }
    return pixels;
}

lec::bytes make_costume(int number)
{
    lcg random{std::uint32_t(number) * 2654435761u + 1};
    const bool dott = number % 2 == 1;
    const bool colors32 = number % 3 == 0;
    costume_builder cb(dott, colors32, 0x58, 17);
    std::vector<std::uint8_t> map;
    for (int m = 0; m < cb.color_count(); ++m)
        map.push_back(std::uint8_t((number + m * 7) % 256));
    cb.set_color_map(map);
    std::vector<std::vector<std::size_t>> lists(tables_per_costume);
    for (auto &list : lists)
        for (int i = 0; i < images_per_table; ++i) {
            const int width = 24 + random.below(33), height = 40 + random.below(33);
            const auto pixels = figure(width, height, cb.color_count(), random);
            list.push_back(cb.add_image(std::uint16_t(width), std::uint16_t(height), std::int16_t(-width / 2),
                                        std::int16_t(-height), encode_columns(pixels, colors32)));
        }
    cb.layout_tables(lists);
    // Commands: a walk cycle (0-5), a held pose (6), a blink (7-10) and a
    // mouth (11-13).
    cb.set_commands({0, 1, 2, 3, 2, 1, 0, 0, 0, 0, 1, 1, 2, 3});
    std::vector<limb_start> walk, stand, talk;
    for (int limb = 0; limb < tables_per_costume; ++limb) {
        walk.push_back(limb_start{limb, 0, 5, false});
        stand.push_back(limb == 0 ? limb_start{limb, 7, 3, false} : limb_start{limb, 6, 0, true});
    }
    talk.push_back(limb_start{0, 11, 2, false});
    cb.add_record(8, walk);
    cb.add_record(9, walk);
    cb.add_record(14, stand);
    cb.add_record(16, talk);
    return cb.payload();
}

// A room's background as scenes are drawn: a sky in bands, a horizon,
// ground in flat areas with some texture, a few buildings; indices 16 and
// up. Its strips in the codecs a game's rooms mostly use.
room_fixture::picture scene(int width, int height, lcg &random)
{
    room_fixture::picture p{width, height, {}};
    p.pixels.reserve(std::size_t(width) * std::size_t(height));
    const int horizon = height / 2 + random.below(height / 4);
    std::vector<int> roofs(std::size_t(width / 40 + 1));
    for (int &r : roofs)
        r = random.below(3) == 0 ? horizon - 20 - random.below(60) : height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int c;
            if (y < horizon)
                c = 16 + y * 24 / horizon;
            else
                c = 48 + (y - horizon) / 6 + ((x / 5 + y / 3) % 7 == 0 ? 1 : 0);
            if (y >= roofs[std::size_t(x / 40)] && y < horizon + 8)
                c = (x % 40 < 3 || (x / 6 + y / 9) % 5 == 0) ? 96 : 100 + (x / 40) % 8;
            if (random.below(200) == 0)
                c = 200 + random.below(50);
            p.pixels.push_back(std::uint8_t(c));
        }
    return p;
}

room_fixture::picture object_picture(int width, int height, int state, lcg &random)
{
    room_fixture::picture p{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int dx = 2 * x - width + 1, dy = 2 * y - height + 1;
            const bool inside = dx * dx * height * height + dy * dy * width * width < width * width * height * height;
            p.pixels.push_back(std::uint8_t(!inside ? 255 : 120 + (y + state * 3) / 4 + (random.below(9) == 0)));
        }
    return p;
}

lec::bytes room_with_pictures(int r)
{
    using namespace room_fixture;
    lcg random{std::uint32_t(r) * 40503u + 11};
    const int width = 320 * (1 + (r / room_picture_every) % 4), height = 200;
    const picture background = scene(width, height, random);
    std::vector<int> codecs;
    for (int s = 0; s < width / 8; ++s)
        codecs.push_back(s % 16 < 10 ? 108 : s % 16 < 13 ? 28 : s % 16 < 15 ? 68 : 18);
    std::vector<lec::bytes> blocks = {rmhd(width, height, 3), lec::clut({}, std::uint8_t(r)), trns(255),
                                      rmim(smap(background, codecs), 2)};
    for (int o = 0; o < 3; ++o) {
        std::vector<lec::bytes> states;
        for (int state = 0; state < 2; ++state)
            states.push_back(smap(object_picture(32, 48, state, random), {o == 0 ? 48 : 128}));
        blocks.push_back(obim(100 + o, 40 + 80 * o, 100, 32, 48, states));
    }
    return lec::block("ROOM", lec::cat(blocks));
}

lec::bytes make_file(const file_kind &kind)
{
    std::vector<lec::bytes> lflfs;
    int number = 0;
    for (int r = 0; r < kind.rooms; ++r) {
        std::vector<lec::bytes> blocks;
        if (kind.filler_per_room > 0) {
            lcg random{std::uint32_t(r) + 7};
            lec::bytes noise(kind.filler_per_room / 3);
            for (auto &b : noise)
                b = std::uint8_t(random.next());
            blocks.push_back(lec::block("SOUN", noise));
            blocks.push_back(lec::block("SOUN", noise));
        }
        for (int c = 0; c < kind.costumes_per_room; ++c)
            blocks.push_back(lec::cost(make_costume(number++)));
        if (kind.filler_per_room > 0 && r % room_picture_every == 0) {
            lflfs.push_back(lec::lflf(room_with_pictures(r), blocks));
            continue;
        }
        // The rest of a room the reader passes over.
        lec::bytes room_rest(kind.filler_per_room / 3, std::uint8_t(r));
        lflfs.push_back(lec::lflf(lec::room({lec::block("RMHD", lec::raw("room")), lec::clut({}, std::uint8_t(r)),
                                             lec::block("BOXD", room_rest)}),
                                  blocks));
    }
    return lec::xor_coded(lec::lec_file(lflfs));
}

struct game_file {
    temp_dir dir;
    std::string lec;
    std::uint64_t bytes = 0;
    explicit game_file(const file_kind &kind)
    {
        lec = dir.file(std::string(kind.name) + ".lec");
        const lec::bytes data = make_file(kind);
        bytes = data.size();
        lec::write_file(lec, data);
    }
};

game_file &game(std::int64_t kind)
{
    static game_file game_like(kinds[0]), costumes_only(kinds[1]);
    return kind == 0 ? game_like : costumes_only;
}

std::string key(const char *what, std::int64_t kind)
{
    return std::string(what) + "_" + kinds[kind].name;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool load(benchmark::State &state, std::int64_t kind, lec_data &file)
{
    outcome<lec_data> read = read_lec_file(game(kind).lec.c_str());
    if (!read.ok())
        state.SkipWithError(read.error.c_str());
    file = std::move(read.value);
    return read.ok();
}

// Each costume of the file decoded as the export decodes it, with the
// colours of its room (or of the room before); false when one is refused.
template <typename F>
bool for_each_costume(const lec_data &file, F f)
{
    room_palette colours{};
    for (std::size_t c = 0; c < file.index.costumes.size(); ++c) {
        const costume_entry &entry = file.index.costumes[c];
        if (entry.palette != no_block) {
            const palette_result room = decode_palette_block(file.data.get(), file.size, entry.palette);
            if (!room.ok())
                return false;
            colours = room.value;
        }
        const costume_data_result decoded = decode_costume_data(file.data.get(), file.size, entry.costume);
        if (!decoded.ok())
            return false;
        f(int(c), decoded.value, colours);
    }
    return true;
}

// The export in this process into a new folder, removed after each time.
void BM_Export(benchmark::State &state)
{
    const std::int64_t kind = state.range(0);
    export_totals totals;
    std::FILE *null_output = std::fopen("/dev/null", "w");
    int run = 0;
    for (auto _ : state) {
        const std::string out = game(kind).dir.file("out" + std::to_string(run++));
        const auto start = std::chrono::steady_clock::now();
        lec_data file;
        if (!load(state, kind, file))
            break;
        if (export_loaded_file(file, "game.lec", out, export_settings{}, null_output, totals) != export_ok)
            state.SkipWithError("the export failed");
        file = lec_data{};
        const double took = seconds_since(start);
        state.SetIterationTime(took);
        g_seconds[key("export", kind)].push_back(took);
        fs::remove_all(out);
    }
    std::fclose(null_output);
    state.counters["images"] = totals.images;
    state.counters["png_MB"] = double(totals.png_bytes) / (1 << 20);
    state.counters["lec_MB"] = double(game(kind).bytes) / (1 << 20);
    g_facts[key("images", kind)] = totals.images;
    g_facts[key("costumes", kind)] = totals.costumes;
    g_facts[key("png_MB", kind)] = double(totals.png_bytes) / (1 << 20);
    g_facts[key("animations", kind)] = totals.animations;
    g_facts[key("animation_MB", kind)] = double(totals.animation_bytes) / (1 << 20);
    g_facts[key("rooms", kind)] = totals.rooms;
    g_facts[key("object_pictures", kind)] = totals.object_pictures;
}
BENCHMARK(BM_Export)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

double seconds_of(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// The program as a user runs it, a process of its own, into a new folder;
// argument 2: the game file with --no-rooms, what the rooms cost.
void BM_ExportProgram(benchmark::State &state)
{
    const bool no_rooms = state.range(0) == 2;
    const std::int64_t kind = no_rooms ? 0 : state.range(0);
    int run = 0;
    for (auto _ : state) {
        const std::string out = game(kind).dir.file("program" + std::to_string(run++));
        const std::string command = std::string("'") + PAKVEL_EXPORT_PROGRAM + "' " + (no_rooms ? "--no-rooms " : "") +
                                    "'" + game(kind).lec + "' '" + out + "' >/dev/null";
        rusage before{}, after{};
        getrusage(RUSAGE_CHILDREN, &before);
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("pakvel-export failed");
            break;
        }
        const double took = seconds_since(start);
        getrusage(RUSAGE_CHILDREN, &after);
        const double cpu = seconds_of(after.ru_utime) + seconds_of(after.ru_stime) - seconds_of(before.ru_utime) -
                           seconds_of(before.ru_stime);
        state.SetIterationTime(took);
        if (no_rooms) {
            g_seconds["program_no_rooms"].push_back(took);
            fs::remove_all(out);
            continue;
        }
        g_seconds[key("program", kind)].push_back(took);
        g_seconds[key("program_cpu", kind)].push_back(cpu);
        // The largest resident size of any child so far: this program's.
        g_facts[key("peak_MB", kind)] = double(after.ru_maxrss) / 1024;
        fs::remove_all(out);
    }
}
BENCHMARK(BM_ExportProgram)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Reading and decoding every costume as the export does, on one thread,
// optionally with the PNG files encoded in memory.
void decode_all(benchmark::State &state, bool encode, const std::string &name)
{
    const std::int64_t kind = state.range(0);
    std::vector<std::uint8_t> png;
    std::string error;
    png_encoder encoder;
    double pixels = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        lec_data file;
        if (!load(state, kind, file))
            break;
        pixels = 0;
        const bool all = for_each_costume(file, [&](int, const costume_data &costume, const room_palette &colours) {
            const sheet_plan plan = plan_sheet(costume);
            for (const sheet_cell &cell : plan.cells)
                pixels += double(cell.record->width) * cell.record->height;
            if (encode) {
                const auto palette = costume_colors(costume, colours);
                for (const sheet_cell &cell : plan.cells) {
                    png_source source;
                    source.width = cell.record->width;
                    source.height = cell.record->height;
                    source.pixels = cell.record->pixels.data();
                    error = encoder.encode(source, palette, png).error;
                }
                const auto sheet = compose_sheet(plan);
                png_source source;
                source.width = int(plan.width);
                source.height = int(plan.height);
                source.pixels = sheet.data();
                error = encoder.encode(source, palette, png).error;
            }
        });
        if (!all)
            state.SkipWithError("a costume did not decode");
        const double took = seconds_since(start);
        state.SetIterationTime(took);
        g_seconds[key(name.c_str(), kind)].push_back(took);
    }
    state.counters["Mpixels"] = pixels / 1e6;
}

void BM_DecodeOnly(benchmark::State &state)
{
    decode_all(state, false, "decode");
}
BENCHMARK(BM_DecodeOnly)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DecodeAndEncode(benchmark::State &state)
{
    decode_all(state, true, "encode");
}
BENCHMARK(BM_DecodeAndEncode)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The room decoder alone: every room of the game file, one thread.
void BM_RoomDecode(benchmark::State &state)
{
    lec_data file;
    if (!load(state, 0, file))
        return;
    const std::vector<int> numbers = loff_room_numbers(file.data.get(), file.size, file.index);
    double pixels = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pixels = 0;
        for (std::size_t r = 0; r < file.index.rooms.size(); ++r) {
            const outcome<room_images> room =
                decode_room_images(file.data.get(), file.size, file.index.rooms[r].room_start, numbers[r]);
            if (!room.ok()) {
                state.SkipWithError(room.error.c_str());
                return;
            }
            pixels += double(room.value.background.pixels.size());
            for (const room_object &o : room.value.objects)
                pixels += double(o.picture.pixels.size());
            benchmark::DoNotOptimize(room.value.background.pixels.data());
        }
        const double took = seconds_since(start);
        state.SetIterationTime(took);
        g_seconds["room_decode"].push_back(took);
    }
    g_facts["room_Mpixels"] = pixels / 1e6;
    state.counters["MB_per_s"] =
        benchmark::Counter(pixels / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoomDecode)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// One run of a peer's shell command, timed as one iteration under `what`.
bool time_command(benchmark::State &state, const std::string &command, const std::string &what)
{
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError((command + " failed").c_str());
        return false;
    }
    const double took = seconds_since(start);
    state.SetIterationTime(took);
    g_seconds[what].push_back(took);
    return true;
}

void BM_CpLecFile(benchmark::State &state)
{
    const std::int64_t kind = state.range(0);
    const std::string command = "cp '" + game(kind).lec + "' '" + game(kind).dir.file("copy.lec") + "'";
    for (auto _ : state)
        if (!time_command(state, command, key("cp", kind)))
            break;
}
BENCHMARK(BM_CpLecFile)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// What writing that many files costs at all: cp -r of the folder the
// export writes, made once beforehand.
void BM_CpExportedFolder(benchmark::State &state)
{
    const std::int64_t kind = state.range(0);
    const std::string folder = game(kind).dir.file("exported");
    const std::string export_command =
        std::string("'") + PAKVEL_EXPORT_PROGRAM + "' '" + game(kind).lec + "' '" + folder + "' >/dev/null";
    if (!fs::exists(folder) && std::system(export_command.c_str()) != 0) {
        state.SkipWithError("pakvel-export failed");
        return;
    }
    int run = 0;
    for (auto _ : state) {
        const std::string copy = game(kind).dir.file("copy" + std::to_string(run++));
        if (!time_command(state, "cp -r '" + folder + "' '" + copy + "'", key("cp_folder", kind)))
            break;
        fs::remove_all(copy);
    }
}
BENCHMARK(BM_CpExportedFolder)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every picture and sheet of the game file as raw colour numbers for
// Pillow: per picture a line "name width height colours", the palette (3
// bytes a colour) and the pixels, rows top first.
std::string write_raw_pictures()
{
    const std::string path = game(0).dir.file("pictures.raw");
    std::ofstream raw(path, std::ios::binary);
    const outcome<lec_data> read = read_lec_file(game(0).lec.c_str());
    if (!read.ok())
        return {};
    const lec_data &file = read.value;
    auto put = [&raw](const std::string &name, int width, int height, const std::vector<rgb8> &palette, auto row) {
        raw << name << ' ' << width << ' ' << height << ' ' << palette.size() << '\n';
        for (const rgb8 &c : palette)
            raw.put(char(c.r)).put(char(c.g)).put(char(c.b));
        for (int y = 0; y < height; ++y)
            raw.write(reinterpret_cast<const char *>(row(y)), width);
    };
    for_each_costume(file, [&](int c, const costume_data &costume, const room_palette &colours) {
        const auto palette = costume_colors(costume, colours);
        const sheet_plan plan = plan_sheet(costume);
        for (const sheet_cell &cell : plan.cells)
            put(image_file_name(c, cell.table, cell.image, "png"), cell.record->width, cell.record->height, palette,
                [&cell](int y) { return cell.record->pixels.data() + std::size_t(y) * cell.record->width; });
        const auto sheet = compose_sheet(plan);
        char sheet_name[32];
        std::snprintf(sheet_name, sizeof sheet_name, "c%d_sheet.png", c);
        put(sheet_name, int(plan.width), int(plan.height), palette,
            [&](int y) { return sheet.data() + std::size_t(y) * plan.width; });
    });
    return path;
}

std::vector<double> pillow_times(int reps)
{
    const std::string raw = write_raw_pictures();
    const std::string out = game(0).dir.file("pillow");
    fs::create_directories(out);
    const std::string script = "import io, os, shutil, sys, time\n"
                               "from PIL import Image\n"
                               "raw, out, reps = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
                               "pictures = []\n"
                               "with open(raw, 'rb') as f:\n"
                               "    while True:\n"
                               "        line = f.readline()\n"
                               "        if not line:\n"
                               "            break\n"
                               "        name, w, h, n = line.split()\n"
                               "        w, h, n = int(w), int(h), int(n)\n"
                               "        palette = f.read(3 * n)\n"
                               "        pictures.append((name.decode(), w, h, palette, f.read(w * h)))\n"
                               "def save_all(folder):\n"
                               "    os.mkdir(folder)\n"
                               "    for name, w, h, palette, pixels in pictures:\n"
                               "        im = Image.frombytes('P', (w, h), pixels)\n"
                               "        im.putpalette(palette)\n"
                               "        im.save(os.path.join(folder, name), 'PNG', compress_level=1, transparency=0)\n"
                               "save_all(os.path.join(out, 'first'))\n"   // plugins loaded, untimed
                               "for run in range(reps):\n"
                               "    t = time.perf_counter()\n"
                               "    save_all(os.path.join(out, str(run)))\n"   // a new folder each time, as for ours
                               "    print(time.perf_counter() - t, flush=True)\n"
                               "    shutil.rmtree(os.path.join(out, str(run)))\n";
    return python_peer_times(script, "'" + raw + "' '" + out + "' " + std::to_string(reps));
}

void BM_PillowSameFiles(benchmark::State &state)
{
    const std::vector<double> times = pillow_times(int(state.max_iterations));
    if (times.size() != std::size_t(state.max_iterations)) {
        state.SkipWithError("/usr/bin/python3 with PIL (python3-pil) did not run");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        state.SetIterationTime(times[i]);
        g_seconds["pillow_game"].push_back(times[i]);
        ++i;
    }
}
BENCHMARK(BM_PillowSameFiles)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void print_summary()
{
    for (std::int64_t kind = 0; kind < 2; ++kind) {
        auto at = [&](const char *what) { return median(g_seconds[key(what, kind)]); };
        const double program = at("program"), program_cpu = at("program_cpu"), in_process = at("export"),
                     decode = at("decode"), encode = at("encode"), cp = at("cp"), cp_folder = at("cp_folder");
        if (program <= 0)
            continue;
        std::printf("%s file, %.0f MB, %.0f costumes, %.0f pictures and a sheet for each costume:\n", kinds[kind].name,
                    double(game(kind).bytes) / (1 << 20), g_facts[key("costumes", kind)], g_facts[key("images", kind)]);
        std::printf("  pakvel-export: %.0f ms, %.0f ms of processor time on %u cores, %.1f MB of PNG, "
                    "%.0f animations in %.1f MB (sheets, GIF files, descriptions), peak %.0f MB resident\n",
                    program * 1e3, program_cpu * 1e3, std::thread::hardware_concurrency(), g_facts[key("png_MB", kind)],
                    g_facts[key("animations", kind)], g_facts[key("animation_MB", kind)],
                    g_facts[key("peak_MB", kind)]);
        if (g_facts[key("rooms", kind)] > 0)
            std::printf("  of them %.0f rooms and %.0f object pictures; with --no-rooms %.0f ms\n",
                        g_facts[key("rooms", kind)], g_facts[key("object_pictures", kind)],
                        median(g_seconds["program_no_rooms"]) * 1e3);
        if (decode > 0 && encode > 0)
            std::printf("  on one thread: reading and decoding %.0f ms, PNG encoding %.0f ms\n", decode * 1e3,
                        (encode - decode) * 1e3);
        if (cp > 0)
            std::printf("  vs cp of the LEC file: %.1f ms, ratio %.1f\n", cp * 1e3, program / cp);
        if (cp_folder > 0)
            std::printf("  vs cp -r of the folder it writes: %.0f ms, ratio %.2f\n", cp_folder * 1e3,
                        program / cp_folder);
        const double pillow = median(g_seconds["pillow_game"]);
        if (kind == 0 && pillow > 0 && in_process > 0)
            std::printf("  vs Pillow writing the same PNG files: in process %.0f ms against %.0f ms, ratio %.2f\n",
                        in_process * 1e3, pillow * 1e3, in_process / pillow);
    }
    const double rooms = median(g_seconds["room_decode"]);
    if (rooms > 0)
        std::printf("room decoder alone, one thread: %.1f million pixels in %.1f ms, %.0f MB of pixels a second "
                    "(aim: at least 100)\n",
                    g_facts["room_Mpixels"], rooms * 1e3, g_facts["room_Mpixels"] / rooms);
    std::fflush(stdout);
}

}   // namespace

int main(int argc, char **argv)
{
    return run_benchmarks(argc, argv, print_summary);
}
