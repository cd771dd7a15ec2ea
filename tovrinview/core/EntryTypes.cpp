#include "EntryTypes.h"

#include <cstdio>

namespace tv {

std::string lowerAscii(std::string_view name)
{
    std::string out(name);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

std::string_view lastExtension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.find_first_of("\\/", dot) != std::string_view::npos)
        return {};
    return name.substr(dot);
}

namespace {

bool rowMatches(std::string_view lower, std::string_view extension, bool atEnd)
{
    if (atEnd)
        return lastExtension(lower) == extension;
    return lower.find(extension) != std::string_view::npos;
}

} // namespace

const EntryTypeRow &entryTypeOf(std::string_view rawName)
{
    const std::string lower = lowerAscii(rawName);
    for (const EntryTypeRow &row : kEntryTypeTable) {
        if (row.contains.empty() || rowMatches(lower, row.contains, row.lastExtension))
            return row;
    }
    return kEntryTypeTable.back();
}

EntryAction entryActionOf(std::string_view rawName)
{
    const std::string lower = lowerAscii(rawName);
    for (const EntryActionRow &row : kEntryActionTable) {
        if (rowMatches(lower, row.contains, row.lastExtension))
            return row.action;
    }
    return EntryAction::none;
}

std::string GroupDigits(std::int32_t value)
{
    // Widen first: the magnitude of INT32_MIN does not fit in 32 bits.
    const std::int64_t wide = value;
    const std::string digits = std::to_string(wide < 0 ? -wide : wide);
    std::string out;
    if (wide < 0)
        out += '-';
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0)
            out += '.';
        out += digits[i];
    }
    return out;
}

std::string offsetText(std::int32_t offset)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(offset)));
    return buf;
}

std::string sizeText(std::int32_t size) { return GroupDigits(size) + " bytes"; }

EntryInfo describeEntry(std::string_view rawName, std::int32_t offset, std::int32_t size,
                        std::string_view currentCaption)
{
    const EntryTypeRow &row = entryTypeOf(rawName);
    return EntryInfo{
        offsetText(offset), sizeText(size),
        row.typeText,       std::string(row.actionCaption.empty() ? currentCaption : row.actionCaption),
        row.actionEnabled,  row.saveBmpEnabled,
    };
}

} // namespace tv
