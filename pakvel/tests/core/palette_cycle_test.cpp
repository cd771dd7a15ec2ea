// The order in which a costume steps through the file's room palettes, and
// the texts that name them.
#include "palette_cycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(PaletteCycle, OwnRoomFirstThenTheOthersRound)
{
    const struct {
        const char *name;
        std::vector<bool> has;
        int own;
        std::vector<int> want;   // rooms shown by P after P from the own palette (-1), until -1 again
    } cases[] = {
        {"own room first, the rest in file order round", {true, true, false, true}, 1, {3, 0, -1}},
        {"a room without a palette keeps the colours before", {true, false, true}, 1, {2, 0, -1}},
        {"the last room", {true, true, true}, 2, {0, 1, -1}},
        {"only the own room has one", {false, true, false}, 1, {-1}},
        {"no room has one", {false, false}, 0, {-1}},
        {"no rooms", {}, 0, {-1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> seen;
        int shown = -1;
        do {
            shown = next_palette_room(c.has, c.own, shown);
            seen.push_back(shown);
        } while (shown != -1 && seen.size() < 10);
        EXPECT_EQ(seen, c.want);
    }
}

TEST(PaletteCycle, TextNamesTheRoom)
{
    const std::vector<bool> has = {true, false, true};
    EXPECT_EQ(palette_text(has, 0, -1), "palette: room 0 (own)");
    EXPECT_EQ(palette_text(has, 0, 2), "palette: room 2");
    EXPECT_EQ(palette_text(has, 1, -1), "palette: kept, room 1 has none");
}
