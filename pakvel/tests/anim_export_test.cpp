// The files pakvel-export writes for the animation records: from frames
// built here, and from costumes with records built here, run through the
// program; the sheets and the GIF files read back by Pillow, the Aseprite
// descriptions and the manifest by a JSON library.
#include "anim_export.h"
#include "aseprite_json.h"
#include "gif_writer.h"
#include "manifest.h"

#include "costume_builder.h"
#include "export_program.h"
#include "lec_builder.h"
#include "pillow.h"
#include "process.h"
#include "temp_dir.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

anim_frame frame_at(int left, int top, int width, int height, std::vector<std::uint8_t> pixels)
{
    return anim_frame{left, top, width, height, std::move(pixels)};
}

// Distinct colours, so that a pixel's RGB names its number.
std::vector<rgb8> distinct_palette(int colors)
{
    std::vector<rgb8> p;
    for (int m = 0; m < colors; ++m)
        p.push_back(rgb8{std::uint8_t(m * 8), std::uint8_t(255 - m), std::uint8_t(m * 3 + 1)});
    return p;
}

// Four frames in a 5 x 5 box with the anchor at (2, 3): a drawn frame, one
// that draws nothing (nothing of the first may show through it), one to the
// lower right and one using the last colour.
animation walk(int colors)
{
    animation a;
    a.record = 9;
    a.chore = 2;
    a.direction = 1;
    a.mirrored = false;
    const std::uint8_t last = std::uint8_t(colors - 1);
    a.frames = {frame_at(-2, -3, 3, 2, {1, 2, 0, 3, 4, 5}), frame_at(0, 0, 0, 0, {}),
                frame_at(1, 0, 2, 2, {6, 7, 8, 0}), frame_at(-1, -1, 1, 3, {last, 0, last})};
    a.loop_start = 1;
    return a;
}

// The colour number at (x, y) of frame f of walk(): 0 where it draws nothing.
int walk_number(const animation &a, std::size_t f, int x, int y)
{
    const anim_frame &frame = a.frames[f];
    const int i = x - 2 - frame.left, j = y - 3 - frame.top;
    if (i < 0 || j < 0 || i >= frame.width || j >= frame.height)
        return 0;
    return frame.pixels[std::size_t(j * frame.width + i)];
}

void write_bytes(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

void expect_pixel(const pillow::picture &p, int x, int y, const std::vector<rgb8> &palette, int number)
{
    const rgb8 &want = palette[std::size_t(number)];
    ASSERT_EQ((std::array<int, 4>{p.r(x, y), p.g(x, y), p.b(x, y), p.a(x, y)}),
              (std::array<int, 4>{want.r, want.g, want.b, number == 0 ? 0 : 255}))
        << x << "," << y << " colour " << number;
}

void expect_transparent(const pillow::picture &p, int x, int y)
{
    ASSERT_EQ(p.a(x, y), 0) << x << "," << y;
}

TEST(AnimationBox, IsTheUnionOfTheDrawnPixelsWithTheAnchorInIt)
{
    animation far;
    far.frames = {frame_at(4, 5, 2, 1, {1, 1})};
    animation nothing;
    nothing.frames = {frame_at(0, 0, 0, 0, {}), frame_at(3, 3, 0, 0, {})};
    const struct {
        const char *name;
        animation anim;
        std::array<std::int64_t, 4> box;   // width, height, anchor x, anchor y
    } cases[] = {
        {"frames around the anchor", walk(16), {5, 5, 2, 3}},
        {"anchor outside the frame", far, {2, 1, -4, -5}},
        {"nothing drawn: one pixel at the anchor", nothing, {1, 1, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const outcome<animation_box> measured = measure_animation(c.anim);
        ASSERT_TRUE(measured.ok()) << measured.error;
        const animation_box &box = measured.value;
        EXPECT_EQ((std::array<std::int64_t, 4>{box.frame_width, box.frame_height, box.anchor_x, box.anchor_y}), c.box);
    }

    const animation a = walk(16);
    const outcome<animation_box> measured = measure_animation(a);
    ASSERT_TRUE(measured.ok());
    const animation_box &box = measured.value;
    const std::vector<std::uint8_t> strip = compose_strip(a, box);
    ASSERT_EQ(strip.size(), 4u * 5 * 5);
    for (std::size_t f = 0; f < 4; ++f)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(strip[std::size_t(y) * 20 + f * 5 + std::size_t(x)], walk_number(a, f, x, y))
                    << "frame " << f << " at " << x << "," << y;
}

TEST(AnimationFiles, SheetGifAndDescriptionReadBackAsTheFrames)
{
    temp_dir dir;
    png_encoder png;
    const struct {
        int colors, frame_ms, gif_ms;
    } cases[] = {{16, 100, 100}, {32, 40, 40}, {16, 125, 130}};
    std::vector<std::string> sheets, gifs;
    for (const auto &c : cases) {
        const animation a = walk(c.colors);
        animation_files files;
        std::string error;
        ASSERT_TRUE((error = encode_animation(a, 7, distinct_palette(c.colors), c.frame_ms, png, files).error).empty())
            << error;
        const std::string stem = dir.file(std::to_string(c.colors) + "_" + std::to_string(c.frame_ms));
        write_bytes(stem + ".png", files.sheet);
        write_bytes(stem + ".gif", files.gif);
        sheets.push_back(stem + ".png");
        gifs.push_back(stem + ".gif");

        // The manifest's numbers.
        const manifest_animation &m = files.info;
        EXPECT_EQ((std::array<int, 10>{m.record, m.chore, m.direction, m.mirrored, m.frames, m.loop_start,
                                       m.frame_width, m.frame_height, m.anchor_x, m.anchor_y}),
                  (std::array<int, 10>{9, 2, 1, false, 4, 1, 5, 5, 2, 3}));
        EXPECT_EQ(m.frame_ms, c.frame_ms);

        // Aseprite's layout, as a JSON library prints it.
        EXPECT_EQ(files.json, nlohmann::ordered_json::parse(files.json).dump(2) + "\n");
        const json doc = json::parse(files.json);
        ASSERT_EQ(doc["frames"].size(), 4u);
        for (int f = 0; f < 4; ++f) {
            const json &frame = doc["frames"][std::size_t(f)];
            EXPECT_EQ(frame["filename"], "c7_a9 " + std::to_string(f));
            EXPECT_EQ(frame["frame"], (json{{"x", 5 * f}, {"y", 0}, {"w", 5}, {"h", 5}}));
            EXPECT_EQ(frame["rotated"], false);
            EXPECT_EQ(frame["trimmed"], false);
            EXPECT_EQ(frame["spriteSourceSize"], (json{{"x", 0}, {"y", 0}, {"w", 5}, {"h", 5}}));
            EXPECT_EQ(frame["sourceSize"], (json{{"w", 5}, {"h", 5}}));
            EXPECT_EQ(frame["duration"], c.frame_ms);
        }
        const json &meta = doc["meta"];
        EXPECT_EQ(meta["image"], "c7_a9.png");
        EXPECT_EQ(meta["size"], (json{{"w", 20}, {"h", 5}}));
        EXPECT_EQ(meta["scale"], "1");
        EXPECT_EQ(meta["frameTags"],
                  (json::array({json{{"name", "loop"}, {"from", 1}, {"to", 3}, {"direction", "forward"}}})));
    }

    std::string errors;
    const auto pictures = pillow::read(sheets, errors);
    ASSERT_EQ(pictures.size(), sheets.size()) << errors;
    const auto animations = pillow::read_animations(gifs, errors);
    ASSERT_EQ(animations.size(), gifs.size()) << errors;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto &c = cases[k];
        SCOPED_TRACE(gifs[k]);
        const animation a = walk(c.colors);
        const auto palette = distinct_palette(c.colors);

        const pillow::picture &sheet = pictures.at(sheets[k]);
        EXPECT_EQ(sheet.mode, "P");
        ASSERT_EQ(sheet.width, 20);
        ASSERT_EQ(sheet.height, 5);
        const pillow::animation &gif = animations.at(gifs[k]);
        EXPECT_EQ(gif.format, "GIF");
        EXPECT_EQ(gif.loop, 0);   // forever
        EXPECT_EQ(gif.transparency, 0);
        ASSERT_EQ(gif.width, 5);
        ASSERT_EQ(gif.height, 5);
        ASSERT_EQ(gif.frames.size(), 4u);
        for (std::size_t f = 0; f < 4; ++f) {
            SCOPED_TRACE(testing::Message() << "frame " << f);
            EXPECT_EQ(gif.durations[f], c.gif_ms);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 5; ++x) {
                    const int number = walk_number(a, f, x, y);
                    expect_pixel(sheet, int(f) * 5 + x, y, palette, number);
                    // Pillow shows a transparent GIF pixel as black or as
                    // the colour 0 it stands for: only its alpha counts.
                    if (number == 0)
                        expect_transparent(gif.frames[f], x, y);
                    else
                        expect_pixel(gif.frames[f], x, y, palette, number);
                }
        }
    }
}

TEST(AnimationFiles, FramesThatCannotBeWrittenAreRefused)
{
    png_encoder png;
    const struct {
        const char *name;
        std::vector<anim_frame> frames;
        std::string error;
    } cases[] = {
        {"no frames", {}, "the record has no frames"},
        {"pixels that do not match the size", {frame_at(0, 0, 2, 2, {1, 1, 1})}, "frame 0 holds 3 pixels for 2 x 2"},
        {"a sheet beyond the limit",
         {frame_at(0, 0, 1, 1, {1}), frame_at(60000, 60000, 1, 1, {1})},
         "the animation's sheet would take 120002 x 60001 pixels, at most 67108864 are allowed"},
        {"frames wider than a GIF",
         {frame_at(0, 0, 1, 1, {1}), frame_at(70000, 0, 1, 1, {1})},
         "frames of 70001 x 1 pixels do not fit a GIF (at most 65535 a side)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        animation a;
        a.frames = c.frames;
        animation_files files;
        std::string error;
        EXPECT_FALSE((error = encode_animation(a, 0, distinct_palette(16), 100, png, files).error).empty());
        EXPECT_EQ(error, c.error);
    }
}

TEST(AnimationFiles, GifFrameTimeIsTheNearestHundredthAndAtLeastOne)
{
    const std::array<std::array<int, 2>, 7> cases = {
        {{100, 10}, {1, 1}, {14, 1}, {15, 2}, {125, 13}, {655350, 65535}, {1000000, 65535}}};
    for (const auto &[ms, cs] : cases)
        EXPECT_EQ(gif_delay_cs(ms), cs) << ms << " ms";

    std::vector<std::uint8_t> out{1};
    std::string error;
    const std::uint8_t pixel = 0;
    gif_frames none;
    none.pixels = &pixel;
    EXPECT_FALSE((error = encode_gif(none, distinct_palette(16), out).error).empty());
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(error, "0 frames of 0 x 0 pixels in 16 colours cannot be written as GIF");
}

// The frames of a GIF as giflib's own reader sees them.
std::vector<std::vector<std::uint8_t>> giflib_frames(const std::vector<std::uint8_t> &file, std::string &error)
{
    struct reader {
        const std::vector<std::uint8_t> *bytes;
        std::size_t at = 0;
    } source{&file};
    const InputFunc read = [](GifFileType *gif, GifByteType *to, int length) {
        auto &r = *static_cast<reader *>(gif->UserData);
        const std::size_t n = std::min(std::size_t(length), r.bytes->size() - r.at);
        std::copy_n(r.bytes->data() + r.at, n, to);
        r.at += n;
        return int(n);
    };
    int code = 0;
    GifFileType *gif = DGifOpen(&source, read, &code);
    std::vector<std::vector<std::uint8_t>> frames;
    if (!gif) {
        error = GifErrorString(code);
        return frames;
    }
    if (DGifSlurp(gif) != GIF_OK)
        error = GifErrorString(gif->Error);
    else
        for (int f = 0; f < gif->ImageCount; ++f) {
            const SavedImage &image = gif->SavedImages[f];
            const std::size_t size = std::size_t(image.ImageDesc.Width) * std::size_t(image.ImageDesc.Height);
            frames.emplace_back(image.RasterBits, image.RasterBits + size);
        }
    DGifCloseFile(gif, &code);
    return frames;
}

// The codes are made here, not by giflib: every kind of picture must come
// back as it went in, including ones long enough to fill the code table
// again and again, and colour counts that are not a power of two.
TEST(AnimationFiles, GifFramesReadBackExactlyThroughGiflib)
{
    enum class fill { noise, runs, stripes };
    const struct {
        const char *name;
        int width, height, count, colors;
        fill kind;
    } cases[] = {
        {"one pixel, two colours", 1, 1, 1, 2, fill::noise},
        {"a few pixels, three colours", 3, 2, 2, 3, fill::noise},
        {"long runs of 16 colours", 200, 150, 3, 16, fill::runs},
        {"noise of 32 colours that fills the table many times", 300, 200, 2, 32, fill::noise},
        {"noise of 256 colours", 120, 90, 2, 256, fill::noise},
        {"stripes wider than a sub-block", 700, 40, 2, 5, fill::stripes},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t state = 12345;
        auto random = [&state] {
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        };
        const std::size_t stride = std::size_t(c.width) * std::size_t(c.count);
        std::vector<std::uint8_t> strip(stride * std::size_t(c.height));
        for (std::size_t i = 0; i < strip.size(); ++i) {
            const std::size_t x = i % stride;
            switch (c.kind) {
            case fill::noise: strip[i] = std::uint8_t(random() % std::uint32_t(c.colors)); break;
            case fill::runs:
                strip[i] = random() % 40 == 0 ? std::uint8_t(random() % std::uint32_t(c.colors)) : std::uint8_t(0);
                break;
            case fill::stripes: strip[i] = std::uint8_t((x / 3) % std::size_t(c.colors)); break;
            }
        }
        gif_frames frames;
        frames.width = c.width;
        frames.height = c.height;
        frames.count = c.count;
        frames.pixels = strip.data();
        frames.row_stride = stride;
        frames.frame_step = std::size_t(c.width);
        std::vector<std::uint8_t> file;
        std::string error;
        ASSERT_TRUE((error = encode_gif(frames, distinct_palette(c.colors), file).error).empty()) << error;

        const auto decoded = giflib_frames(file, error);
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_EQ(decoded.size(), std::size_t(c.count));
        for (int f = 0; f < c.count; ++f) {
            std::vector<std::uint8_t> expected;
            for (int y = 0; y < c.height; ++y) {
                const auto row = strip.begin() + std::ptrdiff_t(std::size_t(y) * stride + std::size_t(f) * c.width);
                expected.insert(expected.end(), row, row + c.width);
            }
            EXPECT_EQ(decoded[std::size_t(f)], expected) << "frame " << f;
        }
    }
}

TEST(AnimationFiles, DescriptionWithoutALoopHasNoTags)
{
    aseprite_sheet sheet;
    sheet.image = "c0_a4.png";
    sheet.title = "c0_a4";
    sheet.frame_width = 3;
    sheet.frame_height = 2;
    sheet.frame_count = 1000;
    sheet.duration_ms = 100;
    const std::string text = aseprite_json(sheet);
    const json doc = json::parse(text);
    EXPECT_EQ(doc["frames"].size(), 1000u);
    EXPECT_EQ(doc["frames"][999]["frame"]["x"], 2997);
    EXPECT_TRUE(doc["meta"]["frameTags"].is_array());
    EXPECT_TRUE(doc["meta"]["frameTags"].empty());
    EXPECT_EQ(doc["meta"]["size"], (json{{"w", 3000}, {"h", 2}}));
}

// The manifest is written straight to text: with animations it must still
// read as the document a JSON library makes of the same values.
TEST(AnimationManifest, TextIsWhatAJsonLibraryWritesForTheSameValues)
{
    using ordered = nlohmann::ordered_json;
    manifest_costume c;
    c.costume = 3;
    c.decoded = true;
    c.mode = "MI2";
    c.colors = 1;
    c.palette = {rgb8{1, 2, 3}};
    c.animations = std::vector<manifest_animation>{
        manifest_animation{8, 2, 0, true, 6, 2, 10, 20, -3, 25, 100},
        manifest_animation{17, 4, 1, false, 1000, -1, 1, 1, 0, 0, 40},
    };
    c.animation_errors = {manifest_animation_error{19, "record 19 runs off the block"},
                          manifest_animation_error{-1, "the table of records runs off the block"}};
    manifest_costume none = c;
    none.costume = 4;
    none.animations = std::vector<manifest_animation>{};
    none.animation_errors.clear();
    manifest_costume left_out = none;
    left_out.costume = 5;
    left_out.animations.reset();

    const auto costume = [](int number) {
        return ordered{{"costume", number}, {"mode", "MI2"},    {"colors", 1},      {"palette", {"#010203"}},
                       {"images", 0},       {"sheet", nullptr}, {"sheet_width", 0}, {"sheet_height", 0}};
    };
    ordered with = costume(3);
    with["animations"] = ordered::array({ordered{{"record", 8},
                                                 {"chore", 2},
                                                 {"direction", "west"},
                                                 {"mirrored", true},
                                                 {"frames", 6},
                                                 {"loop_start", 2},
                                                 {"frame_width", 10},
                                                 {"frame_height", 20},
                                                 {"anchor_x", -3},
                                                 {"anchor_y", 25},
                                                 {"frame_ms", 100},
                                                 {"sheet", "c3_a8.png"},
                                                 {"gif", "c3_a8.gif"}},
                                         ordered{{"record", 17},
                                                 {"chore", 4},
                                                 {"direction", "east"},
                                                 {"mirrored", false},
                                                 {"frames", 1000},
                                                 {"loop_start", nullptr},
                                                 {"frame_width", 1},
                                                 {"frame_height", 1},
                                                 {"anchor_x", 0},
                                                 {"anchor_y", 0},
                                                 {"frame_ms", 40},
                                                 {"sheet", "c3_a17.png"},
                                                 {"gif", "c3_a17.gif"}}});
    with["animation_errors"] = ordered::array({ordered{{"record", 19}, {"error", "record 19 runs off the block"}},
                                               ordered{{"error", "the table of records runs off the block"}}});
    ordered empty = costume(4);
    empty["animations"] = ordered::array();

    ordered document = {{"file", "g.lec"}, {"costume_count", 6}};
    document["costumes"] = ordered::array({with, empty, costume(5)});
    document["images"] = ordered::array();
    EXPECT_EQ(manifest_text("g.lec", 6, {c, none, left_out}, {}), document.dump(2) + "\n");
}

// ---- the program on costumes with animation records ----

// A picture given row by row as colour numbers, at (x, y) from the anchor.
struct limb_picture {
    int width, height, x, y;
    std::vector<int> rows;   // row-major
    std::vector<int> columns() const
    {
        std::vector<int> out;
        for (int i = 0; i < width; ++i)
            for (int j = 0; j < height; ++j)
                out.push_back(rows[std::size_t(j * width + i)]);
        return out;
    }
};

std::size_t add_limb_picture(costume_fixture::costume_builder &cb, const limb_picture &p)
{
    return cb.add_image(std::uint16_t(p.width), std::uint16_t(p.height), std::int16_t(p.x), std::int16_t(p.y),
                        costume_fixture::encode_columns(p.columns(), cb.colors32()));
}

// What a record should give: its frames as the pictures each one shows.
struct expected_animation {
    int costume, record;
    bool mirrored;
    int loop_start;
    std::vector<std::vector<const limb_picture *>> frames;
    int frame_width, frame_height, anchor_x, anchor_y;   // worked out by hand
};

// The colour number at (x, y) of a frame drawn into the record's box: the
// last picture that covers the pixel and is not colour 0 there.
int expected_number(const expected_animation &a, std::size_t f, int x, int y)
{
    int number = 0;
    for (const limb_picture *p : a.frames[f]) {
        // x and y from the anchor, mirrored about it when the record is.
        int from_anchor = x - a.anchor_x;
        if (a.mirrored)
            from_anchor = -1 - from_anchor;
        const int i = from_anchor - p->x, j = y - a.anchor_y - p->y;
        if (i >= 0 && j >= 0 && i < p->width && j < p->height && p->rows[std::size_t(j * p->width + i)] != 0)
            number = p->rows[std::size_t(j * p->width + i)];
    }
    return number;
}

// Costume 0, MI2, 16 colours: limb 0 shows pictures A and B in turn
// (looping), limb 1 picture C once; record 9 walks east, record 8 west
// (mirrored), record 12 names commands past the end of the block.
// Costume 1, DOTT, 32 colours, west not mirrored: record 4 (init) shows D
// on limb 0 once; record 16 (talk) names only limb 1, which shows E and F
// in turn: played after the init record, D stays.
struct animated_lec {
    lec::bytes file;
    std::vector<std::vector<rgb8>> colors;   // each costume's colours by number
    std::vector<expected_animation> animations;
};

const limb_picture picture_a{2, 3, -1, -3, {1, 2, 3, 0, 4, 5}};
const limb_picture picture_b{3, 2, 0, -2, {6, 0, 7, 8, 9, 10}};
const limb_picture picture_c{1, 1, 2, 0, {11}};
const limb_picture picture_d{3, 3, -1, -2, {20, 20, 20, 21, 0, 21, 22, 22, 22}};
const limb_picture picture_e{1, 1, 0, -3, {31}};
const limb_picture picture_f{2, 1, -1, -3, {0, 29}};

animated_lec build_animated_lec()
{
    using namespace costume_fixture;
    animated_lec fx;
    std::vector<color> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[std::size_t(i)] = color{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)};

    costume_builder c0(false, false, 0x58, 13);
    const std::size_t a = add_limb_picture(c0, picture_a), b = add_limb_picture(c0, picture_b),
                      c = add_limb_picture(c0, picture_c);
    c0.layout_tables({{a, b}, {c}});
    c0.set_commands({0x00, 0x01, 0x00});
    for (const int record : {8, 9})
        c0.add_record(record, {limb_start{0, 0, 1, false}, limb_start{1, 2, 0, true}});
    c0.add_record(12, {limb_start{0, 60000, 3, false}});

    costume_builder c1(true, true, 0x58 | 0x80, 17);
    std::vector<std::uint8_t> map1(32);
    for (int m = 0; m < 32; ++m)
        map1[std::size_t(m)] = std::uint8_t(100 + m);
    c1.set_color_map(map1);
    const std::size_t d = add_limb_picture(c1, picture_d), e = add_limb_picture(c1, picture_e),
                      f = add_limb_picture(c1, picture_f);
    c1.layout_tables({{d}, {e, f}});
    c1.set_commands({0x00, 0x00, 0x01});
    c1.add_record(4, {limb_start{0, 0, 0, true}});
    c1.add_record(16, {limb_start{1, 1, 1, false}});

    using namespace lec;
    fx.file =
        xor_coded(lec_file({lflf(room({clut(palette_bytes(palette))}), {cost(c0.payload()), cost(c1.payload())})}));
    for (const auto &map : {std::vector<int>{}, std::vector<int>{1}}) {
        std::vector<rgb8> colors;
        for (int m = 0; m < (map.empty() ? 16 : 32); ++m) {
            const color &p = palette[std::size_t(map.empty() ? m : 100 + m)];
            colors.push_back(rgb8{p.r, p.g, p.b});
        }
        fx.colors.push_back(colors);
    }
    // Boxes: A, B and C cover x -1..2 and y -3..0 around the anchor; mirrored,
    // x -3..0. D, E and F cover x -1..1 and y -3..0.
    fx.animations = {
        {0, 8, true, 0, {{&picture_a, &picture_c}, {&picture_b, &picture_c}}, 4, 4, 3, 3},
        {0, 9, false, 0, {{&picture_a, &picture_c}, {&picture_b, &picture_c}}, 4, 4, 1, 3},
        {1, 4, false, 0, {{&picture_d}}, 3, 3, 1, 2},
        {1, 16, false, 0, {{&picture_d, &picture_e}, {&picture_d, &picture_f}}, 3, 4, 1, 3},
    };
    return fx;
}

class ExportedAnimations : public exported_once<ExportedAnimations, animated_lec> {
protected:
    static void SetUpTestSuite() { export_once(build_animated_lec(), "anim.lec", {"--frame-ms", "40"}); }
};

TEST_F(ExportedAnimations, DamagedRecordIsNamedAndTheRestWritten)
{
    EXPECT_EQ(result->exit_code, 1);
    EXPECT_EQ(result->err.rfind("pakvel-export: costume 0: record 12 ", 0), 0u) << result->err;
    EXPECT_EQ(std::count(result->err.begin(), result->err.end(), '\n'), 1) << result->err;
    EXPECT_EQ(result->out, "6 images, 2 sheets and 4 animations of 2 costumes written to " + out().string() + "\n");

    std::vector<std::string> animation_files;
    for (const std::string &name : files_in(out()))
        if (name.find("_a") != std::string::npos)
            animation_files.push_back(name);
    EXPECT_EQ(animation_files, (std::vector<std::string>{"c0_a8.gif", "c0_a8.json", "c0_a8.png", "c0_a9.gif",
                                                         "c0_a9.json", "c0_a9.png", "c1_a16.gif", "c1_a16.json",
                                                         "c1_a16.png", "c1_a4.gif", "c1_a4.json", "c1_a4.png"}));

    const json manifest = json::parse(read_text(out() / "manifest.json"));
    const json &errors = manifest["costumes"][0]["animation_errors"];
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["record"], 12);
    EXPECT_EQ("pakvel-export: costume 0: " + errors[0]["error"].get<std::string>() + "\n", result->err);
    EXPECT_FALSE(manifest["costumes"][1].contains("animation_errors"));
}

TEST_F(ExportedAnimations, ManifestDescribesEachRecord)
{
    const std::string text = read_text(out() / "manifest.json");
    EXPECT_EQ(text, nlohmann::ordered_json::parse(text).dump(2) + "\n");
    const json manifest = json::parse(text);
    std::map<std::pair<int, int>, json> listed;
    for (const json &costume : manifest["costumes"])
        for (const json &a : costume["animations"])
            listed[{costume["costume"].get<int>(), a["record"].get<int>()}] = a;
    ASSERT_EQ(listed.size(), fixture->animations.size());
    static const char *const directions[] = {"west", "east", "south", "north"};
    for (const expected_animation &a : fixture->animations) {
        const std::string stem = "c" + std::to_string(a.costume) + "_a" + std::to_string(a.record);
        SCOPED_TRACE(stem);
        const json want = {{"record", a.record},
                           {"chore", a.record / 4},
                           {"direction", directions[a.record & 3]},
                           {"mirrored", a.mirrored},
                           {"frames", a.frames.size()},
                           {"loop_start", a.loop_start},
                           {"frame_width", a.frame_width},
                           {"frame_height", a.frame_height},
                           {"anchor_x", a.anchor_x},
                           {"anchor_y", a.anchor_y},
                           {"frame_ms", 40},
                           {"sheet", stem + ".png"},
                           {"gif", stem + ".gif"}};
        EXPECT_EQ(listed.at({a.costume, a.record}), want);

        const json sheet = json::parse(read_text(out() / (stem + ".json")));
        EXPECT_EQ(sheet["meta"]["image"], stem + ".png");
        ASSERT_EQ(sheet["frames"].size(), a.frames.size());
        for (std::size_t f = 0; f < a.frames.size(); ++f) {
            EXPECT_EQ(sheet["frames"][f]["frame"],
                      (json{{"x", int(f) * a.frame_width}, {"y", 0}, {"w", a.frame_width}, {"h", a.frame_height}}));
            EXPECT_EQ(sheet["frames"][f]["duration"], 40);
        }
        EXPECT_EQ(sheet["meta"]["frameTags"][0]["from"], a.loop_start);
        EXPECT_EQ(sheet["meta"]["frameTags"][0]["to"], a.frames.size() - 1);
    }
}

TEST_F(ExportedAnimations, SheetsAndGifsShowTheFrames)
{
    std::vector<std::string> sheets, gifs;
    for (const expected_animation &a : fixture->animations) {
        const std::string stem = "c" + std::to_string(a.costume) + "_a" + std::to_string(a.record);
        sheets.push_back((out() / (stem + ".png")).string());
        gifs.push_back((out() / (stem + ".gif")).string());
    }
    std::string errors;
    const auto pictures = pillow::read(sheets, errors);
    ASSERT_EQ(pictures.size(), sheets.size()) << errors;
    const auto animations = pillow::read_animations(gifs, errors);
    ASSERT_EQ(animations.size(), gifs.size()) << errors;

    for (std::size_t k = 0; k < fixture->animations.size(); ++k) {
        const expected_animation &a = fixture->animations[k];
        SCOPED_TRACE(gifs[k]);
        const std::vector<rgb8> &colors = fixture->colors[std::size_t(a.costume)];
        const pillow::picture &sheet = pictures.at(sheets[k]);
        const pillow::animation &gif = animations.at(gifs[k]);
        EXPECT_EQ(sheet.mode, "P");
        ASSERT_EQ(sheet.width, a.frame_width * int(a.frames.size()));
        ASSERT_EQ(sheet.height, a.frame_height);
        ASSERT_EQ(gif.frames.size(), a.frames.size());
        ASSERT_EQ(gif.width, a.frame_width);
        ASSERT_EQ(gif.height, a.frame_height);
        EXPECT_EQ(gif.loop, 0);
        for (std::size_t f = 0; f < a.frames.size(); ++f) {
            SCOPED_TRACE(testing::Message() << "frame " << f);
            EXPECT_EQ(gif.durations[f], 40);
            for (int y = 0; y < a.frame_height; ++y)
                for (int x = 0; x < a.frame_width; ++x) {
                    const int number = expected_number(a, f, x, y);
                    expect_pixel(sheet, int(f) * a.frame_width + x, y, colors, number);
                    if (number == 0)
                        expect_transparent(gif.frames[f], x, y);
                    else
                        expect_pixel(gif.frames[f], x, y, colors, number);
                }
        }
    }
}

// Without animations the export writes what it wrote before they were
// added: the same pictures and the manifest without the animation keys.
TEST_F(ExportedAnimations, NoAnimationsLeavesThemAllOut)
{
    const fs::path plain = dir->path() / "plain";
    const process::result r = run_export_program({dir->file("anim.lec"), plain.string(), "--no-animations"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "6 images and 2 sheets of 2 costumes written to " + plain.string() + "\n");

    std::vector<std::string> without;
    for (const std::string &name : files_in(out()))
        if (name.find("_a") == std::string::npos)
            without.push_back(name);
    ASSERT_EQ(files_in(plain), without);
    for (const std::string &name : without) {
        if (name == "manifest.json")
            continue;
        EXPECT_EQ(read_text(plain / name), read_text(out() / name)) << name;
    }
    nlohmann::ordered_json full = nlohmann::ordered_json::parse(read_text(out() / "manifest.json"));
    for (auto &costume : full["costumes"]) {
        costume.erase("animations");
        costume.erase("animation_errors");
    }
    EXPECT_EQ(read_text(plain / "manifest.json"), full.dump(2) + "\n");
}

TEST(ExportAnimationFrames, DefaultFrameTimeIsOneTenthOfASecond)
{
    temp_dir dir;
    lec::write_file(dir.file("anim.lec"), build_animated_lec().file);
    const process::result r = run_export_program({dir.file("anim.lec"), dir.file("out")});
    EXPECT_EQ(r.exit_code, 1);
    const json sheet = json::parse(read_text(dir.path() / "out" / "c1_a16.json"));
    EXPECT_EQ(sheet["frames"][0]["duration"], 100);
    const json manifest = json::parse(read_text(dir.path() / "out" / "manifest.json"));
    EXPECT_EQ(manifest["costumes"][1]["animations"][0]["frame_ms"], 100);
    std::string errors;
    const auto gif = pillow::read_animations({dir.file("out/c1_a16.gif")}, errors);
    ASSERT_EQ(gif.size(), 1u) << errors;
    EXPECT_EQ(gif.begin()->second.durations, (std::vector<int>{100, 100}));
}

}   // namespace
