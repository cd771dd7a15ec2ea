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

class OlderBundleBuilder {
public:
    static constexpr std::uint32_t kVersion = 0x00010000;

    struct Entry {
        std::string name; // code-page bytes
        std::vector<std::uint8_t> data;
        // Stored values; unset means "where the builder put it".
        std::optional<std::int32_t> nameOffset, offset, size;
    };

    OlderBundleBuilder &add(std::string name, std::vector<std::uint8_t> data = {})
    {
        m_entries.push_back(Entry{std::move(name), std::move(data), {}, {}, {}});
        return *this;
    }
    OlderBundleBuilder &add(std::string name, std::string_view text) { return add(std::move(name), bytesOf(text)); }
    Entry &entry(std::size_t i) { return m_entries.at(i); }
    Entry &last() { return m_entries.back(); }

    OlderBundleBuilder &entryCount(std::int32_t n)
    {
        m_count = n;
        return *this;
    }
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
        std::vector<std::uint8_t> names;
        std::vector<std::int32_t> nameOffsets;
        for (const Entry &e : m_entries) {
            nameOffsets.push_back(std::int32_t(names.size()));
            names.insert(names.end(), e.name.begin(), e.name.end());
            names.push_back(0);
        }
        if (m_cutLastName && !names.empty())
            names.pop_back();
        m_dataPos = nameTablePos() + names.size() + m_gap;

        std::vector<std::uint8_t> out = bytesOf("LABN");
        appendLE32(out, kVersion);
        appendLE32(out, std::uint32_t(m_count.value_or(std::int32_t(m_entries.size()))));
        appendLE32(out, std::uint32_t(m_namesSize.value_or(std::int32_t(names.size()))));
        std::size_t dataAt = m_dataPos;
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            const Entry &e = m_entries[i];
            appendLE32(out, std::uint32_t(e.nameOffset.value_or(nameOffsets[i])));
            appendLE32(out, std::uint32_t(e.offset.value_or(std::int32_t(dataAt))));
            appendLE32(out, std::uint32_t(e.size.value_or(std::int32_t(e.data.size()))));
            appendLE32(out, 0);
            dataAt += e.data.size();
        }
        out.insert(out.end(), names.begin(), names.end());
        out.resize(out.size() + m_gap, 0);
        for (const Entry &e : m_entries)
            out.insert(out.end(), e.data.begin(), e.data.end());
        return out;
    }

private:
    std::vector<Entry> m_entries;
    std::optional<std::int32_t> m_count, m_namesSize;
    bool m_cutLastName = false;
    std::size_t m_gap = 0;
    std::size_t m_dataPos = 0;
};

} // namespace tvtest
