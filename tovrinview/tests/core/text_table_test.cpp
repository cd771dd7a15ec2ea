/*
 * Checks the conversion between the bytes of a text entry and the text a window shows, in both
 * directions. textFromEntry turns bytes into text in which each line break is a plain '\n', and
 * records in lineEnds which bytes each break came from. entryFromText takes the current text
 * together with that earlier result, because the text alone no longer tells CR LF, LF and CR
 * apart. The tests go from decoding to the unedited round trip, then to typed characters and
 * edited lines, and end with the code page mapping below them all.
 */
#include "CodePage.h"
#include "TextTable.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using tv::LineEnd;

// A literal passed here ends at its first zero byte, so cases that need one list their bytes
// instead.
Bytes bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// Two digits and a space for each byte, so a failed comparison shows line ends and control bytes:
// 'a' and CR give "61 0D ".
std::string hex(const Bytes &b)
{
    std::string out;
    for (std::uint8_t v : b) {
        static const char digits[] = "0123456789ABCDEF";
        out += digits[v >> 4];
        out += digits[v & 15];
        out += ' ';
    }
    return out;
}

// ---- bytes to the window's text --------------------------------------------------

struct DecodeCase {
    const char *what;
    Bytes bytes;
    std::u16string text;
    // One element for each '\n' in text, in the same order.
    std::vector<LineEnd> lineEnds;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeCase; a failure then names the case.
void PrintTo(const DecodeCase &c, std::ostream *os) { *os << c.what; }

class DecodeCases : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeCases, ShowsEveryByte)
{
    const DecodeCase &c = GetParam();
    const tv::WindowText shown = tv::textFromEntry(c.bytes);
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.lineEnds, c.lineEnds);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, DecodeCases,
    ::testing::Values(
        DecodeCase{"empty", {}, u"", {}},
        DecodeCase{"CR LF", bytesOf("a\r\nb\r\n"), u"a\nb\n", {LineEnd::CrLf, LineEnd::CrLf}},
        DecodeCase{"LF", bytesOf("a\nb"), u"a\nb", {LineEnd::Lf}},
        DecodeCase{"lone CR", bytesOf("a\rb"), u"a\nb", {LineEnd::Cr}},
        DecodeCase{"mixed", bytesOf("\r\r\n\n\r"), u"\n\n\n\n", {LineEnd::Cr, LineEnd::CrLf, LineEnd::Lf, LineEnd::Cr}},
        DecodeCase{"LF CR is two breaks", bytesOf("\n\r"), u"\n\n", {LineEnd::Lf, LineEnd::Cr}},
        DecodeCase{"tab stays a tab", bytesOf("key\tvalue"), u"key\tvalue", {}},
        DecodeCase{"zero byte does not end the text", {'a', 0, 'b'}, u"a\u2400b", {}},
        DecodeCase{"control bytes as pictures",
                   {0x01, 0x07, 0x0B, 0x0C, 0x1B, 0x1F, 0x7F},
                   u"\u2401\u2407\u240B\u240C\u241B\u241F\u2421",
                   {}},
        DecodeCase{"undefined bytes written out",
                   {0x81, 0x8D, 0x8F, 0x90, 0x9D},
                   u"\u27E881\u27E9\u27E88D\u27E9\u27E88F\u27E9\u27E890\u27E9\u27E89D\u27E9",
                   {}},
        DecodeCase{
            "code-page letters", {0x80, 0x8A, 0x9F, 0xA0, 0xE9, 0xFF}, u"\u20AC\u0160\u0178\u00A0\u00E9\u00FF", {}}));

// ---- the unedited round trip ------------------------------------------------------

Bytes roundTrip(const Bytes &bytes)
{
    const tv::WindowText shown = tv::textFromEntry(bytes);
    const tv::EntryText saved = tv::entryFromText(shown.text, shown);
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(saved.unencodableCount, 0u) << hex(bytes);
    return saved.bytes;
}

// Neither order puts CR and LF side by side, as 0x0B and 0x0C lie between them; the pair test
// below covers that.
TEST(TextRoundTrip, AllBytesInBothOrders)
{
    Bytes up, down;
    for (int b = 0; b < 256; ++b) {
        up.push_back(std::uint8_t(b));
        down.push_back(std::uint8_t(255 - b));
    }
    EXPECT_EQ(roundTrip(up), up);
    EXPECT_EQ(roundTrip(down), down);
}

TEST(TextRoundTrip, EveryPairOfBytes)
{
    // Every byte before and after every other one, line ends included.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            const Bytes pair{std::uint8_t(a), std::uint8_t(b)};
            ASSERT_EQ(roundTrip(pair), pair) << hex(pair);
        }
}

TEST(TextRoundTrip, RandomText)
{
    // Bytes drawn mostly from line ends and the undefined bytes, where the
    // mapping has the most to get wrong.
    std::mt19937 rng(1234);
    const Bytes tricky{'\r', '\n', 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x00, 0x7F, 'x', 0xE9, 0x27};
    // The fixed seed and the plain remainders give the same 200 inputs in each run. Lengths go
    // from 0 to 63, so empty input can occur, and about half the bytes come from the tricky list.
    for (int run = 0; run < 200; ++run) {
        Bytes bytes(std::size_t(rng() % 64));
        for (auto &b : bytes)
            b = rng() % 2 ? tricky[rng() % tricky.size()] : std::uint8_t(rng());
        ASSERT_EQ(roundTrip(bytes), bytes) << hex(bytes);
    }
}

// ---- typed text back to bytes -------------------------------------------------------

struct TypedCase {
    const char *what;
    std::u16string text;
    Bytes bytes; // when nothing is unencodable
    // Counts every occurrence, repeats included.
    std::size_t unencodableCount;
    // Zero-based position in text; compared only when something is unencodable.
    std::size_t firstUnencodable;
    // Distinct characters in order of first appearance, five at most: the last case has eight
    // characters, seven of them different, and expects the first five.
    std::vector<char32_t> sample;
};

void PrintTo(const TypedCase &c, std::ostream *os) { *os << c.what; }

class TypedCases : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedCases, BytesOrRefusal)
{
    const TypedCase &c = GetParam();
    // The earlier text is that of an empty entry, so there are no line ends to take over and a
    // typed '\n' must become CR LF.
    const tv::EntryText saved = tv::entryFromText(c.text, tv::textFromEntry({}));
    EXPECT_EQ(saved.unencodableCount, c.unencodableCount);
    if (c.unencodableCount == 0) {
        EXPECT_EQ(hex(saved.bytes), hex(c.bytes));
    } else {
        EXPECT_EQ(saved.firstUnencodable, c.firstUnencodable);
        EXPECT_EQ(saved.unencodableSample, c.sample);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Typed, TypedCases,
    ::testing::Values(TypedCase{"code-page letters", u"\u20AC\u00E9\u2122 x", {0x80, 0xE9, 0x99, ' ', 'x'}, 0, 0, {}},
                      TypedCase{"control pictures are their bytes",
                                u"\u2400\u2409\u240A\u240D\u241B\u2421",
                                {0x00, 0x09, 0x0A, 0x0D, 0x1B, 0x7F},
                                0,
                                0,
                                {}},
                      TypedCase{"undefined bytes in either case",
                                u"\u27E881\u27E9\u27E88d\u27E9\u27E89D\u27E9",
                                {0x81, 0x8D, 0x9D},
                                0,
                                0,
                                {}},
                      TypedCase{"raw undefined controls", u"\u0081\u009D", {0x81, 0x9D}, 0, 0, {}},
                      TypedCase{"a typed new line", u"a\nb", {'a', '\r', '\n', 'b'}, 0, 0, {}},
                      TypedCase{"a smiley", u"a\u263Ab", {}, 1, 1, {0x263A}},
                      TypedCase{"other C1 controls", u"\u0080", {}, 1, 0, {0x80}},
                      TypedCase{"the space picture", u"\u2420", {}, 1, 0, {0x2420}},
                      TypedCase{"brackets around a defined byte", u"x\u27E841\u27E9", {}, 2, 1, {0x27E8, 0x27E9}},
                      TypedCase{"bracket cut short", u"\u27E88", {}, 1, 0, {0x27E8}},
                      TypedCase{"surrogate pair is one character", u"ok \U0001F600!", {}, 1, 3, {0x1F600}},
                      TypedCase{"lone surrogate", u"\xD800x", {}, 1, 0, {0xD800}},
                      TypedCase{"repeats count, the sample does not",
                                u"\u4E2D\u4E2D\u6587\u2603\u263A\u2661\u2664\u2665",
                                {},
                                8,
                                0,
                                {0x4E2D, 0x6587, 0x2603, 0x263A, 0x2661}}));

// ---- line ends after edits ------------------------------------------------------------

struct EditCase {
    const char *what;
    std::string entry;
    // Breaks are '\n' here whatever the entry holds, as in the window's text.
    std::u16string edited;
    std::string saved;
};

void PrintTo(const EditCase &c, std::ostream *os) { *os << c.what; }

class EditCases : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditCases, LineEndsOfUntouchedLinesStay)
{
    const EditCase &c = GetParam();
    const tv::EntryText saved = tv::entryFromText(c.edited, tv::textFromEntry(bytesOf(c.entry)));
    ASSERT_EQ(saved.unencodableCount, 0u);
    EXPECT_EQ(hex(saved.bytes), hex(bytesOf(c.saved)));
}

// In the edited stretch case, c and d are replaced by x, y and z. The breaks after x and y take
// the LF that stood between c and d, though four of the entry's five ends are CR LF, and z gets
// the CR LF that stood before the untouched e. With a line removed, its own end goes too: b takes
// its LF along, and c keeps its CR.
INSTANTIATE_TEST_SUITE_P(
    Edits, EditCases,
    ::testing::Values(EditCase{"CR LF text gains a line", "a\r\nb\r\n", u"a\nnew\nb\n", "a\r\nnew\r\nb\r\n"},
                      EditCase{"LF text gains a last line end", "a\nb", u"a\nb\n", "a\nb\n"},
                      EditCase{"lone CR text gains a line", "a\rb\r", u"a\nb\nc\n", "a\rb\rc\r"},
                      EditCase{"mixed, a line changed", "a\r\nb\nc\rd", u"a\nB\nc\nd", "a\r\nB\nc\rd"},
                      EditCase{"mixed, every line changed", "a\r\nb\nc\rd", u"A\nB\nC\nD", "A\r\nB\nC\rD"},
                      EditCase{"mixed, a line inserted", "a\r\nb\nc\rd", u"a\nnew\nb\nc\nd", "a\r\nnew\r\nb\nc\rd"},
                      EditCase{"mixed, a line removed", "a\r\nb\nc\rd", u"a\nc\nd", "a\r\nc\rd"},
                      EditCase{"edited stretch takes its own most used end", "a\r\nb\r\nc\nd\r\ne\r\nf",
                               u"a\nb\nx\ny\nz\ne\nf", "a\r\nb\r\nx\ny\nz\r\ne\r\nf"},
                      EditCase{"no line ends before", "abc", u"a\nb\nc", "a\r\nb\r\nc"},
                      EditCase{"every line removed", "a\nb\nc", u"abc", "abc"}));

// Three recorded ends stand against a text with one break. Both breaks of the new text must come
// out as LF, the end recorded most often, and not as the CR LF used when none is recorded.
TEST(TextLineEnds, LineEndsThatDoNotFitTheTextAreNotTrusted)
{
    tv::WindowText shown;
    shown.text = u"a\nb";
    shown.lineEnds = {LineEnd::Lf, LineEnd::Lf, LineEnd::Cr};
    EXPECT_EQ(tv::entryFromText(u"a\nb\nc", shown).bytes, bytesOf("a\nb\nc"));
}

// ---- the code page itself ---------------------------------------------------------------

TEST(CodePage, EveryDefinedByteComesBack)
{
    int undefined = 0;
    for (int b = 0; b < 256; ++b) {
        const char16_t c = tv::win1252ToUnicode(std::uint8_t(b));
        EXPECT_EQ(tv::unicodeToWin1252(c), std::optional<std::uint8_t>(std::uint8_t(b))) << b;
        // Adds 1 for each byte the code page leaves undefined; those bytes too must map to a
        // character and back.
        undefined += !tv::win1252Defines(std::uint8_t(b));
    }
    EXPECT_EQ(undefined, 5);
    EXPECT_EQ(tv::unicodeToWin1252(0x263A), std::nullopt);
    // A code point above 0xFFFF must reach the function whole; cut to 16 bits it would be 0xF600.
    EXPECT_EQ(tv::unicodeToWin1252(0x1F600), std::nullopt);
}

} // namespace
