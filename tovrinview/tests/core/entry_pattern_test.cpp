#include "EntryPattern.h"

#include <gtest/gtest.h>

#include <string>

using tv::EntryPattern;

namespace {

struct Case {
    const char *pattern;
    std::string rawName; // Windows-1252 bytes, as the bundle stores them
    bool match;
};

} // namespace

TEST(EntryPattern, GlobTable)
{
    const Case cases[] = {
        // Stars cross folders, so one pattern finds a type everywhere.
        {"*.bmp", "room.bmp", true},
        {"*.bmp", "art\\rooms\\room.bmp", true},
        {"*.bmp", "room.bmp.old", false},
        {"*.bmp*", "room.bmp.old", true},
        {"*", "", true},
        {"*", "anything\\at\\all", true},
        {"", "", true},
        {"", "a", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXcYb", false},
        {"a**b", "ab", true},
        {"*a", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", false},
        // Case and separators do not matter.
        {"ROOM.BMP", "room.bmp", true},
        {"textures/SKY.tga", "Textures\\sky.TGA", true},
        {"textures\\sky.tga", "textures/sky.tga", true},
        {"textures/*", "textures\\sub\\x.tga", true},
        {"textures/*", "other\\textures\\x.tga", false},
        // "?" is exactly one character, also one that takes two UTF-8 bytes.
        {"?.tab", "a.tab", true},
        {"?.tab", "ab.tab", false},
        {"?.tab", ".tab", false},
        {"caf?.lua", "caf\xE9.lua", true},
        {"x?y", "x\\y", true},
        // Sets and ranges, negated too, also without case.
        {"[abc].til", "b.til", true},
        {"[abc].til", "d.til", false},
        {"[a-c].til", "B.til", true},
        {"[!a-c].til", "d.til", true},
        {"[^a-c].til", "a.til", false},
        {"[]].txt", "].txt", true},
        {"[*].txt", "*.txt", true},
        {"[*].txt", "a.txt", false},
        {"x[", "x[", true}, // no closing bracket: an ordinary character
        {"x[ab", "x[ab", true},
        {"f[0-9][0-9].bmp", "f07.bmp", true},
        {"f[0-9][0-9].bmp", "f7.bmp", false},
        // Code-page letters: typed in UTF-8, matched against the raw bytes.
        {"CAFÉ.TAB", "caf\xE9.tab", true},
        {"café.tab", "CAF\xC9.TAB", true},
        {"€*", "\x80uro", true},
        {"œuvre", "\x8Cuvre", true}, // Œ is 8C hex in the code page
        {"ÿ", "\x9F", true}, // Ÿ
        {"é", "e", false},
        {"×", "\xF7", false}, // × and ÷ are no pair of letters
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("pattern \"") + c.pattern + "\" name \"" + c.rawName + "\"");
        EXPECT_EQ(EntryPattern(c.pattern).matches(c.rawName), c.match);
    }
}

TEST(EntryPattern, WithoutWildcardsEveryCharacterStandsForItself)
{
    const Case cases[] = {
        {"a*b", "a*b", true},   {"a*b", "aXb", false}, {"a?b", "aXb", false},
        {"[ab]", "[ab]", true}, {"[ab]", "a", false},  {"DATA/X.BMP", "data\\x.bmp", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(EntryPattern(c.pattern, false).matches(c.rawName), c.match);
    }
}

TEST(EntryPattern, Utf8Decoding)
{
    struct U {
        std::string in;
        std::u32string out;
    };
    const U cases[] = {
        {"abc", U"abc"},
        {"\xC3\xA9", U"\u00E9"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xC3", U"\uFFFD"}, // cut short
        {"\xC3(", U"\uFFFD("}, // continuation missing
        {"\xC0\xAF", U"\uFFFD\uFFFD"}, // overlong "/": never a separator
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"}, // a surrogate
        {"\xFF", U"\uFFFD"},
    };
    for (const U &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(tv::decodeUtf8(c.in), c.out);
    }
    // An overlong "/" is no separator: it matches nothing.
    EXPECT_FALSE(EntryPattern("\xC0\xAF").matches("/"));
}
