// Entry names are 8-bit text of the Windows code page (Windows-1252).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv {

// Windows-1252 bytes to UTF-8. The five bytes that code page leaves
// undefined (81, 8D, 8F, 90, 9D hex) map to the C1 controls of the same
// value, so every byte stays distinct and nothing is lost.
std::string win1252ToUtf8(std::string_view bytes);

// One byte of the code page as its Unicode character, with the same rule
// for the five undefined bytes.
char16_t win1252ToUnicode(std::uint8_t byte);

// Whether the code page gives the byte a character of its own (false for
// the five undefined bytes).
bool win1252Defines(std::uint8_t byte);

// The byte that win1252ToUnicode maps to `c`, or nothing when the code page
// cannot hold the character.
std::optional<std::uint8_t> unicodeToWin1252(char32_t c);

// A raw name as people are shown it (the list, messages, the command line):
// UTF-8, with control bytes turned into the control pictures of their code
// (U+2400 + byte, U+2421 for 7F hex) and the undefined code-page bytes into
// U+FFFD, so that no name can break a line or send a terminal a command.
std::string displayName(std::string_view rawName);
// The same in double quotes, as messages name entries.
std::string quotedName(std::string_view rawName);

// The character UTF-8 text holds at byte `at` and how many bytes it takes;
// a length of 0 when the bytes there are no valid UTF-8 (a stray or cut
// sequence, an overlong form, a surrogate, a value past U+10FFFF).
struct Utf8Char {
    char32_t code = 0;
    std::size_t length = 0;
};
Utf8Char utf8CharAt(std::string_view text, std::size_t at);

// UTF-8 text (a file name) in the code page's bytes. Fails on bytes that are
// no valid UTF-8 and on a character the code page cannot hold; `bad` then
// tells which (the character as UTF-8, or the invalid byte in hex as "<FF>").
struct CodePageText {
    std::optional<std::string> bytes;
    std::string bad;
};
CodePageText utf8ToWin1252(std::string_view utf8);

} // namespace tv
