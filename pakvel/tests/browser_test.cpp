// The browser's keys, view and PCX saving, without a screen.
#include "pakvel.h"

#include "costume_builder.h"
#include "decoder_state.h"
#include "pcx_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace costume_fixture;

namespace {

// A file buffer of blocks and a costume list over it, as the reader leaves them.
class costume_file {
public:
    std::size_t add_block(const std::vector<std::uint8_t> &block)
    {
        std::size_t at = bytes_.size();
        bytes_.insert(bytes_.end(), block.begin(), block.end());
        return at;
    }
    void add_costume(const std::vector<std::uint8_t> &block, std::size_t palette = no_block)
    {
        entries_.push_back(costume_entry{add_block(block), palette});
    }
    void install(ripper_state &ripper) const
    {
        install_file_buffer(ripper, bytes_);
        for (auto &e : ripper.costume_list)
            e = costume_entry{};
        for (std::size_t i = 0; i < entries_.size(); ++i)
            ripper.costume_list[i] = entries_[i];
        ripper.costume_count = int(entries_.size());
    }

private:
    std::vector<std::uint8_t> bytes_ = {0, 0, 0, 0};
    std::vector<costume_entry> entries_;
};

std::vector<std::uint8_t> palette_of(int seed)
{
    return palette_block("CLUT", [seed](int i) {
        return color{std::uint8_t(i), std::uint8_t((i * 7 + seed) & 0xFF), std::uint8_t(seed)};
    });
}

// One 1x1 image of colour 1 in table 0, or no tables at all.
std::vector<std::uint8_t> simple_costume(bool with_images)
{
    costume_builder cb(false, false);
    if (with_images) {
        std::size_t img = cb.add_image(1, 1, 0, 0, {0x11});
        cb.layout_tables({{img}});
    } else {
        cb.layout_tables({});
    }
    return cb.finish();
}

class BrowserTest : public ::testing::Test, protected decoder_state {
protected:
    void SetUp() override { start_decoding(32); }
    void TearDown() override { stop_decoding(); }

    // Loads costume `from` as the browser would have shown it.
    browser_state shown(int from)
    {
        browser_state s;
        s.current_costume = s.previous_costume = from;
        EXPECT_TRUE(load_current_costume(ripper, s));
        s.redraw = false;
        return s;
    }
};

TEST_F(BrowserTest, PassedOverCostumeLeavesItsPaletteForTheNext)
{
    costume_file file;
    std::size_t pal = file.add_block(palette_of(77));
    file.add_costume(simple_costume(false), pal);
    file.add_costume(simple_costume(true));   // no palette of its own
    file.install(ripper);
    browser_state s;
    ASSERT_TRUE(load_current_costume(ripper, s));
    ASSERT_EQ(s.current_costume, 1);
    const int px = getpixel(ripper.images[0][0].bitmap, 0, 0);
    EXPECT_EQ(getg(px), 7 + 77);
    EXPECT_EQ(getb(px), 77);
}

TEST(BrowserKeys, AllegroKeysMapToTheBrowsersKeys)
{
    const struct {
        int scancode;
        browse_key want;
    } cases[] = {
        {KEY_PGDN, browse_key::next_costume},
        {KEY_PGUP, browse_key::previous_costume},
        {KEY_RIGHT, browse_key::right},
        {KEY_LEFT, browse_key::left},
        {KEY_UP, browse_key::up},
        {KEY_DOWN, browse_key::down},
        {KEY_SPACE, browse_key::pause},
        {KEY_STOP, browse_key::step_forward},
        {KEY_COMMA, browse_key::step_back},
        {KEY_F10, browse_key::save_image},
        {KEY_F11, browse_key::save_table},
        {KEY_F12, browse_key::save_costume},
        {KEY_A, browse_key::toggle_animation},
        {KEY_P, browse_key::next_palette},
        {KEY_ESC, browse_key::quit},
        {KEY_Q, browse_key::other},
        {KEY_ENTER, browse_key::other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(browse_key_of(c.scancode), c.want) << "scan code " << c.scancode;
}

// ---- the view ----

class ViewTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        view = create_bitmap(320, 200);
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        destroy_bitmap(view);
        BrowserTest::TearDown();
    }
    BITMAP *view = nullptr;
};

TEST_F(ViewTest, ReferenceLinesSpriteWithMaskAndSwatches)
{
    for (bool colors32 : {false, true}) {
        SCOPED_TRACE(colors32 ? "32 colours" : "16 colours");
        // Palette: entry i = (i, 255 - i, 40), entry 250 the mask colour.
        costume_file file;
        std::size_t pal = file.add_block(palette_block("CLUT", [](int i) {
            if (i == 250)
                return color{255, 0, 255};
            return color{std::uint8_t(i), std::uint8_t(255 - i), 40};
        }));
        costume_builder cb(false, colors32);
        std::vector<std::uint8_t> map(32);
        for (int m = 0; m < 32; ++m)
            map[m] = std::uint8_t(100 + m);
        map[2] = 250;
        cb.set_color_map(map);
        // 3 by 2 at (-1, -2) from the reference point: column 1 is colour 2
        // (the mask colour), columns 0 and 2 colour 1.
        std::size_t img = cb.add_image(3, 2, -1, -2, encode_columns({1, 1, 2, 2, 1, 1}, colors32));
        cb.layout_tables({{img}});
        file.add_costume(cb.finish(), pal);
        file.install(ripper);
        browser_state s = shown(0);
        compose_view(ripper, view, s);

        auto expect = [&](int x, int y, int r, int g, int b) {
            EXPECT_EQ(getpixel(view, x, y), makecol(r, g, b)) << "at " << x << "," << y;
        };
        // White lines across the whole view, crossing at (160, 120).
        expect(0, 120, 255, 255, 255);
        expect(319, 120, 255, 255, 255);
        expect(160, 0, 255, 255, 255);
        expect(160, 199, 255, 255, 255);
        expect(100, 100, 0, 0, 0);
        // The sprite covers x 159..161, y 118..119.
        expect(159, 118, 101, 154, 40);
        expect(161, 119, 101, 154, 40);
        expect(159, 117, 0, 0, 0);
        expect(162, 119, 0, 0, 0);
        expect(161, 120, 255, 255, 255);
        // The masked column lets the vertical line through.
        expect(160, 118, 255, 255, 255);
        expect(160, 119, 255, 255, 255);
        // Swatches: 9 by 9 from (8 + 8m, 180), the next one covering the last column.
        const int n = colors32 ? 32 : 16;
        expect(8, 180, 100, 155, 40);
        expect(16, 188, 101, 154, 40);
        expect(8 + 8 * 3 + 4, 184, 103, 152, 40);
        expect(8 + 8 * (n - 1), 180, 100 + n - 1, 255 - (100 + n - 1), 40);
        expect(16 + 8 * (n - 1), 188, 100 + n - 1, 255 - (100 + n - 1), 40);
        expect(17 + 8 * (n - 1), 184, 0, 0, 0);
        expect(7, 184, 0, 0, 0);
        expect(8, 179, 0, 0, 0);
        expect(8, 189, 0, 0, 0);
        destroy_costume_bitmaps(ripper);
    }
}

TEST_F(ViewTest, TextColumnsHoldTheCostumesNumbers)
{
    struct text_line {
        int x, y;
        bool right;
        std::string text;
    };
    const std::vector<text_line> right_column = {
        {319, 0, true, "up/down: table"},   {319, 8, true, "left/right: image"}, {319, 16, true, "pgdn/pgup: costume"},
        {319, 24, true, "F10: save image"}, {319, 32, true, "F11: save table"},  {319, 40, true, "F12: save costume"},
        {319, 48, true, "esc: exit"},
    };
    const struct {
        const char *name;
        bool dott;
        bool colors32;
        int costumes;   // this many costumes, the last one shown
        std::vector<std::string> left;
    } cases[] = {
        {"MI2, 16 colours, one costume",
         false,
         false,
         1,
         {"costume: 0/0", "colors: 16", "table: 2", "image: 3/4", "x: -12", "y: 5", "width: 7", "height: 9",
          "mode: MI2"}},
        {"DOTT, 32 colours, last of 42",
         true,
         true,
         42,
         {"costume: 41/41", "colors: 32", "table: 2", "image: 3/4", "x: -12", "y: 5", "width: 7", "height: 9",
          "mode: DOTT"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Table 2 of five slots, the fourth holding the image, the fifth empty.
        costume_builder cb(c.dott, c.colors32);
        std::vector<int> pixels(63, 1);
        std::size_t img = cb.add_image(7, 9, -12, 5, encode_columns(pixels, c.colors32));
        cb.layout_tables({{}, {}, {img, img, img, img, 0}});
        costume_file file;
        for (int i = 0; i < c.costumes; ++i)
            file.add_costume(cb.finish());
        file.install(ripper);
        browser_state s = shown(c.costumes - 1);
        s.current_image = 3;
        compose_view(ripper, view, s);

        // The text rows as they must look: the lines, then every text.
        BITMAP *want = create_bitmap(320, 200);
        clear_bitmap(want);
        hline(want, 0, 120, 319, makecol(255, 255, 255));
        vline(want, 160, 0, 199, makecol(255, 255, 255));
        const int grey = makecol(200, 200, 200);
        for (std::size_t i = 0; i < c.left.size(); ++i)
            textout_ex(want, font, c.left[i].c_str(), 0, int(8 * i), grey, -1);
        for (const auto &line : right_column)
            textout_ex(want, font, line.text.c_str(), line.x - text_length(font, line.text.c_str()), line.y, grey, -1);
        int differing = 0;
        for (int y = 0; y < 72; ++y)
            for (int x = 0; x < 320; ++x)
                if (getpixel(view, x, y) != getpixel(want, x, y))
                    ++differing;
        EXPECT_EQ(differing, 0);
        destroy_bitmap(want);
        destroy_costume_bitmaps(ripper);
    }
}

// ---- saving ----

class SaveTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        char pattern[] = "/tmp/pakvel-save-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        old_dir = std::filesystem::current_path();
        std::filesystem::current_path(dir);

        // Costume 0 of two: table 0 with slots valid, empty, valid;
        // table 1 with one image; table 3 with one image.
        costume_file file;
        std::size_t pal = file.add_block(palette_of(9));
        costume_builder cb(true, false);
        std::vector<std::uint8_t> map = {0, 30, 60, 90};
        cb.set_color_map(map);
        // 2 by 3, column-major colours 1 1 2 / 3 3 1
        std::size_t a = cb.add_image(2, 3, 0, 0, encode_columns({1, 1, 2, 3, 3, 1}, false));
        std::size_t b = cb.add_image(1, 1, 0, 0, {0x31});
        cb.layout_tables({{a, 0, b}, {b}, {}, {a}});
        file.add_costume(cb.finish(), pal);
        file.add_costume(simple_costume(true));
        file.install(ripper);
    }
    void TearDown() override
    {
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(dir);
        BrowserTest::TearDown();
    }

    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static pcx::rgb palette_color(int i) { return pcx::rgb{std::uint8_t(i), std::uint8_t((i * 7 + 9) & 0xFF), 9}; }

    std::filesystem::path dir, old_dir;
};

TEST_F(SaveTest, FileNamesFollowCostumeTableAndSlot)
{
    EXPECT_EQ(pcx_file_name(3, 1, 0), "c3_t1_i0.pcx");
    EXPECT_EQ(pcx_file_name(1023, 14, 255), "c1023_t14_i255.pcx");
}

TEST_F(SaveTest, SavedImageHoldsTheDecodedColours)
{
    shown(0);
    std::string failed;
    // An older file of the same name is replaced.
    std::ofstream("c0_t0_i0.pcx") << "old contents";
    ASSERT_TRUE(save_image_pcx(ripper, 0, 0, 0, failed));
    EXPECT_EQ(files(), std::vector<std::string>{"c0_t0_i0.pcx"});

    pcx::picture pic;
    std::string error;
    ASSERT_TRUE(pcx::read_file("c0_t0_i0.pcx", pic, error)) << error;
    ASSERT_EQ(pic.width, 2);
    ASSERT_EQ(pic.height, 3);
    EXPECT_EQ(pic.planes, 3);
    const int want[3][2] = {{30, 90}, {30, 90}, {60, 30}};   // palette index per [row][column]
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(pic.at(x, y), palette_color(want[y][x])) << x << "," << y;
}

TEST_F(SaveTest, TableAndCostumeSaveEveryValidImageOnly)
{
    shown(0);
    std::string failed;
    ASSERT_TRUE(save_table_pcx(ripper, 0, 0, failed));
    EXPECT_EQ(files(), (std::vector<std::string>{"c0_t0_i0.pcx", "c0_t0_i2.pcx"}));
    ASSERT_TRUE(save_costume_pcx(ripper, 0, failed));
    EXPECT_EQ(files(), (std::vector<std::string>{"c0_t0_i0.pcx", "c0_t0_i2.pcx", "c0_t1_i0.pcx", "c0_t3_i0.pcx"}));

    pcx::picture pic;
    std::string error;
    ASSERT_TRUE(pcx::read_file("c0_t1_i0.pcx", pic, error)) << error;
    ASSERT_EQ(pic.width, 1);
    EXPECT_EQ(pic.at(0, 0), palette_color(90));

    // Slots naming the same picture share one bitmap; each still gets its file.
    auto bytes = [](const char *name) {
        std::ifstream in(name, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(bytes("c0_t3_i0.pcx"), bytes("c0_t0_i0.pcx"));
    EXPECT_EQ(bytes("c0_t1_i0.pcx"), bytes("c0_t0_i2.pcx"));
}

TEST_F(SaveTest, FileThatCannotBeWrittenIsNamedAndStopsTheSave)
{
    shown(0);
    // A directory in the way of the first file; root ignores permissions.
    std::filesystem::create_directory("c0_t0_i0.pcx");
    std::string failed;
    EXPECT_FALSE(save_image_pcx(ripper, 0, 0, 0, failed));
    EXPECT_EQ(failed, "c0_t0_i0.pcx");
    failed.clear();
    EXPECT_FALSE(save_costume_pcx(ripper, 0, failed));
    EXPECT_EQ(failed, "c0_t0_i0.pcx");
    EXPECT_EQ(files(), std::vector<std::string>{"c0_t0_i0.pcx"});
    EXPECT_TRUE(std::filesystem::is_directory("c0_t0_i0.pcx"));
}

}   // namespace
