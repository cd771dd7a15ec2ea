#include "CodePage.h"

#include <cstdint>

namespace tv {

namespace {

// 0x80-0x9F differ from Latin-1; the rest of the code page equals Unicode.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

char16_t win1252ToUnicode(std::uint8_t byte) { return (byte >= 0x80 && byte < 0xA0) ? kHigh[byte - 0x80] : byte; }

bool win1252Defines(std::uint8_t byte)
{
    return byte != 0x81 && byte != 0x8D && byte != 0x8F && byte != 0x90 && byte != 0x9D;
}

std::optional<std::uint8_t> unicodeToWin1252(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return std::uint8_t(c);
    for (std::uint8_t i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return std::uint8_t(0x80 + i);
    return std::nullopt;
}

std::string win1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes)
        appendUtf8(out, win1252ToUnicode(static_cast<std::uint8_t>(c)));
    return out;
}

std::string displayName(std::string_view rawName)
{
    std::string out;
    out.reserve(rawName.size());
    for (char c : rawName) {
        char32_t cp = win1252ToUnicode(static_cast<std::uint8_t>(c));
        if (cp < 0x20)
            cp = 0x2400 + cp;
        else if (cp == 0x7F)
            cp = 0x2421;
        else if (cp >= 0x80 && cp < 0xA0)
            cp = 0xFFFD;
        appendUtf8(out, cp);
    }
    return out;
}

std::string quotedName(std::string_view rawName) { return "\"" + displayName(rawName) + "\""; }

Utf8Char utf8CharAt(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<std::uint8_t>(text[at]);
    const std::size_t length = lead < 0x80             ? 1
                               : (lead & 0xE0) == 0xC0 ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 0;
    if (length == 0 || at + length > text.size())
        return {};
    char32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<std::uint8_t>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return {};
        code = (code << 6) | (next & 0x3F);
    }
    static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return {};
    return {code, length};
}

CodePageText utf8ToWin1252(std::string_view utf8)
{
    CodePageText result;
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Char c = utf8CharAt(utf8, i);
        if (c.length == 0) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            const auto lead = static_cast<std::uint8_t>(utf8[i]);
            result.bad = std::string("<") + kHex[lead >> 4] + kHex[lead & 15] + ">";
            return result;
        }
        const auto byte = unicodeToWin1252(c.code);
        if (!byte) {
            result.bad = std::string(utf8.substr(i, c.length));
            return result;
        }
        out += char(*byte);
        i += c.length;
    }
    result.bytes = std::move(out);
    return result;
}

} // namespace tv
