// `tovrin`'s entry patterns on any pattern and any raw name: matching ends
// (in pattern x name steps), and a name always matches itself typed as it
// is shown, whatever its case or separators, with or without a star before
// its second half.
// Input: one byte of flags (bit 0: wildcards), one byte giving the
// pattern's length, the pattern (UTF-8 as typed, or anything), then the raw
// entry name (Windows-1252 bytes).
#include "CodePage.h"
#include "EntryPattern.h"
#include "fuzz_check.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

bool holdsWildcards(std::string_view text) { return text.find_first_of("*?[") != std::string_view::npos; }

std::string asciiUpper(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

std::string otherSeparator(std::string text)
{
    for (char &c : text)
        c = c == '\\' ? '/' : c == '/' ? '\\' : c;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool wildcards = data[0] & 1;
    const std::size_t patternSize = std::min<std::size_t>(data[1], size - 2);
    const std::string_view pattern(reinterpret_cast<const char *>(data) + 2, patternSize);
    const std::string_view name(reinterpret_cast<const char *>(data) + 2 + patternSize, size - 2 - patternSize);

    (void)tv::EntryPattern(pattern, wildcards).matches(name);

    const std::string shown = tv::win1252ToUtf8(name);
    FUZZ_CHECK(tv::EntryPattern(shown, false).matches(name));
    FUZZ_CHECK(tv::EntryPattern(asciiUpper(shown), false).matches(name));
    FUZZ_CHECK(tv::EntryPattern(otherSeparator(shown), false).matches(name));
    FUZZ_CHECK(tv::EntryPattern("*", true).matches(name));
    if (!holdsWildcards(shown)) {
        FUZZ_CHECK(tv::EntryPattern(shown, true).matches(name));
        const std::string half = tv::win1252ToUtf8(name.substr(name.size() / 2));
        FUZZ_CHECK(tv::EntryPattern("*" + half, true).matches(name));
    }
    return 0;
}
