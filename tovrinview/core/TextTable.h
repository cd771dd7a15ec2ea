// Text entries (text tables, surface descriptions) as the text window shows
// them. The entry's bytes are 8-bit Windows-1252 text; the window gets
// UTF-16 text in which every byte stays visible and distinct, and the
// window's text goes back to bytes so that an unedited text gives the
// entry's bytes exactly.
//
// The window text, byte by byte:
// - CR LF, LF and a lone CR are each one line break ('\n'); which of them
//   the entry used is kept apart, in WindowText::lineEnds.
// - Tab is a tab.
// - Every other control byte (00-1F hex, 7F) is its control picture:
//   U+2400 + byte ("␀", "␇", "␛"), and U+2421 ("␡") for 7F. The code page
//   never gives these characters, so going back they always mean the
//   control byte: typing "␀" writes a zero byte.
// - The five bytes the code page leaves undefined (81, 8D, 8F, 90, 9D hex)
//   are written out as "⟨81⟩" (U+27E8, two upper-case hex digits, U+27E9).
//   The brackets are no code-page characters either, so the notation never
//   meets real text; going back it is read with either case of hex digits.
// - Every other byte is its Windows-1252 character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

enum class LineEnd : std::uint8_t { CrLf, Lf, Cr };

// A text entry as the window shows it.
struct WindowText {
    std::u16string text; // '\n' at every line end
    std::vector<LineEnd> lineEnds; // the entry's own line end at each '\n', in order
};

WindowText textFromEntry(std::span<const std::uint8_t> bytes);

// The window's text made 8-bit again.
struct EntryText {
    std::vector<std::uint8_t> bytes;
    // Characters the code page cannot hold. When there are any, `bytes` is
    // not the whole text and must not be written.
    std::size_t unencodableCount = 0;
    std::size_t firstUnencodable = 0; // offset in the text, UTF-16 units
    std::vector<char32_t> unencodableSample; // the first few different ones
};

inline constexpr std::size_t kUnencodableSampleSize = 5;

// `text` is the window's text with '\n' at every line break; `shown` is what
// the window was loaded with. Line breaks that belong to lines the user left
// as they were keep the entry's own line ends; breaks inside an edited
// stretch take the line end the entry uses most there (CR LF for a text
// that had none).
EntryText entryFromText(std::u16string_view text, const WindowText &shown);

} // namespace tv
