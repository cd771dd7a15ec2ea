// Builds bundles of the older LAB layout in memory for tests, fuzz seeds,
// benchmarks and the demo: a 16-byte header (magic, version, entry count,
// name table size), the 16-byte records, the plain zero-ended names, then
// the entries' data. Every stored field can be overridden to damage it.
#pragma once

#include "BundleBuilder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvtest {

class OlderBundleBuilder : public EntryTableBuilder<OlderBundleBuilder, BundleEntrySpec> {
public:
    static constexpr std::uint32_t kVersion = 0x00010000;

    using Entry = BundleEntrySpec;

    OlderBundleBuilder &nameTableSize(std::int32_t n)
    {
        m_namesSize = n;
        return *this;
    }
    // The last name stored without its zero byte.
    OlderBundleBuilder &cutLastName()
    {
        m_cutLastName = true;
        return *this;
    }
    // Bytes of zeros put between the name table and the data.
    OlderBundleBuilder &gapBeforeData(std::size_t n)
    {
        m_gap = n;
        return *this;
    }

    std::size_t nameTablePos() const { return 16 + 16 * m_entries.size(); }
    std::size_t dataPos() const { return m_dataPos; }

    std::vector<std::uint8_t> bytes()
    {
        std::vector<std::int32_t> nameOffsets;
        std::vector<std::uint8_t> names = nameTable(
            [](const Entry &e) {
                std::vector<std::uint8_t> plain = bytesOf(e.name);
                plain.push_back(0);
                return plain;
            },
            nameOffsets);
        if (m_cutLastName && !names.empty())
            names.pop_back();
        m_dataPos = nameTablePos() + names.size() + m_gap;

        std::vector<std::uint8_t> out = bytesOf("LABN");
        appendLE32(out, kVersion);
        appendLE32(out, storedCount());
        appendLE32(out, std::uint32_t(m_namesSize.value_or(std::int32_t(names.size()))));
        appendRecords(out, nameOffsets, m_dataPos);
        out.insert(out.end(), names.begin(), names.end());
        out.resize(out.size() + m_gap, 0);
        appendData(out);
        return out;
    }

private:
    std::optional<std::int32_t> m_namesSize;
    bool m_cutLastName = false;
    std::size_t m_gap = 0;
    std::size_t m_dataPos = 0;
};

} // namespace tvtest
