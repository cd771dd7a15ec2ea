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

const EntryTypeRow &entryTypeOf(std::string_view rawName)
{
    const std::string lower = lowerAscii(rawName);
    for (const EntryTypeRow &row : kEntryTypeTable) {
        if (row.contains.empty() || lower.find(row.contains) != std::string::npos)
            return row;
    }
    return kEntryTypeTable.back();
}

EntryAction entryActionOf(std::string_view rawName)
{
    const std::string lower = lowerAscii(rawName);
    for (const EntryActionRow &row : kEntryActionTable) {
        if (lower.find(row.contains) != std::string::npos)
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

std::string sizeText(std::int32_t size)
{
    return GroupDigits(size) + " bytes";
}

EntryInfo describeEntry(std::string_view rawName, std::int32_t offset, std::int32_t size,
                        std::string_view currentCaption)
{
    const EntryTypeRow &row = entryTypeOf(rawName);
    return EntryInfo{
        offsetText(offset),
        sizeText(size),
        row.typeText,
        std::string(row.actionCaption.empty() ? currentCaption : row.actionCaption),
        row.actionEnabled,
        row.saveBmpEnabled,
    };
}

} // namespace tv
