#include "TextTable.h"

#include "CodePage.h"

#include <algorithm>
#include <array>
#include <optional>

namespace tv {

namespace {

constexpr char16_t kControlPictures = 0x2400; // U+2400 + control byte
constexpr char16_t kDeletePicture = 0x2421;
constexpr char16_t kOpenByte = 0x27E8; // ⟨
constexpr char16_t kCloseByte = 0x27E9; // ⟩

bool isControlByte(std::uint8_t b) { return (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F; }

char16_t hexDigit(unsigned v) { return char16_t(v < 10 ? u'0' + v : u'A' + v - 10); }

std::optional<unsigned> hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return unsigned(c - u'0');
    if (c >= u'A' && c <= u'F')
        return unsigned(c - u'A' + 10);
    if (c >= u'a' && c <= u'f')
        return unsigned(c - u'a' + 10);
    return std::nullopt;
}

// The undefined byte written at text[i] ("⟨81⟩"), if one is.
std::optional<std::uint8_t> undefinedByteAt(std::u16string_view text, std::size_t i)
{
    if (text.size() - i < 4 || text[i] != kOpenByte || text[i + 3] != kCloseByte)
        return std::nullopt;
    const auto hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
    if (!hi || !lo)
        return std::nullopt;
    const auto b = std::uint8_t(*hi * 16 + *lo);
    if (win1252Defines(b))
        return std::nullopt;
    return b;
}

std::vector<std::u16string_view> splitLines(std::u16string_view text)
{
    std::vector<std::u16string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

LineEnd mostUsed(std::span<const LineEnd> ends, LineEnd otherwise)
{
    std::array<std::size_t, 3> counts{};
    for (LineEnd e : ends)
        ++counts[std::size_t(e)];
    // Ties go to the line end seen first.
    LineEnd best = otherwise;
    std::size_t bestCount = 0;
    for (LineEnd e : ends)
        if (counts[std::size_t(e)] > bestCount) {
            best = e;
            bestCount = counts[std::size_t(e)];
        }
    return best;
}

// The line end of every '\n' of the edited text. Lines that match the shown
// text from the start, and lines that match it from the end, have not moved
// against their breaks, so those breaks keep the entry's line ends. Between
// them lies what was edited: if it holds as many breaks as before they keep
// theirs one for one, otherwise they take the stretch's most used line end.
std::vector<LineEnd> lineEndsFor(std::u16string_view text, const WindowText &shown)
{
    const auto before = splitLines(shown.text);
    const auto after = splitLines(text);
    const std::size_t oldBreaks = before.size() - 1;
    const std::size_t newBreaks = after.size() - 1;
    const std::span<const LineEnd> oldEnds(shown.lineEnds);
    // Line ends that do not belong to the shown text tell nothing about its
    // lines.
    if (oldEnds.size() != oldBreaks)
        return std::vector<LineEnd>(newBreaks, mostUsed(oldEnds, LineEnd::CrLf));

    const std::size_t limit = std::min(oldBreaks, newBreaks);
    std::size_t prefix = 0;
    while (prefix < limit && before[prefix] == after[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (prefix + suffix < limit && before[oldBreaks - suffix] == after[newBreaks - suffix])
        ++suffix;

    const std::size_t oldMiddle = oldEnds.size() - prefix - suffix;
    const std::size_t newMiddle = newBreaks - prefix - suffix;
    const LineEnd fill = mostUsed(oldEnds.subspan(prefix, oldMiddle), mostUsed(oldEnds, LineEnd::CrLf));

    std::vector<LineEnd> ends;
    ends.reserve(newBreaks);
    for (std::size_t i = 0; i < prefix; ++i)
        ends.push_back(oldEnds[i]);
    for (std::size_t i = 0; i < newMiddle; ++i)
        ends.push_back(newMiddle == oldMiddle ? oldEnds[prefix + i] : fill);
    for (std::size_t i = oldEnds.size() - suffix; i < oldEnds.size(); ++i)
        ends.push_back(oldEnds[i]);
    return ends;
}

void appendLineEnd(std::vector<std::uint8_t> &out, LineEnd e)
{
    if (e != LineEnd::Lf)
        out.push_back('\r');
    if (e != LineEnd::Cr)
        out.push_back('\n');
}

} // namespace

WindowText textFromEntry(std::span<const std::uint8_t> bytes)
{
    WindowText out;
    out.text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        if (b == '\r' || b == '\n') {
            out.text += u'\n';
            if (b == '\n')
                out.lineEnds.push_back(LineEnd::Lf);
            else if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                out.lineEnds.push_back(LineEnd::CrLf);
                ++i;
            } else
                out.lineEnds.push_back(LineEnd::Cr);
        } else if (isControlByte(b)) {
            out.text += b == 0x7F ? kDeletePicture : char16_t(kControlPictures + b);
        } else if (!win1252Defines(b)) {
            out.text += kOpenByte;
            out.text += hexDigit(b >> 4);
            out.text += hexDigit(b & 0xF);
            out.text += kCloseByte;
        } else {
            out.text += win1252ToUnicode(b);
        }
    }
    return out;
}

EntryText entryFromText(std::u16string_view text, const WindowText &shown)
{
    EntryText out;
    out.bytes.reserve(text.size() + text.size() / 16);
    const std::vector<LineEnd> ends = lineEndsFor(text, shown);
    std::size_t nextEnd = 0;

    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\n') {
            appendLineEnd(out.bytes, ends[nextEnd++]);
            continue;
        }
        if ((c >= kControlPictures && c < kControlPictures + 0x20) || c == kDeletePicture) {
            out.bytes.push_back(c == kDeletePicture ? 0x7F : std::uint8_t(c - kControlPictures));
            continue;
        }
        if (const auto b = undefinedByteAt(text, i)) {
            out.bytes.push_back(*b);
            i += 3;
            continue;
        }
        char32_t ch = c;
        const std::size_t at = i;
        // A character beyond the 16-bit range comes as a surrogate pair; it
        // is one character the code page cannot hold, not two.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            ch = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        }
        if (const auto b = unicodeToWin1252(ch)) {
            out.bytes.push_back(*b);
            continue;
        }
        if (out.unencodableCount++ == 0)
            out.firstUnencodable = at;
        if (out.unencodableSample.size() < kUnencodableSampleSize &&
            std::find(out.unencodableSample.begin(), out.unencodableSample.end(), ch) == out.unencodableSample.end())
            out.unencodableSample.push_back(ch);
    }
    return out;
}

} // namespace tv
