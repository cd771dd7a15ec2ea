#include "Bundle.h"
#include "BundleBuilder.h"
#include "TempFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>

#include <sys/resource.h>
#include <sys/stat.h>

using tv::BundleEntry;
using tv::BundleFile;
using tv::EntryRecord;
using tvtest::BundleBuilder;
using tvtest::TempDir;

namespace {

struct Opened {
    TempDir dir;
    BundleFile file;
    tv::LABHeader header;
};

// Writes the bytes to a file, opens it and reads the header.
std::unique_ptr<Opened> openBytes(const std::vector<std::uint8_t> &bytes)
{
    auto o = std::make_unique<Opened>();
    o->file.open(o->dir.write("b.lab", bytes));
    o->header = tv::ReadLABHeader(o->file);
    return o;
}

std::vector<std::string> namesOf(const std::vector<BundleEntry> &entries)
{
    std::vector<std::string> names;
    for (const auto &e : entries)
        names.push_back(e.name);
    return names;
}

// Reads all entries, expecting a failure part-way (the bundle fits neither
// layout); returns what was delivered.
std::vector<BundleEntry> readExpectingDamage(Opened &o, std::size_t window = 64 * 1024)
{
    std::vector<BundleEntry> entries;
    EXPECT_THROW(tv::ReadEntries(o.file, o.header, entries, window), tv::FormatError);
    return entries;
}

} // namespace

TEST(BundleHeader, FieldsAreLittleEndianAndSigned)
{
    std::vector<std::uint8_t> b = tvtest::bytesOf("LABN");
    tvtest::appendLE32(b, 0x11223344);
    tvtest::appendLE32(b, 0xFFFFFFFE); // -2
    tvtest::appendLE32(b, 7);
    tvtest::appendLE32(b, 0x80000001);
    auto h = tv::parseLabHeader(std::span<const std::uint8_t, 20>(b.data(), 20));
    EXPECT_TRUE(tv::hasLabMagic(h));
    EXPECT_EQ(h.Version, 0x11223344);
    EXPECT_EQ(h.EntryCount, -2);
    EXPECT_EQ(h.NameTableSize, 7);
    EXPECT_EQ(h.NameTableOffset, std::int32_t(0x80000001));

    b[3] = 'n';
    EXPECT_FALSE(tv::hasLabMagic(tv::parseLabHeader(std::span<const std::uint8_t, 20>(b.data(), 20))));
}

TEST(BundleHeader, NameTablePositionTakesOffTheBiasWithWrapAround)
{
    struct Case {
        std::uint32_t stored;
        std::int32_t position;
    } cases[] = {
        {0x13D0F, 0},
        {0x13D0F + 1234, 1234},
        {0x13D0E, -1},
        {0, -0x13D0F},
        {0x80000000u, 0x7FFEC2F1}, // wraps from the most negative value
        {0x80013D0Eu, 0x7FFFFFFF},
        {0xFFFFFFFFu, std::int32_t(0xFFFEC2F0u)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tv::nameTablePosition(std::int32_t(c.stored)), c.position) << std::hex << c.stored;
}

TEST(BundleHeader, FileShorterThanHeaderIsAFileError)
{
    TempDir dir;
    BundleFile f;
    f.open(dir.write("short.lab", tvtest::bytesOf("LABN\x01\x00\x00\x00")));
    EXPECT_THROW(tv::ReadLABHeader(f), tv::FileError);
}

TEST(BundleFile, OpenFailureCarriesTheSystemText)
{
    TempDir dir;
    BundleFile f;
    try {
        f.open(dir.file("missing.lab").string());
        FAIL() << "opened a missing file";
    } catch (const tv::FileError &e) {
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(f.isOpen());
    EXPECT_THROW(f.open(dir.path().string()), tv::FileError); // a directory is no bundle file
}

TEST(BundleFile, ReadOnlyFileOpens)
{
    TempDir dir;
    auto path = dir.write("ro.lab", BundleBuilder().add("a.txt", "hi").bytes());
    ::chmod(path.c_str(), 0444);
    BundleFile f;
    f.open(path);
    EXPECT_TRUE(tv::hasLabMagic(tv::ReadLABHeader(f)));
}

TEST(NotABundle, MessageNoteDependsOnFirstBytes)
{
    const std::string bink = "This is a Bink animation file used for cutscenes. You'll need the Bink tools to play it.";
    const std::string mp3 = "This an MP3 file used for music. You need an external MP3 player to play it.";
    struct Case {
        std::array<std::uint8_t, 4> bytes;
        std::string note;
    } cases[] = {
        {{'B', 'I', 'K', 'i'}, bink},    {{'B', 'I', 'K', 'h'}, ""},
        {{0xFF, 0xFB, 0x90, 0x00}, mp3}, {{0xFF, 0xF0, 0x00, 0x00}, mp3},
        {{0xFF, 0xE3, 0x00, 0x00}, ""},  {{0xFE, 0xFB, 0x00, 0x00}, ""},
        {{'R', 'I', 'F', 'F'}, mp3},     {{'R', 'I', 'F', 'X'}, ""},
        {{'L', 'A', 'B', 'X'}, ""},      {{0, 0, 0, 0}, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tv::notABundleMessage(c.bytes),
                  "This is not a LAB bundle.\r\n" + c.note + "\r\nSee the readme.txt for more information about this.")
            << int(c.bytes[0]) << ' ' << int(c.bytes[1]);
        // On a terminal: one line, no empty part.
        EXPECT_EQ(tv::notABundleMessage(c.bytes, tv::MessageLayout::OneLine),
                  "This is not a LAB bundle. " + c.note + (c.note.empty() ? "" : " ") +
                      "See the readme.txt for more information about this.")
            << int(c.bytes[0]) << ' ' << int(c.bytes[1]);
    }
}

TEST(EntryTable, RecordsAndNamesInTableOrder)
{
    BundleBuilder b;
    b.add("data\\Credits.tab", "credits").add("x", "").add("caf\xE9\x80.bmp", std::vector<std::uint8_t>(300, 7));
    b.last().spare = -5;
    auto bytes = b.bytes();
    auto o = openBytes(bytes);
    EXPECT_EQ(o->header.EntryCount, 3);

    std::vector<BundleEntry> entries;
    tv::ReadEntries(o->file, o->header, entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(namesOf(entries), (std::vector<std::string>{"data\\Credits.tab", "x", "caf\xE9\x80.bmp"}));
    const std::int32_t data = std::int32_t(b.dataPos());
    EXPECT_EQ(entries[0].record, (EntryRecord{0, data, 7, 0}));
    EXPECT_EQ(entries[1].record, (EntryRecord{17, data + 7, 0, 0}));
    EXPECT_EQ(entries[2].record, (EntryRecord{19, data + 7, 300, -5}));
}

TEST(EntryTable, NamesDecodeByExclusiveOr96AndEndAtTheFirstZero)
{
    // Names stored by hand: F7 00 is "a"; bytes after a zero never belong to the name.
    BundleBuilder b;
    b.add("one").add("two").add("three");
    b.entry(0).nameOffset = 0;
    b.entry(1).nameOffset = 2;
    b.entry(2).nameOffset = 0; // two records may share a name
    auto bytes = b.bytes();
    const std::size_t names = b.nameTablePos();
    const std::uint8_t table[] = {0xF7, 0x00, 0xF4, 0x00, 0xF5};
    std::copy(std::begin(table), std::end(table), bytes.begin() + std::ptrdiff_t(names));

    auto o = openBytes(bytes);
    std::vector<BundleEntry> entries;
    tv::ReadEntries(o->file, o->header, entries);
    EXPECT_EQ(namesOf(entries), (std::vector<std::string>{"a", "b", "a"}));
}

TEST(EntryTable, NamesLongerThanTheReadWindowAreWhole)
{
    BundleBuilder b;
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back("dir\\sub\\file_" + std::to_string(i) + std::string(std::size_t(i), 'x') + ".til");
        b.add(expected.back());
    }
    b.entry(3).nameOffset = 0; // a jump back behind the window
    expected[3] = expected[0];
    auto o = openBytes(b.bytes());
    for (std::size_t window : {1u, 7u, 16u, 4096u}) {
        std::vector<BundleEntry> entries;
        tv::ReadEntries(o->file, o->header, entries, window);
        EXPECT_EQ(namesOf(entries), expected) << "window " << window;
    }
}

TEST(EntryTable, StoredBiasAloneMeansNamesAtFileStart)
{
    // With the name table at position 0, a name offset points into the header:
    // byte 0x96 is XOR-ed to zero, so place one there and check the name before it.
    BundleBuilder b;
    b.add("ignored").storedNameTableOffset(0x13D0F);
    b.last().nameOffset = 1; // "ABN" then the first zero byte among the header's fields
    auto o = openBytes(b.bytes());
    std::vector<BundleEntry> entries;
    tv::ReadEntries(o->file, o->header, entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, std::string({char('A' ^ 0x96), char('B' ^ 0x96), char('N' ^ 0x96)}));
}

TEST(EntryTable, NoEntriesForCountZeroOrLess)
{
    for (std::int32_t count : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        BundleBuilder b;
        b.add("a.txt", "x").entryCount(count);
        auto o = openBytes(b.bytes());
        std::vector<BundleEntry> entries;
        EXPECT_NO_THROW(tv::ReadEntries(o->file, o->header, entries));
        EXPECT_TRUE(entries.empty()) << count;
    }
}

TEST(EntryTable, FailurePartWayKeepsTheEntriesBefore)
{
    struct Case {
        const char *what;
        std::function<void(BundleBuilder &)> damage;
        std::vector<std::string> delivered;
    } cases[] = {
        // Two records and the names "a", "b" (4 bytes): a third record cannot be whole.
        {"table runs past the end", [](BundleBuilder &b) { b.entryCount(3); }, {"a", "b"}},
        {"count far beyond the file", [](BundleBuilder &b) { b.entryCount(0x7FFFFFFF); }, {"a", "b"}},
        {"name without its zero byte", [](BundleBuilder &b) { b.entry(1).terminateName = false; }, {"a"}},
        {"name position negative", [](BundleBuilder &b) { b.entry(1).nameOffset = -1000; }, {"a"}},
        {"name position past the end", [](BundleBuilder &b) { b.entry(0).nameOffset = 1 << 30; }, {}},
        {"name table before the file start", [](BundleBuilder &b) { b.storedNameTableOffset(0); }, {}},
        {"name position overflowing 32 bits",
         [](BundleBuilder &b) {
             b.storedNameTableOffset(0x7FFFFFFF);
             b.entry(0).nameOffset = 0x7FFFFFFF;
         },
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        BundleBuilder b;
        b.add("a").add("b");
        c.damage(b);
        auto o = openBytes(b.bytes());
        EXPECT_EQ(namesOf(readExpectingDamage(*o)), c.delivered);
        EXPECT_EQ(namesOf(readExpectingDamage(*o, 1)), c.delivered);
    }
}

TEST(EntryTable, ManyEntriesOnOneHugeNameEndInAnErrorNotInExhaustion)
{
    // A damaged table may point every entry at the same endless name; the
    // names together are bounded, and the entries before the limit stay.
    const std::size_t nameLength = 1u << 20;
    BundleBuilder b;
    b.add(std::string(nameLength, 'x'));
    for (int i = 1; i < 80; ++i) {
        b.add("b");
        b.last().nameOffset = 0;
    }
    auto o = openBytes(b.bytes());
    std::vector<BundleEntry> entries;
    EXPECT_THROW(tv::ReadEntries(o->file, o->header, entries), tv::FormatError);
    EXPECT_EQ(entries.size(), tv::kMaxNameBytes / nameLength);
}

TEST(EntryTable, DamagedBundlesGiveEntriesOrATypedError)
{
    // A small bundle damaged at random: opening and copying every entry
    // either works or ends in one of our typed errors, never anything else
    // (run under the sanitizers, never a read outside a buffer either).
    BundleBuilder b;
    b.add("data\\a.tab", "alpha").add("b.bmp", std::vector<std::uint8_t>(300, 7)).add("c\\d\\e.til", "x");
    const std::vector<std::uint8_t> original = b.bytes();
    TempDir dir;
    std::mt19937 rng(20261215);
    for (int round = 0; round < 600; ++round) {
        std::vector<std::uint8_t> damaged = original;
        const int changes = 1 + int(rng() % 4);
        for (int i = 0; i < changes && damaged.size() > 4; ++i) {
            const std::size_t at = 4 + rng() % (damaged.size() - 4); // keep "LABN"
            switch (rng() % 3) {
            case 0:
                damaged[at] = std::uint8_t(rng());
                break;
            case 1:
                damaged[at] ^= std::uint8_t(1u << (rng() % 8));
                break;
            default:
                damaged.resize(at);
                break;
            }
        }
        SCOPED_TRACE(round);
        BundleFile file;
        file.open(dir.write("damaged.lab", damaged));
        std::vector<BundleEntry> entries;
        try {
            const tv::LABHeader header = tv::ReadLABHeader(file);
            tv::ReadEntries(file, header, entries);
        } catch (const tv::Error &) {
        }
        for (const BundleEntry &e : entries) {
            std::vector<std::uint8_t> copy;
            tv::MemorySink sink(copy);
            try {
                tv::CopyEntryData(file, e.record, sink);
                EXPECT_EQ(copy.size(), std::size_t(std::max(e.record.Size, 0)));
            } catch (const tv::FileError &) {
            }
        }
    }
}

TEST(EntryTable, ReadErrorsSayWhatWentWrong)
{
    BundleBuilder b;
    b.add("a").entryCount(2);
    auto o = openBytes(b.bytes());
    std::vector<BundleEntry> entries;
    try {
        tv::ReadEntries(o->file, o->header, entries);
        FAIL();
    } catch (const tv::FormatError &e) {
        EXPECT_STREQ(e.what(), "This bundle is damaged, or its layout is not one this viewer knows. Read as the newer "
                               "layout, its entry table of 2 records would end at byte 52, past the end of the file "
                               "(38 bytes). Read as the older layout, its entry table of 2 records would end at byte "
                               "48, past the end of the file (38 bytes).");
    }
}

namespace {

// Records each piece the copy hands over.
struct PieceSink : tv::ByteSink {
    std::vector<std::size_t> pieces;
    std::vector<std::uint8_t> bytes;
    void write(const std::uint8_t *data, std::size_t n) override
    {
        pieces.push_back(n);
        bytes.insert(bytes.end(), data, data + n);
    }
};

std::vector<std::uint8_t> pattern(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint8_t(i * 31 + i / 251);
    return v;
}

} // namespace

TEST(CopyEntryData, CopiesInPiecesOfAtMost65535Bytes)
{
    struct Case {
        std::size_t size;
        std::vector<std::size_t> pieces;
    } cases[] = {
        {0, {}},
        {1, {1}},
        {65535, {65535}},
        {65536, {65535, 1}},
        {2 * 65535, {65535, 65535}},
        {2 * 65535 + 2, {65535, 65535, 2}},
    };
    for (const auto &c : cases) {
        auto data = pattern(c.size);
        BundleBuilder b;
        b.add("lead", "xyz").add("e.bin", data).add("tail", "abc");
        auto o = openBytes(b.bytes());
        std::vector<BundleEntry> entries;
        tv::ReadEntries(o->file, o->header, entries);

        PieceSink sink;
        tv::CopyEntryData(o->file, entries[1].record, sink);
        EXPECT_EQ(sink.pieces, c.pieces) << c.size;
        EXPECT_TRUE(sink.bytes == data) << c.size;
    }
}

TEST(CopyEntryData, BadPlacesAreFileErrorsAndKeepWhatWasCopied)
{
    BundleBuilder b;
    b.add("e.bin", pattern(70000));
    b.last().size = 70001;
    auto bytes = b.bytes();
    auto o = openBytes(bytes);
    std::vector<BundleEntry> entries;
    tv::ReadEntries(o->file, o->header, entries);

    PieceSink sink;
    EXPECT_THROW(tv::CopyEntryData(o->file, entries[0].record, sink), tv::FileError);
    EXPECT_EQ(sink.pieces, std::vector<std::size_t>{65535}); // the first whole piece got through

    for (EntryRecord bad : {EntryRecord{0, -1, 10, 0}, EntryRecord{0, -1, 0, 0},
                            EntryRecord{0, std::int32_t(bytes.size()) - 2, 3, 0}, EntryRecord{0, 0x7FFFFFFF, 1, 0}}) {
        PieceSink s;
        EXPECT_THROW(tv::CopyEntryData(o->file, bad, s), tv::FileError) << bad.Offset << ' ' << bad.Size;
        EXPECT_TRUE(s.bytes.empty());
    }

    PieceSink none;
    tv::CopyEntryData(o->file, EntryRecord{0, 0, -7, 0}, none); // a negative size copies nothing
    EXPECT_TRUE(none.pieces.empty());
}

TEST(ReadEntryBytes, ReservesOnlyWhatTheBundleHolds)
{
    BundleBuilder b;
    b.add("e.bin", pattern(5000)).add("huge.bin", "abc");
    b.last().size = 2000000000; // a damaged size in a small file
    auto o = openBytes(b.bytes());
    std::vector<BundleEntry> entries;
    tv::ReadEntries(o->file, o->header, entries);

    const std::vector<std::uint8_t> whole = tv::readEntryBytes(o->file, entries[0].record);
    EXPECT_TRUE(whole == pattern(5000));
    EXPECT_EQ(whole.capacity(), 5000u); // reserved once, never grown

#if !defined(__SANITIZE_ADDRESS__)
    // Under a memory limit far below the claimed size the read fails at the
    // end of the file, not in the allocator.
    const auto readUnderLimit = [&] {
        const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
        ::setrlimit(RLIMIT_AS, &limit);
        try {
            tv::readEntryBytes(o->file, entries[1].record);
        } catch (const tv::FileError &e) {
            std::exit(std::string(e.what()) == "Read beyond end of file" ? 0 : 1);
        } catch (const std::bad_alloc &) {
            std::exit(2);
        }
        std::exit(3);
    };
    EXPECT_EXIT(readUnderLimit(), testing::ExitedWithCode(0), "");
#endif
}

TEST(CopyEntryData, CallersBufferSetsThePieceSize)
{
    BundleBuilder b;
    b.add("e.bin", pattern(10));
    auto o = openBytes(b.bytes());
    std::vector<BundleEntry> entries;
    tv::ReadEntries(o->file, o->header, entries);
    std::vector<std::uint8_t> buffer(4);
    PieceSink sink;
    tv::CopyEntryData(o->file, entries[0].record, sink, buffer);
    EXPECT_EQ(sink.pieces, (std::vector<std::size_t>{4, 4, 2}));
}

TEST(OutputFile, WritesReplacesAndReportsTheSystemText)
{
    TempDir dir;
    auto path = dir.file("out.bin").string();
    tvtest::writeFile(path, pattern(100));
    {
        tv::OutputFile f(path);
        const std::uint8_t two[] = {1, 2};
        f.write(two, 2);
        f.close();
    }
    EXPECT_EQ(tvtest::readFile(path), (std::vector<std::uint8_t>{1, 2}));

    try {
        tv::OutputFile f(dir.file("no/such/dir/x").string());
        FAIL();
    } catch (const tv::FileError &e) {
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
}

TEST(SavedFiles, AreWholeOrNotThere)
{
    TempDir dir;
    const auto filesHere = [&] {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    // An entry that the bundle holds only part of: the copy fails part-way,
    // and the file that was there stays as it was, with nothing beside it.
    BundleBuilder b;
    b.add("e.bin", pattern(300000));
    std::vector<std::uint8_t> cut = b.bytes();
    cut.resize(cut.size() - 1000);
    auto o = openBytes(cut);
    std::vector<BundleEntry> entries;
    tv::ReadEntries(o->file, o->header, entries);
    const std::string saved = dir.write("saved.bin", pattern(7));
    ::chmod(saved.c_str(), 0640);
    EXPECT_THROW(tv::copyEntryToFile(o->file, entries[0].record, saved), tv::FileError);
    EXPECT_EQ(tvtest::readFile(saved), pattern(7));
    EXPECT_EQ(filesHere(), std::vector<std::string>{"saved.bin"});

    // A whole save replaces it, keeping its permissions.
    tv::writeOutputFile(saved, pattern(5));
    EXPECT_EQ(tvtest::readFile(saved), pattern(5));
    struct stat st {};
    ::stat(saved.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Saved through a link: into the file it points at, the link kept.
    std::filesystem::create_symlink("saved.bin", dir.file("link.bin"));
    tv::writeOutputFile(dir.file("link.bin").string(), pattern(3));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.bin")));
    EXPECT_EQ(tvtest::readFile(saved), pattern(3));
    EXPECT_EQ(filesHere(), (std::vector<std::string>{"link.bin", "saved.bin"}));

    // Refusals name the file as before.
    try {
        tv::writeOutputFile(dir.file("no/such/dir/x").string(), pattern(1));
        FAIL();
    } catch (const tv::FileError &e) {
        EXPECT_NE(std::string(e.what()).find("Cannot create file"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
}

TEST(TempFiles, PrivateDirectoryMadeOnFirstUseAndRemoved)
{
    TempDir base;
    std::string dir;
    {
        tv::TempFiles t(base.path().string());
        EXPECT_FALSE(t.hasDirectory());
        EXPECT_TRUE(t.remove(tv::TempFiles::kTile)); // nothing there, nothing to fail
        EXPECT_TRUE(t.removeDirectory());

        const std::string tga = t.tgaImagePath();
        ASSERT_TRUE(t.hasDirectory());
        dir = t.directory();
        EXPECT_EQ(tga, dir + "/tga_image.tmp");
        EXPECT_EQ(t.tilePath(), dir + "/tile.tmp");
        EXPECT_EQ(t.audioPath(), dir + "/audio.aif");
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        tvtest::writeFile(tga, {1});
        EXPECT_TRUE(t.exists(tv::TempFiles::kTgaImage));
        EXPECT_FALSE(t.exists(tv::TempFiles::kAudio));
        EXPECT_TRUE(t.remove(tv::TempFiles::kTgaImage));
        EXPECT_FALSE(t.exists(tv::TempFiles::kTgaImage));
        tvtest::writeFile(t.audioPath(), {1});
    }
    // Leaving scope without the close step still cleans up.
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(TempFiles, TwoRunsNeverShareADirectory)
{
    TempDir base;
    tv::TempFiles a(base.path().string()), b(base.path().string());
    EXPECT_NE(a.tilePath(), b.tilePath());
}
