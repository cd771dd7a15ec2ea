// The browser's navigation without a window: passing over costumes without
// images, the failures, the tables and images the keys move to.
#include "browse_state.h"

#include "costume_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace costume_fixture;

namespace {

// A buffer of costume blocks, decoded as the reader leaves them.
class costume_file {
public:
    void add_costume(const std::vector<std::uint8_t> &block)
    {
        at_.push_back(bytes_.size());
        bytes_.insert(bytes_.end(), block.begin(), block.end());
    }
    int count() const { return int(at_.size()); }
    costume_data_result decode(int costume) const
    {
        return decode_costume_data(bytes_.data(), bytes_.size(), at_[std::size_t(costume)]);
    }

private:
    std::vector<std::uint8_t> bytes_ = {0, 0, 0, 0};
    std::vector<std::size_t> at_;
};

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

}   // namespace

class BrowserTest : public ::testing::Test {
protected:
    costume_file file;
    std::vector<std::string> messages;   // the reasons loading gave, as the screen shows them
    costume_data shown_costume;

    // Decodes as the browser's window does, the pictures' colour numbers only.
    outcome<const costume_data *> decode(int costume)
    {
        costume_data_result decoded = file.decode(costume);
        if (!decoded.ok())
            return {nullptr, decoded.error};
        shown_costume = std::move(decoded.value);
        return {&shown_costume, {}};
    }

    bool load_current_costume(browser_state &s)
    {
        const outcome<done> loaded =
            ::load_current_costume(s, file.count(), [this](int costume) { return decode(costume); });
        if (!loaded.ok())
            messages.push_back(loaded.error + "\n");
        return loaded.ok();
    }

    browser_action apply_key(browser_state &s, browse_key key)
    {
        return ::apply_key(shown_costume, file.count(), s, key);
    }

    // Loads costume `from` as the browser would have shown it.
    browser_state shown(int from)
    {
        browser_state s;
        s.current_costume = s.previous_costume = from;
        EXPECT_TRUE(load_current_costume(s));
        s.redraw = false;
        return s;
    }
};

// ---- passing over costumes without images ----

TEST_F(BrowserTest, CostumesWithoutImagesArePassedOverInTheDirectionOfTravel)
{
    const struct {
        const char *name;
        std::vector<bool> has_images;
        int from;   // costume shown before the key; -1: the start of the browser
        browse_key key;
        int want;
        bool reloads;
    } cases[] = {
        {"start passes over costume 0", {false, false, true, true}, -1, browse_key::other, 2, true},
        {"start on a costume with images", {true, false}, -1, browse_key::other, 0, true},
        {"PgDn onto an empty costume goes on upwards",
         {true, true, false, false, true},
         1,
         browse_key::next_costume,
         4,
         true},
        {"PgDn with nothing after turns back", {true, true, false, false}, 1, browse_key::next_costume, 1, true},
        {"PgUp onto an empty costume goes on downwards",
         {true, false, false, true},
         3,
         browse_key::previous_costume,
         0,
         true},
        {"PgUp with nothing below turns back", {false, false, true, false}, 2, browse_key::previous_costume, 2, true},
        {"PgUp on costume 0 changes nothing", {true, true}, 0, browse_key::previous_costume, 0, false},
        {"PgDn on the last costume changes nothing", {true, true}, 1, browse_key::next_costume, 1, false},
        {"PgDn to a neighbour with images", {true, true, true}, 1, browse_key::next_costume, 2, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        file = costume_file{};
        for (bool images_there : c.has_images)
            file.add_costume(simple_costume(images_there));

        browser_state s;
        if (c.from >= 0) {
            s = shown(c.from);
            ASSERT_EQ(s.current_costume, c.from);
            EXPECT_EQ(apply_key(s, c.key), browser_action::none);
            EXPECT_EQ(s.previous_costume, c.from);
        }
        EXPECT_EQ(s.reload, c.reloads);
        if (s.reload) {
            ASSERT_TRUE(load_current_costume(s));
            EXPECT_FALSE(s.reload);
            EXPECT_TRUE(s.redraw);
        }
        EXPECT_EQ(s.current_costume, c.want);
        EXPECT_EQ(s.current_table, 0);
        EXPECT_EQ(s.current_image, 0);
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(BrowserTest, LoadingFailsClearlyWhenNothingCanBeShown)
{
    // Table 0 counts a slot but holds no image; table 1 has a valid image,
    // which does not help: the first table with slots decides.
    costume_builder first_table_empty(false, false);
    std::size_t img = first_table_empty.add_image(1, 1, 0, 0, {0x11});
    first_table_empty.layout_tables({{0}, {img}});

    const struct {
        const char *name;
        std::vector<std::vector<std::uint8_t>> costumes;
        std::string want;
    } cases[] = {
        {"empty costume list", {}, "This file has no costumes\n"},
        {"one costume without images", {simple_costume(false)}, "This file has no costume with images\n"},
        {"no costume with images",
         {simple_costume(false), simple_costume(false), simple_costume(false)},
         "This file has no costume with images\n"},
        {"first table with slots holds no valid image",
         {first_table_empty.finish()},
         "This costume has not a valid image\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        file = costume_file{};
        for (const auto &block : c.costumes)
            file.add_costume(block);
        browser_state s;
        EXPECT_FALSE(load_current_costume(s));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], c.want);
    }
}

// ---- tables and images ----

class BrowserNavigationTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        // table 0: no slots
        // table 1: valid, empty, valid, width 0, valid, empty
        // table 2: two slots, neither valid
        // table 3: one valid
        costume_builder cb(false, false);
        std::size_t a = cb.add_image(1, 1, 0, 0, {0x11});
        std::size_t zero = cb.add_image(0, 4, 0, 0, {0x14});
        cb.layout_tables({{}, {a, 0, a, zero, a, 0}, {0, zero}, {a}});
        file.add_costume(cb.finish());
    }
};

TEST_F(BrowserNavigationTest, StartsOnTheFirstValidImageOfTheFirstTableWithSlots)
{
    browser_state s = shown(0);
    EXPECT_EQ(s.current_table, 1);
    EXPECT_EQ(s.current_image, 0);
}

TEST_F(BrowserNavigationTest, KeysMoveToValidImagesAndShowableTablesOnly)
{
    const struct {
        const char *name;
        int table, image;   // where the browser stands
        browse_key key;
        int want_table, want_image;
    } cases[] = {
        {"Right passes over an empty slot", 1, 0, browse_key::right, 1, 2},
        {"Right passes over a zero-sized image", 1, 2, browse_key::right, 1, 4},
        {"Right on the last valid image", 1, 4, browse_key::right, 1, 4},
        {"Left passes back over the gaps", 1, 4, browse_key::left, 1, 2},
        {"Left on the first image", 1, 0, browse_key::left, 1, 0},
        {"Up passes over a table without a valid image", 1, 4, browse_key::up, 3, 0},
        {"Up on the highest table with images", 3, 0, browse_key::up, 3, 0},
        {"Down back to table 1 starts at its first image", 3, 0, browse_key::down, 1, 0},
        {"Down past table 0 without slots", 1, 2, browse_key::down, 1, 2},
        {"Other key", 1, 2, browse_key::other, 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        browser_state s = shown(0);
        s.current_table = c.table;
        s.current_image = c.image;
        EXPECT_EQ(apply_key(s, c.key), browser_action::none);
        EXPECT_EQ(s.current_table, c.want_table);
        EXPECT_EQ(s.current_image, c.want_image);
        EXPECT_EQ(s.redraw, c.want_table != c.table || c.want_image != c.image);
        EXPECT_FALSE(s.reload);
    }
}

TEST_F(BrowserNavigationTest, ActionKeys)
{
    const struct {
        browse_key key;
        browser_action want;
    } cases[] = {
        {browse_key::quit, browser_action::leave},
        {browse_key::save_image, browser_action::save_image},
        {browse_key::save_table, browser_action::save_table},
        {browse_key::save_costume, browser_action::save_costume},
        {browse_key::other, browser_action::none},
    };
    for (const auto &c : cases) {
        browser_state s = shown(0);
        EXPECT_EQ(apply_key(s, c.key), c.want);
        EXPECT_FALSE(s.redraw);
        EXPECT_FALSE(s.reload);
    }
}
