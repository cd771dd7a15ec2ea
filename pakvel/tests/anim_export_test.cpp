// The files pakvel-export writes for one animation record, from frames
// built here: the sheet and the GIF read back by Pillow, the Aseprite
// description and the manifest by a JSON library.
#include "anim_export.h"
#include "aseprite_json.h"
#include "gif_writer.h"
#include "manifest.h"

#include "pillow.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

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
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                std::streamsize(bytes.size()));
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
        animation_box box;
        std::string error;
        ASSERT_TRUE(measure_animation(c.anim, box, error)) << error;
        EXPECT_EQ((std::array<std::int64_t, 4>{box.frame_width, box.frame_height, box.anchor_x, box.anchor_y}),
                  c.box);
    }

    const animation a = walk(16);
    animation_box box;
    std::string error;
    ASSERT_TRUE(measure_animation(a, box, error));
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
        ASSERT_TRUE(encode_animation(a, 7, distinct_palette(c.colors), c.frame_ms, png, files, error)) << error;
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
        EXPECT_FALSE(encode_animation(a, 0, distinct_palette(16), 100, png, files, error));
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
    EXPECT_FALSE(encode_gif(none, distinct_palette(16), out, error));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(error, "0 frames of 0 x 0 pixels in 16 colours cannot be written as GIF");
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
        return ordered{{"costume", number}, {"mode", "MI2"},     {"colors", 1},      {"palette", {"#010203"}},
                       {"images", 0},       {"sheet", nullptr}, {"sheet_width", 0}, {"sheet_height", 0}};
    };
    ordered with = costume(3);
    with["animations"] = ordered::array(
        {ordered{{"record", 8}, {"chore", 2}, {"direction", "west"}, {"mirrored", true}, {"frames", 6},
                 {"loop_start", 2}, {"frame_width", 10}, {"frame_height", 20}, {"anchor_x", -3}, {"anchor_y", 25},
                 {"frame_ms", 100}, {"sheet", "c3_a8.png"}, {"gif", "c3_a8.gif"}},
         ordered{{"record", 17}, {"chore", 4}, {"direction", "east"}, {"mirrored", false}, {"frames", 1000},
                 {"loop_start", nullptr}, {"frame_width", 1}, {"frame_height", 1}, {"anchor_x", 0},
                 {"anchor_y", 0}, {"frame_ms", 40}, {"sheet", "c3_a17.png"}, {"gif", "c3_a17.gif"}}});
    with["animation_errors"] = ordered::array({ordered{{"record", 19}, {"error", "record 19 runs off the block"}},
                                               ordered{{"error", "the table of records runs off the block"}}});
    ordered empty = costume(4);
    empty["animations"] = ordered::array();

    ordered document = {{"file", "g.lec"}, {"costume_count", 6}};
    document["costumes"] = ordered::array({with, empty, costume(5)});
    document["images"] = ordered::array();
    EXPECT_EQ(manifest_text("g.lec", 6, {c, none, left_out}, {}), document.dump(2) + "\n");
}

} // namespace
