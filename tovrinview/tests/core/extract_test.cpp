#include "Extract.h"

#include "BundleBuilder.h"
#include "TestData.h"
#include "Tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>

using tv::BundleEntry;
using tv::ExtractOutcome;
using tvtest::BundleBuilder;
using tvtest::TempDir;
using tvtest::Tree;

using namespace std::string_literals;

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint8_t((i * 31 + seed * 7 + i / 251) & 0xFF);
    return v;
}

// A bundle written to disk, opened and read, ready to extract.
struct Opened {
    TempDir dir;
    tv::BundleFile file;
    std::vector<BundleEntry> entries;
    fs::path target() const { return dir.file("out") / "DATA000"; }
};

std::unique_ptr<Opened> openBundle(const std::vector<std::uint8_t> &bytes)
{
    auto o = std::make_unique<Opened>();
    o->file.open(o->dir.write("DATA000.LAB", bytes));
    tv::ReadEntries(o->file, tv::ReadLABHeader(o->file), o->entries);
    fs::create_directory(o->dir.file("out"));
    return o;
}

std::unique_ptr<Opened> openBundle(BundleBuilder &b) { return openBundle(b.bytes()); }

struct Recorded {
    std::vector<std::pair<std::size_t, std::string>> writing;
    std::vector<std::pair<std::size_t, ExtractOutcome>> done;
    tv::ExtractProgress progress()
    {
        return {[this](std::size_t i, const BundleEntry &e) { writing.emplace_back(i, e.name); },
                [this](std::size_t i, ExtractOutcome o) { done.emplace_back(i, o); }};
    }
};

tv::ExtractSummary extract(Opened &o, const tv::ExtractProgress &progress = {})
{
    return tv::ExtractAllEntries(o.file, o.entries, o.target().string(), progress);
}

} // namespace

TEST(ExtractAllEntries, WritesTheTreeByteForByte)
{
    const auto big = pattern(3 * 65535 + 17, 1); // several pieces and a short last one
    BundleBuilder b;
    b.add("sub\\a.bmp", "alpha")
        .add("top.txt", "top") // no backslash after one with: into the target itself
        .add("sub\\deep\\big.bin", big)
        .add("empty.tab") // size 0: an empty file
        .add("..\\evil.txt", "evil") // would climb out
        .add("sub\\b.bmp", "beta") // back to a directory made before
        .add("broken.bin", "xx") // negative size in a damaged table
        .add("caf\xE9\\\x80.txt", "euro") // code-page name: UTF-8 on disk
        .add("\\abs\\name", "abs") // absolute-looking: lands below the target
        .add("a/../../x", "slash evil"); // "/" separates too
    b.entry(6).size = -5;
    auto o = openBundle(b);

    Recorded rec;
    const tv::ExtractSummary s = extract(*o, rec.progress());
    EXPECT_EQ(s.written, 7u);
    EXPECT_EQ(s.skippedUnsafeNames, 2u);
    EXPECT_EQ(s.skippedNegativeSizes, 1u);

    const Tree expected = {
        {"sub", std::nullopt},
        {"sub/a.bmp", tvtest::bytesOf("alpha")},
        {"top.txt", tvtest::bytesOf("top")},
        {"sub/deep", std::nullopt},
        {"sub/deep/big.bin", big},
        {"empty.tab", std::vector<std::uint8_t>{}},
        {"sub/b.bmp", tvtest::bytesOf("beta")},
        {"caf\xC3\xA9", std::nullopt},
        {"caf\xC3\xA9/\xE2\x82\xAC.txt", tvtest::bytesOf("euro")},
        {"abs", std::nullopt},
        {"abs/name", tvtest::bytesOf("abs")},
    };
    const Tree got = tvtest::readTree(o->target());
    EXPECT_EQ(got, expected) << tvtest::describeTree(got);
    // Nothing landed beside the target or beside the bundle.
    EXPECT_EQ(tvtest::readTree(o->dir.file("out")).size(), expected.size() + 1);
    EXPECT_FALSE(fs::exists(o->dir.file("evil.txt")));
    EXPECT_FALSE(fs::exists(o->dir.file("x")));

    // Every entry is counted, skipped ones too; only written ones announce themselves.
    using O = ExtractOutcome;
    const std::vector<std::pair<std::size_t, ExtractOutcome>> done = {{0, O::Written},
                                                                      {1, O::Written},
                                                                      {2, O::Written},
                                                                      {3, O::Written},
                                                                      {4, O::SkippedUnsafeName},
                                                                      {5, O::Written},
                                                                      {6, O::SkippedNegativeSize},
                                                                      {7, O::Written},
                                                                      {8, O::Written},
                                                                      {9, O::SkippedUnsafeName}};
    EXPECT_EQ(rec.done, done);
    const std::vector<std::pair<std::size_t, std::string>> writing = {
        {0, "sub\\a.bmp"}, {1, "top.txt"},           {2, "sub\\deep\\big.bin"}, {3, "empty.tab"},
        {5, "sub\\b.bmp"}, {7, "caf\xE9\\\x80.txt"}, {8, "\\abs\\name"}};
    EXPECT_EQ(rec.writing, writing);
}

// A stored 0x96 decodes to a zero byte inside a name. Such an entry is
// skipped and counted like any unsafe name: it must neither take over the
// file of the name before its zero byte nor stop the run.
TEST(ExtractAllEntries, NamesWithZeroBytesAreSkipped)
{
    BundleBuilder mixed;
    mixed.add("a", "plain a")
        .add("a\0one.txt"s, "one")
        .add("a\0two.txt"s, "two")
        .add("sub\0\\f.txt"s, "f")
        .add("..\0x"s, "x")
        .add("sub\\g.txt", "g")
        .add("..\0"s)
        .add("last.txt", "last");

    struct Case {
        const char *what;
        std::vector<std::uint8_t> bundle;
        std::size_t skipped;
        Tree written;
    };
    const Case cases[] = {
        // Found in the field: all their names hold a zero byte.
        {"nul_names.lab", tvtest::readFile(tvtest::testDataFile("nul_names.lab")), 3, {}},
        {"nul_dir.lab", tvtest::readFile(tvtest::testDataFile("nul_dir.lab")), 1, {}},
        {"nul_dotdot.min.lab", tvtest::readFile(tvtest::testDataFile("nul_dotdot.min.lab")), 1, {}},
        {"good names around them",
         mixed.bytes(),
         5,
         {{"a", tvtest::bytesOf("plain a")},
          {"sub", std::nullopt},
          {"sub/g.txt", tvtest::bytesOf("g")},
          {"last.txt", tvtest::bytesOf("last")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bundle.empty());
        auto o = openBundle(c.bundle);
        Recorded rec;
        tv::ExtractSummary s;
        ASSERT_NO_THROW(s = extract(*o, rec.progress()));
        EXPECT_EQ(s.skippedUnsafeNames, c.skipped);
        EXPECT_EQ(s.written, o->entries.size() - c.skipped);
        EXPECT_EQ(s.skippedNegativeSizes, 0u);
        ASSERT_EQ(rec.done.size(), o->entries.size());
        for (const auto &[index, outcome] : rec.done) {
            const bool zero = o->entries[index].name.find('\0') != std::string::npos;
            EXPECT_EQ(outcome, zero ? ExtractOutcome::SkippedUnsafeName : ExtractOutcome::Written) << index;
        }
        const Tree got = tvtest::readTree(o->target());
        EXPECT_EQ(got, c.written) << tvtest::describeTree(got);
        // Nothing beside the target either.
        EXPECT_EQ(tvtest::readTree(o->dir.file("out")).size(), c.written.empty() ? 0 : c.written.size() + 1);
    }
}

TEST(ExtractAllEntries, SecondRunReplacesTheFiles)
{
    BundleBuilder first;
    first.add("sub\\a.bin", pattern(70000, 2)).add("b.txt", "a longer first text");
    auto o = openBundle(first);
    extract(*o);

    // Same names, shorter contents: the old bytes must not survive past the new end.
    BundleBuilder second;
    second.add("sub\\a.bin", "new").add("b.txt", "");
    o->file.open(o->dir.write("DATA000.LAB", second.bytes()));
    o->entries.clear();
    tv::ReadEntries(o->file, tv::ReadLABHeader(o->file), o->entries);
    tvtest::writeFile(o->target() / "stranger.txt", tvtest::bytesOf("mine"));

    extract(*o);
    const Tree expected = {{"sub", std::nullopt},
                           {"sub/a.bin", tvtest::bytesOf("new")},
                           {"b.txt", std::vector<std::uint8_t>{}},
                           {"stranger.txt", tvtest::bytesOf("mine")}};
    EXPECT_EQ(tvtest::readTree(o->target()), expected);
}

// Directories are made per written entry: with nothing to write, not even
// the target appears.
TEST(ExtractAllEntries, NothingToWriteCreatesNothing)
{
    struct Case {
        const char *what;
        std::function<void(BundleBuilder &)> build;
    };
    const Case cases[] = {
        {"no entries", [](BundleBuilder &) {}},
        {"only unsafe names", [](BundleBuilder &b) { b.add("..\\x", "x").add("dir\\", "y"); }},
        {"only negative sizes", [](BundleBuilder &b) { b.add("sub\\x", "x").last().size = -1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BundleBuilder b;
        c.build(b);
        auto o = openBundle(b);
        Recorded rec;
        const auto s = extract(*o, rec.progress());
        EXPECT_EQ(s.written, 0u);
        EXPECT_EQ(rec.done.size(), o->entries.size());
        EXPECT_TRUE(fs::is_empty(o->dir.file("out")));
    }
}

TEST(ExtractAllEntries, FailureKeepsWhatWasWritten)
{
    const auto cut = pattern(70000, 3);
    struct Case {
        const char *what;
        std::function<void(BundleBuilder &)> build;
        std::function<void(Opened &)> disturb; // after the bundle is open
        std::string textHas;
        Tree left; // below "out"
        std::size_t done;
    };
    const Tree::mapped_type dir = std::nullopt;
    const Case cases[] = {
        {"a file stands where a directory must go",
         [](BundleBuilder &b) { b.add("first.txt", "1").add("blocker", "file").add("blocker\\x", "x").add("z", "z"); },
         nullptr,
         "Not a directory",
         {{"DATA000", dir}, {"DATA000/first.txt", tvtest::bytesOf("1")}, {"DATA000/blocker", tvtest::bytesOf("file")}},
         2},
        {"the target itself is a file",
         [](BundleBuilder &b) { b.add("a.txt", "a"); },
         [](Opened &o) { tvtest::writeFile(o.target(), tvtest::bytesOf("in the way")); },
         "Not a directory",
         {{"DATA000", tvtest::bytesOf("in the way")}},
         0},
        {"data past the end of the bundle",
         [&](BundleBuilder &b) {
             b.add("first.txt", "1").add("cut.bin", cut).last().size = 200000;
             b.add("after.txt", "never");
         },
         nullptr,
         "Read beyond end of file",
         // The piece read before the end was written and stays.
         {{"DATA000", dir},
          {"DATA000/first.txt", tvtest::bytesOf("1")},
          {"DATA000/cut.bin", std::vector<std::uint8_t>(cut.begin(), cut.begin() + tv::kExtractPieceSize)}},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BundleBuilder b;
        c.build(b);
        auto o = openBundle(b);
        if (c.disturb)
            c.disturb(*o);
        Recorded rec;
        try {
            extract(*o, rec.progress());
            ADD_FAILURE() << "no error";
        } catch (const tv::FileError &e) {
            EXPECT_NE(std::string(e.what()).find(c.textHas), std::string::npos) << e.what();
        }
        const Tree got = tvtest::readTree(o->dir.file("out"));
        EXPECT_EQ(got, c.left) << tvtest::describeTree(got);
        EXPECT_EQ(rec.done.size(), c.done);
    }
}

// Extracting into the folder that holds the bundle, an entry named like the
// bundle would empty it while it is read, and every entry after it would be
// lost: that entry is skipped, also when the name is a hard link to it.
TEST(ExtractAllEntries, EntryOnTheBundleItselfIsSkipped)
{
    for (const bool viaLink : {false, true}) {
        SCOPED_TRACE(viaLink ? "hard link to the bundle" : "the bundle's own name");
        BundleBuilder b;
        b.add("first.txt", "first").add(viaLink ? "link.lab" : "DATA000.LAB", "not the bundle").add("last.txt", "last");
        auto o = openBundle(b);
        const std::vector<std::uint8_t> before = tvtest::readFile(o->dir.file("DATA000.LAB"));
        const fs::path target = o->dir.path();
        if (viaLink)
            fs::create_hard_link(o->dir.file("DATA000.LAB"), target / "link.lab");

        Recorded rec;
        const tv::ExtractSummary s = tv::ExtractAllEntries(o->file, o->entries, target.string(), rec.progress());
        EXPECT_EQ(s.written, 2u);
        EXPECT_EQ(s.skippedBundleItself, 1u);
        EXPECT_EQ(s.skipped(), 1u);
        EXPECT_EQ(tvtest::readFile(o->dir.file("DATA000.LAB")), before);
        EXPECT_EQ(tvtest::readFile(target / "last.txt"), tvtest::bytesOf("last"));
        ASSERT_EQ(rec.done.size(), 3u);
        EXPECT_EQ(rec.done[1].second, ExtractOutcome::SkippedBundleItself);
        EXPECT_EQ(rec.writing.size(), 2u); // never announced as written
    }
}

// New files are made without a look first; a name already taken by a
// symbolic link still takes the careful road: a link to the bundle is
// skipped, a link to another file is written through, as a plain open does.
TEST(ExtractAllEntries, SymbolicLinksInTheTargetAreMetAsBefore)
{
    BundleBuilder b;
    b.add("to_bundle.lab", "not the bundle").add("sub\\to_other.txt", "new text").add("sub\\fresh.txt", "fresh");
    auto o = openBundle(b);
    const std::vector<std::uint8_t> before = tvtest::readFile(o->dir.file("DATA000.LAB"));
    fs::create_directories(o->target() / "sub");
    tvtest::writeFile(o->dir.file("other.txt"), tvtest::bytesOf("old text that is longer"));
    fs::create_symlink(o->dir.file("DATA000.LAB"), o->target() / "to_bundle.lab");
    fs::create_symlink(o->dir.file("other.txt"), o->target() / "sub" / "to_other.txt");

    const tv::ExtractSummary s = extract(*o);
    EXPECT_EQ(s.written, 2u);
    EXPECT_EQ(s.skippedBundleItself, 1u);
    EXPECT_EQ(tvtest::readFile(o->dir.file("DATA000.LAB")), before);
    EXPECT_EQ(tvtest::readFile(o->dir.file("other.txt")), tvtest::bytesOf("new text"));
    EXPECT_TRUE(fs::is_symlink(o->target() / "sub" / "to_other.txt"));
    EXPECT_EQ(tvtest::readFile(o->target() / "sub" / "fresh.txt"), tvtest::bytesOf("fresh"));
}

TEST(ExtractAllEntries, EmptyTargetIsRefused)
{
    BundleBuilder b;
    b.add("a.txt", "a");
    auto o = openBundle(b);
    EXPECT_THROW(tv::ExtractAllEntries(o->file, o->entries, "", {}), tv::FileError);
}

TEST(MakeDirectories, MakesEveryMissingLevel)
{
    TempDir dir;
    tvtest::writeFile(dir.file("file"), tvtest::bytesOf("x"));
    const std::string base = dir.path().string();
    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {base + "/a/b/c", 0},
        {base + "/a/b/c/", 0},
        {base + "/a//b2///", 0},
        {base + "/a", 0},
        {base, 0},
        {base + "/file/x", ENOTDIR},
        {base + "/" + std::string(300, 'n') + "/x", ENAMETOOLONG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tv::makeDirectories(c.path), c.error);
        if (c.error == 0) {
            EXPECT_TRUE(fs::is_directory(c.path));
        }
    }
}

// The kernel's copy and the buffer write the same files, on the bundle's
// own file system and on another one (where the kernel may refuse and the
// buffer takes over).
TEST(ExtractAllEntries, SameFilesWhetherTheKernelOrTheBufferCopies)
{
    const auto big = pattern(1'500'000, 6), exact = pattern(65535, 7);
    BundleBuilder b;
    b.add("a\\big.bin", big).add("small.txt", "small").add("empty").add("a\\b\\exact.bin", exact);
    auto o = openBundle(b);
    const Tree expected = {{"a", std::nullopt},
                           {"a/big.bin", big},
                           {"small.txt", tvtest::bytesOf("small")},
                           {"empty", std::vector<std::uint8_t>{}},
                           {"a/b", std::nullopt},
                           {"a/b/exact.bin", exact}};

    std::vector<fs::path> places = {o->dir.file("out")};
    std::string shm = "/dev/shm/tvtest-XXXXXX";
    const bool haveShm = fs::is_directory("/dev/shm") && ::mkdtemp(shm.data());
    if (haveShm)
        places.push_back(shm);
    for (const fs::path &place : places) {
        for (const bool kernel : {true, false}) {
            SCOPED_TRACE(place.string() + (kernel ? " kernel" : " buffer"));
            const fs::path target = place / (kernel ? "k" : "b");
            const auto s = tv::ExtractAllEntries(o->file, o->entries, target.string(), {}, {kernel});
            EXPECT_EQ(s.written, 4u);
            EXPECT_EQ(s.bytesWritten, big.size() + 5 + exact.size());
            const Tree got = tvtest::readTree(target);
            EXPECT_EQ(got, expected) << tvtest::describeTree(got);
        }
    }
    if (haveShm)
        fs::remove_all(shm);
}

TEST(SkipReport, CountsEachReason)
{
    struct Case {
        std::size_t unsafe, negative;
        std::string text;
        std::size_t bundle = 0;
    };
    const Case cases[] = {
        {0, 0, ""},
        {1, 0,
         "Some entries were not extracted:|1 entry with a name that leads outside the folder, names no file or holds a zero byte"},
        {0, 2, "Some entries were not extracted:|2 entries with a negative size (the bundle is damaged)"},
        {3, 1,
         "Some entries were not extracted:|3 entries with a name that leads outside the folder, names no file or holds a zero byte|"
         "1 entry with a negative size (the bundle is damaged)"},
        {0, 0, "Some entries were not extracted:|1 entry with the path of the bundle itself", 1},
    };
    for (const Case &c : cases) {
        tv::ExtractSummary s;
        s.skippedUnsafeNames = c.unsafe;
        s.skippedNegativeSizes = c.negative;
        s.skippedBundleItself = c.bundle;
        EXPECT_EQ(tv::skipReport(s, "|"), c.text);
    }
}
