// Script texts <-> UTF-8 with placeholders. The escape codes are those the
// string format pages document for both script versions; a voice reference
// is four FF 0A groups whose operands, low word first, make two 32-bit
// values (the sample's offset and its size). Every other escape keeps its
// bytes as {code:...}, so nothing is lost.
#include "text_codec.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <set>

namespace {

constexpr std::uint8_t escape_byte = 0xFF;

// The placeholders that take one 16-bit operand, by escape code.
struct operand_escape {
    std::uint8_t code;
    const char *name;
    bool filled_in;   // stands for what the game fills in: may not be dropped or added
};
constexpr operand_escape operand_escapes[] = {
    {0x04, "int", true},   {0x05, "verb", true},    {0x06, "name", true},     {0x07, "string", true},
    {0x09, "anim", false}, {0x0C, "colour", false}, {0x0E, "charset", false},
};
constexpr const char *layout_escapes[] = {nullptr, "newline", "keep", "wait"};   // codes 1..3

constexpr std::uint8_t sound_code = 0x0A;
constexpr std::size_t sound_groups = 4;

void append_utf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The next UTF-8 character of s from `at`, moving `at` past it; false on
// bytes that are not UTF-8 (overlong forms and surrogates included).
bool next_utf8(std::string_view s, std::size_t &at, char32_t &c)
{
    const auto b0 = std::uint8_t(s[at]);
    std::size_t extra = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        c = b0;
        ++at;
        return true;
    }
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
        min = 0x10000;
    } else {
        return false;
    }
    if (s.size() - at <= extra)
        return false;
    for (std::size_t i = 1; i <= extra; ++i) {
        const auto b = std::uint8_t(s[at + i]);
        if ((b & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    at += extra + 1;
    return true;
}

std::string hex_byte(std::uint8_t b)
{
    char s[4];
    std::snprintf(s, sizeof s, "%02X", b);
    return s;
}

std::string code_point_name(char32_t c)
{
    char s[16];
    std::snprintf(s, sizeof s, "U+%04X", unsigned(c));
    return s;
}

std::uint16_t u16_at(const unsigned char *p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

bool parse_number(std::string_view s, std::uint64_t max, std::uint64_t &value)
{
    const auto [end, code] = std::from_chars(s.data(), s.data() + s.size(), value);
    return !s.empty() && code == std::errc{} && end == s.data() + s.size() && value <= max;
}

bool parse_hex_byte(std::string_view s, std::uint8_t &value)
{
    unsigned v = 0;
    const auto [end, code] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (s.size() != 2 || code != std::errc{} || end != s.data() + s.size())
        return false;
    value = std::uint8_t(v);
    return true;
}

// A placeholder's name and its arguments: "int:12" -> "int", "12".
struct placeholder {
    std::string_view name, arguments;
};

placeholder split_placeholder(std::string_view inside)
{
    const std::size_t colon = inside.find(':');
    if (colon == std::string_view::npos)
        return {inside, {}};
    return {inside.substr(0, colon), inside.substr(colon + 1)};
}

// The bytes of one placeholder (the text between its braces), or the reason.
std::string encode_placeholder(std::string_view inside, std::vector<std::uint8_t> &out)
{
    const placeholder p = split_placeholder(inside);
    const std::string whole = "{" + std::string(inside) + "}";
    for (std::size_t code = 1; code <= 3; ++code)
        if (p.name == layout_escapes[code] && inside.find(':') == std::string_view::npos) {
            out.insert(out.end(), {escape_byte, std::uint8_t(code)});
            return {};
        }
    for (const operand_escape &e : operand_escapes)
        if (p.name == e.name) {
            std::uint64_t v = 0;
            if (!parse_number(p.arguments, 0xFFFF, v))
                return whole + " wants one number from 0 to 65535";
            out.insert(out.end(), {escape_byte, e.code, std::uint8_t(v), std::uint8_t(v >> 8)});
            return {};
        }
    if (p.name == "sound") {
        const std::size_t comma = p.arguments.find(',');
        std::uint64_t a = 0, b = 0;
        if (comma == std::string_view::npos || !parse_number(p.arguments.substr(0, comma), 0xFFFFFFFF, a) ||
            !parse_number(p.arguments.substr(comma + 1), 0xFFFFFFFF, b))
            return whole + " wants two numbers from 0 to 4294967295";
        for (const std::uint64_t word : {a & 0xFFFF, a >> 16, b & 0xFFFF, b >> 16})
            out.insert(out.end(), {escape_byte, sound_code, std::uint8_t(word), std::uint8_t(word >> 8)});
        return {};
    }
    if (p.name == "code") {
        std::vector<std::uint8_t> bytes;
        std::size_t at = 0;
        while (at < p.arguments.size()) {
            std::uint8_t b = 0;
            if (!parse_hex_byte(p.arguments.substr(at, 2), b))
                return whole + " wants the escape's bytes in hex, two digits each, apart";
            bytes.push_back(b);
            at += 2;
            if (at < p.arguments.size() && p.arguments[at++] != ' ')
                return whole + " wants the escape's bytes in hex, two digits each, apart";
        }
        if (bytes.size() < 2 || bytes[0] != escape_byte || bytes.size() != escape_size(bytes[1]))
            return whole + " is not one whole escape (FF, its code, and its operand bytes)";
        out.insert(out.end(), bytes.begin(), bytes.end());
        return {};
    }
    if (inside.size() == 3 && inside[0] == 'x') {
        std::uint8_t b = 0;
        if (!parse_hex_byte(inside.substr(1), b))
            return "unknown placeholder " + whole;
        if (b == 0x00 || b == escape_byte)
            return whole + " would end the text or begin an escape";
        out.push_back(b);
        return {};
    }
    return "unknown placeholder " + whole;
}

// The placeholders of a text that the game fills in, as written.
std::multiset<std::string> filled_in(std::string_view text)
{
    std::multiset<std::string> found;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '{')
            continue;
        if (at + 1 < text.size() && text[at + 1] == '{') {
            ++at;
            continue;
        }
        const std::size_t end = text.find('}', at);
        if (end == std::string_view::npos)
            break;
        const std::string_view inside = text.substr(at + 1, end - at - 1);
        const placeholder p = split_placeholder(inside);
        bool counted = p.name == "sound";
        for (const operand_escape &e : operand_escapes)
            counted = counted || (e.filled_in && p.name == e.name);
        if (counted)
            found.insert("{" + std::string(inside) + "}");
        at = end;
    }
    return found;
}

}   // namespace

character_map default_character_map()
{
    character_map map;
    for (char32_t c = 0x20; c <= 0x7E; ++c) {
        map.character[c] = c;
        map.byte_of[c] = std::uint8_t(c);
    }
    return map;
}

outcome<character_map> parse_character_map(std::string_view text)
{
    outcome<character_map> result;
    character_map &map = result.value;
    std::size_t line_start = 0;
    int line = 0;
    if (text.starts_with("\xEF\xBB\xBF"))
        line_start = 3;
    while (line_start < text.size()) {
        ++line;
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos)
            line_end = text.size();
        std::string_view s = text.substr(line_start, line_end - line_start);
        line_start = line_end + 1;
        if (s.ends_with('\r'))
            s.remove_suffix(1);
        if (s.empty() || s[0] == '#')
            continue;
        const std::string where = "line " + std::to_string(line) + ": ";
        std::uint8_t byte = 0;
        if (s.size() < 6 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X') || !parse_hex_byte(s.substr(2, 2), byte) ||
            s[4] != ' ') {
            result.error = where + "wants 0xHH, a space and one character or U+XXXX";
            return result;
        }
        const std::string_view rest = s.substr(5);
        char32_t c = 0;
        std::size_t at = 0;
        std::uint64_t code = 0;
        if (rest.size() > 2 && (rest.starts_with("U+") || rest.starts_with("u+"))) {
            const auto [end, ec] = std::from_chars(rest.data() + 2, rest.data() + rest.size(), code, 16);
            if (ec != std::errc{} || end != rest.data() + rest.size() || code > 0x10FFFF ||
                (code >= 0xD800 && code <= 0xDFFF) || code == 0) {
                result.error = where + "U+XXXX wants a Unicode character's number in hex";
                return result;
            }
            c = char32_t(code);
        } else if (!next_utf8(rest, at, c) || at != rest.size() || c == 0) {
            result.error = where + "wants one character (UTF-8) after the byte";
            return result;
        }
        if (byte == 0x00 || byte == escape_byte) {
            result.error = where + "0x" + hex_byte(byte) + (byte == 0 ? " ends a text" : " begins an escape") +
                           " and cannot stand for a character";
            return result;
        }
        if (map.character[byte] != 0) {
            result.error = where + "byte 0x" + hex_byte(byte) + " is named twice";
            return result;
        }
        if (const auto other = map.byte_of.find(c); other != map.byte_of.end()) {
            result.error =
                where + code_point_name(c) + " is given to 0x" + hex_byte(other->second) + " and 0x" + hex_byte(byte);
            return result;
        }
        map.character[byte] = c;
        map.byte_of[c] = byte;
    }
    return result;
}

std::string character_map_text(const character_map &map)
{
    std::string text;
    for (int b = 0; b < 256; ++b) {
        const char32_t c = map.character[std::size_t(b)];
        if (c == 0)
            continue;
        text += "0x" + hex_byte(std::uint8_t(b)) + " ";
        if (c > 0x20 && c < 0x7F)
            text += char(c);
        else
            text += code_point_name(c);
        text += '\n';
    }
    return text;
}

std::size_t escape_size(std::uint8_t code)
{
    return (code >= 1 && code <= 3) || code == 8 ? 2 : 4;
}

std::string decode_text(const unsigned char *text, std::size_t length, const character_map &map)
{
    std::string out;
    out.reserve(length + 8);
    std::size_t at = 0;
    while (at < length) {
        const std::uint8_t b = text[at];
        if (b != escape_byte || at + 1 >= length) {
            const char32_t c = map.character[b];
            if (c == 0)
                out += "{x" + hex_byte(b) + "}";
            else if (c == '{')
                out += "{{";
            else if (c == '}')
                out += "}}";
            else if (c < 0x80)
                out += char(c);
            else
                append_utf8(out, c);
            ++at;
            continue;
        }
        const std::uint8_t code = text[at + 1];
        const std::size_t size = escape_size(code);
        if (length - at < size) {
            // An escape cut short by the text's end: kept as it is.
            out += "{code:";
            for (std::size_t i = at; i < length; ++i)
                out += (i == at ? "" : " ") + hex_byte(text[i]);
            out += "}";
            break;
        }
        const unsigned char *e = text + at;
        if (code >= 1 && code <= 3) {
            out += std::string("{") + layout_escapes[code] + "}";
            at += size;
            continue;
        }
        if (code == sound_code && length - at >= sound_groups * 4) {
            bool whole = true;
            for (std::size_t g = 1; g < sound_groups; ++g)
                whole = whole && e[g * 4] == escape_byte && e[g * 4 + 1] == sound_code;
            if (whole) {
                const std::uint32_t a = u16_at(e + 2) | (std::uint32_t(u16_at(e + 6)) << 16);
                const std::uint32_t v = u16_at(e + 10) | (std::uint32_t(u16_at(e + 14)) << 16);
                out += "{sound:" + std::to_string(a) + "," + std::to_string(v) + "}";
                at += sound_groups * 4;
                continue;
            }
        }
        const auto named = std::find_if(std::begin(operand_escapes), std::end(operand_escapes),
                                        [&](const operand_escape &o) { return o.code == code; });
        if (named != std::end(operand_escapes)) {
            out += std::string("{") + named->name + ":" + std::to_string(u16_at(e + 2)) + "}";
        } else {
            out += "{code:";
            for (std::size_t i = 0; i < size; ++i)
                out += (i == 0 ? "" : " ") + hex_byte(e[i]);
            out += "}";
        }
        at += size;
    }
    return out;
}

outcome<std::vector<std::uint8_t>> encode_text(std::string_view text, const character_map &map)
{
    outcome<std::vector<std::uint8_t>> result;
    std::vector<std::uint8_t> &out = result.value;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const char ch = text[at];
        if ((ch == '{' || ch == '}') && at + 1 < text.size() && text[at + 1] == ch) {
            const auto b = map.byte_of.find(char32_t(ch));
            if (b == map.byte_of.end()) {
                result.error = std::string("the character map gives no byte for \"") + ch + "\"";
                return result;
            }
            out.push_back(b->second);
            at += 2;
            continue;
        }
        if (ch == '}') {
            result.error = "a lone \"}\" (write \"}}\" for the character)";
            return result;
        }
        if (ch == '{') {
            const std::size_t end = text.find_first_of("{}", at + 1);
            if (end == std::string_view::npos || text[end] != '}') {
                result.error = "a \"{\" without its \"}\" (write \"{{\" for the character)";
                return result;
            }
            if (std::string why = encode_placeholder(text.substr(at + 1, end - at - 1), out); !why.empty()) {
                result.error = why;
                return result;
            }
            at = end + 1;
            continue;
        }
        char32_t c = 0;
        if (!next_utf8(text, at, c)) {
            result.error = "the text is not UTF-8";
            return result;
        }
        const auto b = map.byte_of.find(c);
        if (b == map.byte_of.end()) {
            std::string shown;
            append_utf8(shown, c);
            result.error = "the character map gives no byte for \"" + shown + "\" (" + code_point_name(c) + ")";
            return result;
        }
        out.push_back(b->second);
    }
    return result;
}

bool is_utf8(std::string_view s)
{
    std::size_t at = 0;
    char32_t c = 0;
    while (at < s.size())
        if (!next_utf8(s, at, c))
            return false;
    return true;
}

std::string placeholder_difference(std::string_view original, std::string_view translation)
{
    const std::multiset<std::string> before = filled_in(original), after = filled_in(translation);
    std::vector<std::string> dropped, added;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(dropped));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    std::string why;
    auto list = [&](const char *verb, const std::vector<std::string> &items) {
        if (items.empty())
            return;
        why += why.empty() ? "" : "; ";
        why += verb;
        for (std::size_t i = 0; i < items.size(); ++i)
            why += (i == 0 ? " " : ", ") + items[i];
    };
    list("drops", dropped);
    list("adds", added);
    return why;
}
