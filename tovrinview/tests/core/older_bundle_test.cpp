// Bundles of the older layout: read by the same calls as the newer ones,
// told apart from them, and refused in words when damaged.
#include "Bundle.h"
#include "BundleBuilder.h"
#include "OlderBundleBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using tv::BundleEntry;
using tv::LabLayout;
using tvtest::BundleBuilder;
using tvtest::OlderBundleBuilder;
using tvtest::TempDir;

namespace {

struct Read {
    LabLayout layout = LabLayout::newer;
    std::vector<BundleEntry> entries;
    std::string error; // empty: read whole
};

Read readBundle(const std::vector<std::uint8_t> &bytes, std::size_t window = 64 * 1024)
{
    TempDir dir;
    tv::BundleFile file;
    file.open(dir.write("b.lab", bytes));
    Read r;
    try {
        const tv::LABHeader header = tv::ReadLABHeader(file);
        r.layout = tv::DetectLabLayout(file, header);
        EXPECT_EQ(tv::ReadEntries(file, header, r.entries, window), r.layout);
    } catch (const tv::FormatError &e) {
        r.error = e.what();
    }
    return r;
}

std::vector<std::string> namesOf(const std::vector<BundleEntry> &entries)
{
    std::vector<std::string> names;
    for (const auto &e : entries)
        names.push_back(e.name);
    return names;
}

OlderBundleBuilder sample()
{
    OlderBundleBuilder b;
    b.add("bbtomb.set", "set data").add("gl\\mannysuit.3do", std::vector<std::uint8_t>(300, 7));
    b.add("empty.txt", "").add("caf\xE9.imu", "music");
    return b;
}

} // namespace

TEST(OlderLayout, ReadsPlainNamesOffsetsAndSizes)
{
    OlderBundleBuilder b = sample();
    const std::vector<std::uint8_t> bytes = b.bytes();
    for (const std::size_t window : {std::size_t(1), std::size_t(64 * 1024)}) {
        const Read r = readBundle(bytes, window);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.layout, LabLayout::older);
        EXPECT_EQ(namesOf(r.entries),
                  (std::vector<std::string>{"bbtomb.set", "gl\\mannysuit.3do", "empty.txt", "caf\xE9.imu"}));
        const std::int32_t data = std::int32_t(b.dataPos());
        const std::vector<tv::EntryRecord> records{
            {0, data, 8, 0}, {11, data + 8, 300, 0}, {28, data + 308, 0, 0}, {38, data + 308, 5, 0}};
        ASSERT_EQ(r.entries.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(r.entries[i].record, records[i]) << i;
    }

    // The entries' bytes come out as stored.
    TempDir dir;
    tv::BundleFile file;
    file.open(dir.write("b.lab", bytes));
    std::vector<BundleEntry> entries;
    tv::ReadEntries(file, tv::ReadLABHeader(file), entries);
    std::vector<std::uint8_t> copy;
    tv::MemorySink sink(copy);
    tv::CopyEntryData(file, entries.at(3).record, sink);
    EXPECT_EQ(copy, tvtest::bytesOf("music"));
}

TEST(OlderLayout, TellsTheLayoutsApart)
{
    struct Case {
        const char *what;
        std::function<std::vector<std::uint8_t>()> bytes;
        LabLayout layout;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"a newer bundle",
         [] { return BundleBuilder().add("a.tab", "x").add("b\\c.bmp", "y").bytes(); },
         LabLayout::newer,
         {"a.tab", "b\\c.bmp"}},
        {"an older bundle",
         [] { return sample().bytes(); },
         LabLayout::older,
         {"bbtomb.set", "gl\\mannysuit.3do", "empty.txt", "caf\xE9.imu"}},
        {"an older bundle without entries (16 bytes)",
         [] { return OlderBundleBuilder().bytes(); },
         LabLayout::older,
         {}},
        // Data beyond the newer layout's bias: that reading would take the
        // whole table, its names from the entry data and every size 0.
        {"an older bundle with its data far in",
         [] {
             OlderBundleBuilder b = sample();
             b.gapBeforeData(0x13D0F + 1000);
             return b.bytes();
         },
         LabLayout::older,
         {"bbtomb.set", "gl\\mannysuit.3do", "empty.txt", "caf\xE9.imu"}},
        // A newer bundle that also fits the older layout's rule (its "name
        // table size" covering the rest of the file, every "name offset"
        // inside it) stays newer.
        {"a newer bundle that fits the older rule too",
         [] {
             BundleBuilder b;
             b.add("a.tab", "x").add("b.bmp", std::vector<std::uint8_t>(0x13D0F + 1000, 0));
             std::vector<std::uint8_t> bytes = b.bytes();
             tvtest::putLE32(bytes, 12, std::uint32_t(bytes.size() - 16 - 2 * 16));
             return bytes;
         },
         LabLayout::newer,
         {"a.tab", "b.bmp"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = readBundle(c.bytes());
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.layout, c.layout);
        EXPECT_EQ(namesOf(r.entries), c.names);
    }
}

TEST(OlderLayout, DamageIsRefusedInWords)
{
    const std::string damaged = "This bundle is damaged, or its layout is not one this viewer knows. Read as the newer "
                                "layout, ";
    struct Case {
        const char *what;
        std::function<void(OlderBundleBuilder &, std::vector<std::uint8_t> &)> damage;
        std::string olderReason;
    };
    const Case cases[] = {
        {"cut record table", [](OlderBundleBuilder &, std::vector<std::uint8_t> &b) { b.resize(16 + 16 + 8); },
         "Read as the older layout, its entry table of 4 records would end at byte 80, past the end of the file "
         "(40 bytes)."},
        {"cut names", [](OlderBundleBuilder &o, std::vector<std::uint8_t> &b) { b.resize(o.nameTablePos() + 20); },
         "Read as the older layout, its name table of 47 bytes would lie from byte 80 to byte 127, past the end of "
         "the file (100 bytes)."},
        {"last name without its zero byte",
         [](OlderBundleBuilder &o, std::vector<std::uint8_t> &b) { b = o.cutLastName().bytes(); },
         "Read as the older layout, the name of entry 4 (at offset 38 of the name table) has no ending zero byte "
         "inside the table."},
        {"name offset outside the table",
         [](OlderBundleBuilder &o, std::vector<std::uint8_t> &b) {
             o.entry(2).nameOffset = 47;
             b = o.bytes();
         },
         "Read as the older layout, the name of entry 3 would lie at offset 47 of the name table, outside its 47 "
         "bytes."},
        {"negative name offset",
         [](OlderBundleBuilder &o, std::vector<std::uint8_t> &b) {
             o.entry(1).nameOffset = -1;
             b = o.bytes();
         },
         "Read as the older layout, the name of entry 2 would lie at offset -1 of the name table, outside its 47 "
         "bytes."},
        {"count too large for the file",
         [](OlderBundleBuilder &o, std::vector<std::uint8_t> &b) { b = o.entryCount(100000).bytes(); },
         "Read as the older layout, its entry table of 100000 records would end at byte 1600016, past the end of "
         "the file (440 bytes)."},
        {"name table larger than the file",
         [](OlderBundleBuilder &o, std::vector<std::uint8_t> &b) { b = o.nameTableSize(1 << 30).bytes(); },
         "Read as the older layout, its name table of 1073741824 bytes would lie from byte 80 to byte 1073741904, "
         "past the end of the file (440 bytes)."},
        {"negative count",
         [](OlderBundleBuilder &o, std::vector<std::uint8_t> &b) {
             // Shorter than the newer header, so that reading does not
             // take it as a bundle without entries.
             b = o.entryCount(-3).bytes();
             b.resize(19);
         },
         "Read as the older layout, its entry count is negative (-3)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OlderBundleBuilder o = sample();
        std::vector<std::uint8_t> bytes = o.bytes();
        c.damage(o, bytes);
        const Read r = readBundle(bytes);
        EXPECT_EQ(r.error.rfind(damaged, 0), 0u) << r.error;
        EXPECT_NE(r.error.find(c.olderReason), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find("Cannot move"), std::string::npos);
        // The newer reading fails on the first name, whose position lies
        // before the file's start.
        EXPECT_TRUE(r.entries.empty());
    }
}

TEST(OlderLayout, ShortFilesStartingLikeABundle)
{
    // 16 to 19 bytes hold a whole older header; anything shorter does not.
    for (std::size_t size = 12; size < 20; ++size) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes = OlderBundleBuilder().bytes();
        bytes.resize(size, 0);
        TempDir dir;
        tv::BundleFile file;
        file.open(dir.write("b.lab", bytes));
        if (size < 16) {
            EXPECT_THROW(tv::ReadLABHeader(file), tv::FileError);
            continue;
        }
        std::vector<BundleEntry> entries;
        EXPECT_EQ(tv::ReadEntries(file, tv::ReadLABHeader(file), entries), LabLayout::older);
        EXPECT_TRUE(entries.empty());
    }
}
