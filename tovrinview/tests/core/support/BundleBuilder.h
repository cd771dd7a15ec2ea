// Builds LAB bundles in memory for tests, benchmarks and the demo.
// Layout: header, entry table, name table, then the entries' data. Every
// stored field can be overridden to make damaged bundles.
#pragma once

#include "testsupport/Files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tvtest {

// Overwrites four bytes at pos (which must lie inside b).
inline void putLE32(std::vector<std::uint8_t> &b, std::size_t pos, std::uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i)
        b.at(pos + i) = std::uint8_t(v >> (8 * i));
}

inline void appendLE32(std::vector<std::uint8_t> &b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

inline std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// A name as the name table stores it: every byte exclusive-or 0x96.
inline std::vector<std::uint8_t> encodeName(std::string_view name, bool terminate = true)
{
    std::vector<std::uint8_t> out;
    for (char c : name)
        out.push_back(std::uint8_t(c) ^ 0x96);
    if (terminate)
        out.push_back(0);
    return out;
}

// An entry as both layouts' builders take it. Stored values left unset mean
// "where the builder put it".
struct BundleEntrySpec {
    std::string name; // code-page bytes
    std::vector<std::uint8_t> data;
    std::optional<std::int32_t> nameOffset, offset, size;
    std::int32_t spare = 0; // the record's fourth field
};

// What the builders of both layouts share: the entries in order, their
// 16-byte records and their data. `Builder` derives from this.
template <class Builder, class Entry>
class EntryTableBuilder {
public:
    Builder &add(std::string name, std::vector<std::uint8_t> data = {})
    {
        Entry e;
        e.name = std::move(name);
        e.data = std::move(data);
        m_entries.push_back(std::move(e));
        return static_cast<Builder &>(*this);
    }
    Builder &add(std::string name, std::string_view text) { return add(std::move(name), bytesOf(text)); }
    // The entry added last, to override its stored fields.
    Entry &last() { return m_entries.back(); }
    Entry &entry(std::size_t i) { return m_entries.at(i); }

    Builder &entryCount(std::int32_t n)
    {
        m_count = n;
        return static_cast<Builder &>(*this);
    }

protected:
    std::uint32_t storedCount() const { return std::uint32_t(m_count.value_or(std::int32_t(m_entries.size()))); }

    // Each entry's record: its name's offset in the name table, then its
    // data's offset (the data laid out in order from `dataAt`), size and spare.
    void appendRecords(std::vector<std::uint8_t> &out, const std::vector<std::int32_t> &nameOffsets,
                       std::size_t dataAt) const
    {
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            const Entry &e = m_entries[i];
            appendLE32(out, std::uint32_t(e.nameOffset.value_or(nameOffsets[i])));
            appendLE32(out, std::uint32_t(e.offset.value_or(std::int32_t(dataAt))));
            appendLE32(out, std::uint32_t(e.size.value_or(std::int32_t(e.data.size()))));
            appendLE32(out, std::uint32_t(e.spare));
            dataAt += e.data.size();
        }
    }

    // The name table, each name as `encode` stores it, and where each starts in it.
    template <class Encode>
    std::vector<std::uint8_t> nameTable(Encode encode, std::vector<std::int32_t> &offsets) const
    {
        std::vector<std::uint8_t> names;
        for (const Entry &e : m_entries) {
            offsets.push_back(std::int32_t(names.size()));
            const std::vector<std::uint8_t> stored = encode(e);
            names.insert(names.end(), stored.begin(), stored.end());
        }
        return names;
    }

    void appendData(std::vector<std::uint8_t> &out) const
    {
        for (const Entry &e : m_entries)
            out.insert(out.end(), e.data.begin(), e.data.end());
    }

    std::vector<Entry> m_entries;
    std::optional<std::int32_t> m_count;
};

struct NewerEntrySpec : BundleEntrySpec {
    bool terminateName = true;
};

class BundleBuilder : public EntryTableBuilder<BundleBuilder, NewerEntrySpec> {
public:
    static constexpr std::uint32_t kBias = 0x13D0F;

    using Entry = NewerEntrySpec;

    BundleBuilder &magic(std::string_view m)
    {
        m_magic = std::string(m);
        return *this;
    }
    BundleBuilder &storedNameTableOffset(std::uint32_t v)
    {
        m_storedNameTable = v;
        return *this;
    }
    // Bytes put between the entry table and the name table.
    BundleBuilder &gapBeforeNames(std::size_t n)
    {
        m_gap = n;
        return *this;
    }

    // Positions of the last build.
    std::size_t nameTablePos() const { return m_nameTablePos; }
    std::size_t dataPos() const { return m_dataPos; }

    std::vector<std::uint8_t> bytes()
    {
        std::vector<std::int32_t> nameOffsets;
        const std::vector<std::uint8_t> names =
            nameTable([](const Entry &e) { return encodeName(e.name, e.terminateName); }, nameOffsets);
        const std::size_t tableEnd = 20 + 16 * m_entries.size();
        m_nameTablePos = tableEnd + m_gap;
        m_dataPos = m_nameTablePos + names.size();

        std::vector<std::uint8_t> out;
        for (int i = 0; i < 4; ++i)
            out.push_back(i < int(m_magic.size()) ? std::uint8_t(m_magic[i]) : 0);
        appendLE32(out, 0);
        appendLE32(out, storedCount());
        appendLE32(out, 0);
        appendLE32(out, m_storedNameTable.value_or(std::uint32_t(m_nameTablePos) + kBias));

        appendRecords(out, nameOffsets, m_dataPos);
        out.resize(out.size() + m_gap, 0);
        out.insert(out.end(), names.begin(), names.end());
        appendData(out);
        return out;
    }

private:
    std::string m_magic = "LABN";
    std::optional<std::uint32_t> m_storedNameTable;
    std::size_t m_gap = 0;
    std::size_t m_nameTablePos = 0;
    std::size_t m_dataPos = 0;
};

using testsupport::filesIn;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using testsupport::writeFileMakingFolders;

} // namespace tvtest
