// A script text's stored bytes and the UTF-8 a translator reads: each byte
// through the character map (charmap.txt), each escape sequence (FF xx ...)
// as a placeholder such as {newline} or {int:12}. Pure: bytes or text in,
// text or bytes or the reason out.
#pragma once

#include "outcome.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Which character each byte of a text stands for. 00 ends a text and FF
// begins an escape, so neither may be named.
struct character_map {
    std::array<char32_t, 256> character{};   // 0: the byte is not named
    std::unordered_map<char32_t, std::uint8_t> byte_of;
};

// 0x20 to 0x7E as ASCII.
character_map default_character_map();

// charmap.txt: one line per byte, `0xHH C` (C one character) or
// `0xHH U+XXXX`; blank lines and lines starting with # are passed over.
// Refused, naming the line: anything else, a byte named twice, a
// character given to two bytes, 00 or FF.
outcome<character_map> parse_character_map(std::string_view text);

// The file for a map: the space and every character that is not printable
// ASCII as U+XXXX (editors strip spaces from line ends).
std::string character_map_text(const character_map &map);

// Bytes an escape sequence starting with FF `code` takes, the FF included:
// codes 01, 02, 03 and 08 none after the code, every other one two operand
// bytes (as the script walk reads them: script_walk.h's escape_length).
std::size_t escape_size(std::uint8_t code);

// The stored bytes (no 00 at the end) as UTF-8 with placeholders.
std::string decode_text(const unsigned char *text, std::size_t length, const character_map &map);

// UTF-8 with placeholders back to the stored bytes (no 00 at the end).
// Refused with the reason: text that is not UTF-8, a character the map does
// not give, a placeholder that is not one of the known ones or whose
// numbers do not fit, a lone brace.
outcome<std::vector<std::uint8_t>> encode_text(std::string_view text, const character_map &map);

// Whether s is UTF-8 throughout (no overlong forms, no surrogates).
bool is_utf8(std::string_view s);

// Whether a translation keeps the placeholders that stand for what the
// game fills in ({int}, {verb}, {name}, {string}, {sound}): empty, or what
// it drops or adds. Layout placeholders may change freely; the order may
// change too. Both texts must have been encoded without a refusal.
std::string placeholder_difference(std::string_view original, std::string_view translation);
