#include "EntryTypes.h"

#include <gtest/gtest.h>

#include <ostream>

#include <climits>
#include <string>

namespace {

struct TypeCase {
    std::string name;
    std::string typeText;
    std::string caption; // after selecting from "prev"
    bool actionEnabled;
    bool saveBmpEnabled;
    tv::EntryAction action;
};

constexpr std::string_view kPrev = "View TGA image";

void PrintTo(const TypeCase &c, std::ostream *os) { *os << ::testing::PrintToString(c.name); }

class EntryTypeCases : public ::testing::TestWithParam<TypeCase> {};

TEST_P(EntryTypeCases, TypeButtonsAndAction)
{
    const TypeCase &c = GetParam();
    const tv::EntryInfo info = tv::describeEntry(c.name, 0, 0, kPrev);
    EXPECT_EQ(info.typeText, c.typeText);
    EXPECT_EQ(info.actionCaption, c.caption);
    EXPECT_EQ(info.actionEnabled, c.actionEnabled);
    EXPECT_EQ(info.saveBmpEnabled, c.saveBmpEnabled);
    EXPECT_EQ(tv::entryActionOf(c.name), c.action);
}

using A = tv::EntryAction;
INSTANTIATE_TEST_SUITE_P(
    Names, EntryTypeCases,
    ::testing::Values(TypeCase{"ROOM.BMP", "Bitmap image", "View BMP image", true, true, A::ViewBitmap},
                      TypeCase{"x.til", "Tile", "View image", true, true, A::ViewTileScreen},
                      TypeCase{"x.tab", "Text table", "Show text", true, false, A::ViewText},
                      TypeCase{"x.aif", "Audio file", "Play AIF", true, false, A::PlayAudio},
                      TypeCase{"x.TGA", "TGA image", "View TGA image", true, true, A::ViewTgaImage},
                      TypeCase{"x.laf", "LucasArt font", "View font", true, true, A::ViewFont},
                      // A surface description opens like a text table.
                      TypeCase{"x.sur", "Model surface description", "View surface", true, false, A::ViewText},
                      // Rows without an action keep the previous caption and disable both buttons.
                      TypeCase{"x.wvc", "Wave (voice compressed)", std::string(kPrev), false, false, A::none},
                      TypeCase{"x.anim", "Model animation", std::string(kPrev), false, false, A::none},
                      TypeCase{"x.lua", "Lua script", std::string(kPrev), false, false, A::none},
                      TypeCase{"x.cos", "Model costume", std::string(kPrev), false, false, A::none},
                      TypeCase{"x.mesh", "Model mesh", std::string(kPrev), false, false, A::none},
                      TypeCase{"x.spr", "Sprite", std::string(kPrev), false, false, A::none},
                      TypeCase{"x.skl", "Model skeleton", std::string(kPrev), false, false, A::none},
                      TypeCase{"x.lip", "Lip sync file", std::string(kPrev), false, false, A::none},
                      TypeCase{"readme", "?", std::string(kPrev), false, false, A::none},
                      TypeCase{"", "?", std::string(kPrev), false, false, A::none},
                      // The two tables disagree on names with two extensions.
                      TypeCase{"x.bmp.til", "Bitmap image", "View BMP image", true, true, A::ViewTileScreen},
                      TypeCase{"x.tab.bmp", "Bitmap image", "View BMP image", true, true, A::ViewText},
                      TypeCase{"x.sur.tga", "TGA image", "View TGA image", true, true, A::ViewText},
                      // Substring anywhere, not only at the end.
                      TypeCase{"a.bmp.old", "Bitmap image", "View BMP image", true, true, A::ViewBitmap},
                      TypeCase{"dir.lua\\pic.bmp", "Bitmap image", "View BMP image", true, true, A::ViewBitmap},
                      TypeCase{"bmp", "?", std::string(kPrev), false, false, A::none},
                      // Only A-Z are lower-cased: \xC9 is E acute, not an ASCII letter, so
                      // ".\xC9" never turns into a known extension and ".Bmp\xC9" still does.
                      TypeCase{"x.Bmp\xC9", "Bitmap image", "View BMP image", true, true, A::ViewBitmap},
                      TypeCase{"x.\xC1IF", "?", std::string(kPrev), false, false, A::none},
                      TypeCase{"\xD6L.LUA", "Lua script", std::string(kPrev), false, false, A::none},
                      // The kinds of the older bundles, on the name's last extension only.
                      TypeCase{"mannysuit.3DO", "3D model", std::string(kPrev), false, false, A::none},
                      TypeCase{"mo_ta.bm", "Background bitmap", std::string(kPrev), false, false, A::none},
                      TypeCase{"mo_ta.zbm", "Depth bitmap", std::string(kPrev), false, false, A::none},
                      TypeCase{"suit.mat", "Model material", std::string(kPrev), false, false, A::none},
                      TypeCase{"mo.cmp", "Colour map", std::string(kPrev), false, false, A::none},
                      TypeCase{"walk.key", "Keyframe animation", std::string(kPrev), false, false, A::none},
                      TypeCase{"mo.set", "Set description", std::string(kPrev), false, false, A::none},
                      TypeCase{"intro.snm", "Cutscene movie", std::string(kPrev), false, false, A::none},
                      TypeCase{"theme.imu", "Music (iMUSE)", std::string(kPrev), false, false, A::none},
                      TypeCase{"hello.wav", "Wave audio", std::string(kPrev), false, false, A::none},
                      TypeCase{"docs\\readme.TXT", "Text file", "Show text", true, false, A::ViewText},
                      // Not at the end, or an extension of a folder: unknown.
                      TypeCase{"a.bm.old", "?", std::string(kPrev), false, false, A::none},
                      TypeCase{"a.txt\\readme", "?", std::string(kPrev), false, false, A::none},
                      TypeCase{"a.txtx", "?", std::string(kPrev), false, false, A::none},
                      // The rows matched anywhere come first.
                      TypeCase{"a.bmp", "Bitmap image", "View BMP image", true, true, A::ViewBitmap},
                      TypeCase{"x.lua.txt", "Lua script", std::string(kPrev), false, false, A::ViewText},
                      TypeCase{"x.til.txt", "Tile", "View image", true, true, A::ViewTileScreen}));

TEST(EntryTypes, CaptionBeforeAnyTypedSelectionIsTheInitialOne)
{
    EXPECT_EQ(tv::describeEntry("x.lua", 0, 0, tv::kInitialActionCaption).actionCaption, "[Action]");
}

TEST(EntryTypes, LowerCasingTouchesOnlyAsciiLetters)
{
    const std::string in = "AZaz09@[`{\x80\xC0\xC9\xDE\xFF";
    EXPECT_EQ(tv::lowerAscii(in), "azaz09@[`{\x80\xC0\xC9\xDE\xFF");
}

struct NumberCase {
    std::int32_t value;
    std::string grouped;
    std::string offset;
};

void PrintTo(const NumberCase &c, std::ostream *os) { *os << c.value; }

class NumberCases : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberCases, GroupDigitsAndOffsetText)
{
    const NumberCase &c = GetParam();
    EXPECT_EQ(tv::GroupDigits(c.value), c.grouped);
    EXPECT_EQ(tv::sizeText(c.value), c.grouped + " bytes");
    EXPECT_EQ(tv::offsetText(c.value), c.offset);
}

INSTANTIATE_TEST_SUITE_P(
    Values, NumberCases,
    ::testing::Values(NumberCase{0, "0", "0x00000000"}, NumberCase{7, "7", "0x00000007"},
                      NumberCase{999, "999", "0x000003E7"}, NumberCase{1000, "1.000", "0x000003E8"},
                      NumberCase{65535, "65.535", "0x0000FFFF"}, NumberCase{100000, "100.000", "0x000186A0"},
                      NumberCase{1234567, "1.234.567", "0x0012D687"},
                      NumberCase{2147483647, "2.147.483.647", "0x7FFFFFFF"}, NumberCase{-1, "-1", "0xFFFFFFFF"},
                      NumberCase{-100, "-100", "0xFFFFFF9C"}, NumberCase{-1000, "-1.000", "0xFFFFFC18"},
                      NumberCase{-999999, "-999.999", "0xFFF0BDC1"},
                      NumberCase{INT32_MIN, "-2.147.483.648", "0x80000000"}));

} // namespace
