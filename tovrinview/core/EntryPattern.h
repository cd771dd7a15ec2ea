// Choosing entries by name: glob patterns and entry names as people type
// them (the command line's arguments, the main window's filter), matched
// against the raw (Windows-1252) names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tv {

// A pattern as typed (UTF-8). With wildcards, "*" stands for any run of
// characters, separators included (so "*.bmp" finds bitmaps in every
// folder), "?" for one character, and "[...]" for one character of a set:
// single characters and ranges such as "a-z", the whole set negated by a
// leading "!" or "^"; a "[" without its "]" is an ordinary character.
// Without wildcards every character stands for itself.
//
// Both ways, letters match whatever their case (A-Z and the letters of the
// code page: "É" matches "é"), and "\" and "/" are the same separator.
class EntryPattern {
public:
    explicit EntryPattern(std::string_view text, bool wildcards = true);

    // Names that contain `text` anywhere, its wildcards working as above:
    // "*" + text + "*".
    static EntryPattern containing(std::string_view text);

    // Whether the whole raw entry name matches.
    bool matches(std::string_view rawName) const;

    const std::string &text() const { return m_text; }

private:
    struct Range {
        char32_t first, last;
    };
    struct Item {
        enum Kind { Char, AnyOne, AnyRun, Set } kind;
        char32_t ch = 0; // Char
        std::vector<Range> ranges; // Set
        bool negated = false; // Set
    };

    // c: a character of the name; folded: foldNameChar(c).
    bool inSet(const Item &item, char32_t c, char32_t folded) const;
    bool matchesAt(const Item &item, char32_t c, char32_t folded) const;

    std::string m_text;
    std::vector<Item> m_items;
};

// Code points of UTF-8 text; a byte that starts no valid sequence gives U+FFFD.
std::u32string decodeUtf8(std::string_view text);

// The form in which two characters of names compare: letters in lower
// case, "\" as "/".
char32_t foldNameChar(char32_t c);

} // namespace tv
