#include "EntryPattern.h"

#include "CodePage.h"

#include <array>
#include <cstdint>

namespace tv {

std::u32string decodeUtf8(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = utf8CharAt(text, i);
        out += c.length == 0 ? U'\uFFFD' : c.code;
        i += c.length == 0 ? 1 : c.length;
    }
    return out;
}

char32_t foldNameChar(char32_t c)
{
    if (c == U'\\')
        return U'/';
    if (c >= U'A' && c <= U'Z')
        return c + 32;
    // The upper-case letters of the code page: À to Þ (without ×), Š, Œ, Ž, Ÿ.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    switch (c) {
    case 0x160:
        return 0x161;
    case 0x152:
        return 0x153;
    case 0x17D:
        return 0x17E;
    case 0x178:
        return 0xFF;
    default:
        return c;
    }
}

EntryPattern::EntryPattern(std::string_view text, bool wildcards) : m_text(text)
{
    const std::u32string cps = decodeUtf8(text);
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        Item item{Item::Char, foldNameChar(c), {}, false};
        if (wildcards && c == U'*') {
            // Runs of stars mean no more than one.
            if (!m_items.empty() && m_items.back().kind == Item::AnyRun)
                continue;
            item.kind = Item::AnyRun;
        } else if (wildcards && c == U'?') {
            item.kind = Item::AnyOne;
        } else if (wildcards && c == U'[') {
            std::size_t j = i + 1;
            Item set{Item::Set, 0, {}, false};
            if (j < cps.size() && (cps[j] == U'!' || cps[j] == U'^')) {
                set.negated = true;
                ++j;
            }
            // A "]" right at the start belongs to the set.
            const std::size_t first = j;
            while (j < cps.size() && (cps[j] != U']' || j == first)) {
                if (j + 2 < cps.size() && cps[j + 1] == U'-' && cps[j + 2] != U']') {
                    set.ranges.push_back({cps[j], cps[j + 2]});
                    j += 3;
                } else {
                    set.ranges.push_back({cps[j], cps[j]});
                    ++j;
                }
            }
            if (j < cps.size()) { // found the closing "]"
                item = std::move(set);
                i = j;
            }
        }
        m_items.push_back(std::move(item));
    }
}

EntryPattern EntryPattern::containing(std::string_view text)
{
    std::string pattern = "*";
    pattern += text;
    pattern += '*';
    return EntryPattern(pattern);
}

bool EntryPattern::inSet(const Item &item, char32_t c, char32_t folded) const
{
    bool in = false;
    for (const Range &r : item.ranges) {
        if ((c >= r.first && c <= r.last) || (folded >= foldNameChar(r.first) && folded <= foldNameChar(r.last))) {
            in = true;
            break;
        }
    }
    return in != item.negated;
}

bool EntryPattern::matchesAt(const Item &item, char32_t c, char32_t folded) const
{
    switch (item.kind) {
    case Item::Char:
        return item.ch == folded;
    case Item::AnyOne:
        return true;
    case Item::Set:
        return inSet(item, c, folded);
    case Item::AnyRun:
        break;
    }
    return false;
}

namespace {

// Every byte of a raw name as its character and as the form in which names
// compare, worked out once: the main window's filter matches every name of
// a bundle at every key press.
struct ByteCharacters {
    std::array<char32_t, 256> character{}, folded{};
    ByteCharacters()
    {
        for (std::size_t b = 0; b < 256; ++b) {
            character[b] = win1252ToUnicode(static_cast<std::uint8_t>(b));
            folded[b] = foldNameChar(character[b]);
        }
    }
};

const ByteCharacters &byteCharacters()
{
    static const ByteCharacters table;
    return table;
}

} // namespace

bool EntryPattern::matches(std::string_view rawName) const
{
    const ByteCharacters &chars = byteCharacters();
    const std::size_t length = rawName.size();

    // Greedy with one back-track point: the last star seen. Each star only
    // ever moves forward, so the work stays within pattern x name steps.
    std::size_t p = 0, n = 0;
    std::size_t starItem = SIZE_MAX, starName = 0;
    while (n < length) {
        if (p < m_items.size() && m_items[p].kind == Item::AnyRun) {
            starItem = p++;
            starName = n;
        } else if (p < m_items.size() && matchesAt(m_items[p], chars.character[static_cast<std::uint8_t>(rawName[n])],
                                                   chars.folded[static_cast<std::uint8_t>(rawName[n])])) {
            ++p;
            ++n;
        } else if (starItem != SIZE_MAX) {
            p = starItem + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < m_items.size() && m_items[p].kind == Item::AnyRun)
        ++p;
    return p == m_items.size();
}

} // namespace tv
