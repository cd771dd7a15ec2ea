#include "Extract.h"

#include "BundleBuilder.h"
#include "TestData.h"
#include "Tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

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

// ---- copies on several threads ----------------------------------------------------------

namespace {

// What the progress functions were told, in the order they were told it.
struct EventLog {
    std::vector<std::string> events;
    tv::ExtractProgress progress()
    {
        return {[this](std::size_t i, const BundleEntry &) { events.push_back("writing " + std::to_string(i)); },
                [this](std::size_t i, ExtractOutcome o) {
                    events.push_back("done " + std::to_string(i) + " " + std::to_string(int(o)));
                }};
    }
};

// Many entries over nested folders: now and then one of several copy
// pieces, an empty one, every kind of skipped entry and a name met twice.
std::vector<std::vector<std::uint8_t>> manyEntries(BundleBuilder &b, std::size_t n)
{
    std::vector<std::vector<std::uint8_t>> data;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t size = i == 3 ? 0 : i == 10 ? 3'000'000 : i % 10 == 0 ? 200000 + i : (i * 37) % 5000 + 1;
        data.push_back(pattern(size, unsigned(i)));
        std::string name =
            "area" + std::to_string(i / 40) + "\\sub" + std::to_string(i / 8 % 5) + "\\f" + std::to_string(i) + ".bin";
        if (i == 20)
            name = "..\\up.bin";
        if (i == 11)
            name = "area0\\sub1\\f10.bin"; // the name of the large entry before again: this one wins
        b.add(name, data.back());
    }
    b.entry(30).size = -1;
    return data;
}

// Tells apart what a failed run leaves where each entry after the failing
// one must have left nothing: every file and folder named after it.
bool namesEntryAfter(const std::string &path, std::size_t failing)
{
    const auto at = path.rfind("/f");
    if (at == std::string::npos)
        return path.find("late") != std::string::npos && std::stoul(path.substr(path.find("late") + 4)) > failing;
    return std::stoul(path.substr(at + 2)) > failing;
}

} // namespace

// The same files, the same progress calls in the same order, and the same
// summary, whether one thread does everything or several copy; over an
// existing tree too, where every file is replaced.
TEST(ExtractAllEntries, CopyThreadsWriteWhatOneThreadWrites)
{
    BundleBuilder b;
    const auto data = manyEntries(b, 150);
    auto o = openBundle(b);

    const auto runInto = [&](const fs::path &target, unsigned threads, bool kernel, EventLog &log) {
        tv::ExtractOptions options;
        options.copyThreads = threads;
        options.kernelCopy = kernel;
        return tv::ExtractAllEntries(o->file, o->entries, target.string(), log.progress(), options);
    };
    EventLog one;
    const fs::path reference = o->dir.file("out") / "one";
    const tv::ExtractSummary s1 = runInto(reference, 0, true, one);
    EXPECT_EQ(s1.written, 148u);
    EXPECT_EQ(s1.skippedUnsafeNames, 1u);
    EXPECT_EQ(s1.skippedNegativeSizes, 1u);
    const Tree expected = tvtest::readTree(reference);
    EXPECT_EQ(expected.at("area0/sub1/f10.bin"), data[11]);
    EXPECT_EQ(expected.at("area3/sub3/f149.bin"), data[149]);
    EXPECT_EQ(expected.at("area0/sub0/f0.bin"), data[0]);
    EXPECT_EQ(expected.at("area0/sub0/f3.bin"), std::vector<std::uint8_t>{});

    for (const unsigned threads : {1u, 2u, 3u}) {
        for (const bool kernel : {true, false}) {
            SCOPED_TRACE(std::to_string(threads) + (kernel ? " threads, kernel copy" : " threads, buffer"));
            const fs::path target = o->dir.file("out") / ("t" + std::to_string(threads) + (kernel ? "k" : "b"));
            for (const char *round : {"new tree", "over the tree of the first round"}) {
                SCOPED_TRACE(round);
                EventLog log;
                const tv::ExtractSummary s = runInto(target, threads, kernel, log);
                EXPECT_EQ(s.written, s1.written);
                EXPECT_EQ(s.bytesWritten, s1.bytesWritten);
                EXPECT_EQ(s.skipped(), s1.skipped());
                EXPECT_EQ(log.events, one.events);
                const Tree got = tvtest::readTree(target);
                EXPECT_EQ(got, expected) << tvtest::describeTree(got);
            }
        }
    }
}

// A run that fails part-way leaves the files of the entries before the
// failing one whole, the failing one's file as far as it was written, and
// nothing of the entries after it, however far the files were made ahead
// of the copies: the same as a run on one thread.
TEST(ExtractAllEntries, CopyThreadsFailAsOneThreadFails)
{
    const auto bundleWith = [](const std::function<void(BundleBuilder &)> &failing) {
        BundleBuilder b;
        for (std::size_t i = 0; i < 40; ++i)
            b.add("early\\f" + std::to_string(i) + ".bin", pattern(i % 4 == 0 ? 300000 : 3000 + i, unsigned(i)));
        failing(b); // entry 40
        // Each in folders of its own, so a failure has folders to take away too.
        for (std::size_t i = 41; i < 120; ++i)
            b.add("late" + std::to_string(i) + "\\deep\\f" + std::to_string(i) + ".bin", pattern(5000, unsigned(i)));
        return b.bytes();
    };
    struct Case {
        const char *what;
        std::vector<std::uint8_t> bundle;
        std::string textHas;
    };
    const Case cases[] = {
        {"the copy reads past the end of the bundle",
         bundleWith([](BundleBuilder &b) { b.add("early\\f40.bin", pattern(4'000'000, 40)).last().size = 90'000'000; }),
         "Read beyond end of file"},
        {"a file stands where a folder must go",
         bundleWith([](BundleBuilder &b) { b.add("early\\f3.bin\\f40.bin", "x"); }), "Not a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto o = openBundle(c.bundle);
        std::vector<Tree> trees;
        std::vector<EventLog> logs(2);
        for (const unsigned threads : {0u, 2u}) {
            const fs::path target = o->dir.file("out") / std::to_string(threads);
            tv::ExtractOptions options;
            options.copyThreads = threads;
            try {
                tv::ExtractAllEntries(o->file, o->entries, target.string(), logs[trees.size()].progress(), options);
                ADD_FAILURE() << "no error";
            } catch (const tv::FileError &e) {
                EXPECT_NE(std::string(e.what()).find(c.textHas), std::string::npos) << e.what();
            }
            trees.push_back(tvtest::readTree(target));
        }
        EXPECT_EQ(trees[1], trees[0]) << tvtest::describeTree(trees[1]);
        EXPECT_EQ(logs[1].events, logs[0].events);
        ASSERT_FALSE(logs[0].events.empty());
        EXPECT_EQ(logs[0].events.back(), "writing 40");
        EXPECT_EQ(trees[0].count("early/f39.bin"), 1u);
        for (const auto &[path, bytes] : trees[1])
            EXPECT_FALSE(namesEntryAfter(path, 40)) << path;
    }
}

// A write that the system refuses part-way (a file larger than the process
// may write, a full disk) fails the run with the system's reason, leaves
// every file before the failing one whole and nothing after it, and no
// scratch file anywhere.
TEST(ExtractAllEntries, ARefusedWriteLeavesNoStrayFile)
{
    BundleBuilder b;
    std::vector<std::vector<std::uint8_t>> data;
    for (std::size_t i = 0; i < 60; ++i) {
        data.push_back(pattern(i == 10 ? 3'000'000 : 2000, unsigned(i)));
        b.add(i <= 10 ? "early\\f" + std::to_string(i) + ".bin"
                      : "late" + std::to_string(i) + "\\deep\\f" + std::to_string(i) + ".bin",
              data.back());
    }
    auto o = openBundle(b);
    // What may be left: entries 0 to 9 whole, the start of entry 10, their folder.
    const auto expectLeftUpToTheBigEntry = [&](const fs::path &target) {
        const Tree got = tvtest::readTree(target);
        for (const auto &[path, bytes] : got) {
            if (path == "early")
                continue;
            ASSERT_TRUE(bytes) << path;
            const std::size_t i = std::stoul(path.substr(path.rfind("/f") + 2));
            ASSERT_LE(i, 10u) << path;
            if (i < 10)
                EXPECT_EQ(*bytes, data[i]) << path;
            else
                EXPECT_TRUE(bytes->size() < data[i].size() &&
                            std::equal(bytes->begin(), bytes->end(), data[i].begin()));
        }
        EXPECT_TRUE(got.count("early/f10.bin"));
    };

    {
        SCOPED_TRACE("a file larger than the process may write");
        const fs::path target = o->dir.file("out") / "limit";
        const auto extractUnderLimit = [&] {
            const rlimit limit{rlim_t(1) << 20, rlim_t(1) << 20};
            ::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &limit);
            try {
                tv::ExtractAllEntries(o->file, o->entries, target.string());
            } catch (const tv::FileError &e) {
                std::fprintf(stderr, "%s\n", e.what());
                std::exit(0);
            }
            std::exit(1);
        };
        EXPECT_EXIT(extractUnderLimit(), testing::ExitedWithCode(0),
                    "Cannot write to \".*/early/f10.bin\": " + std::string(std::strerror(EFBIG)));
        expectLeftUpToTheBigEntry(target);
        // No more than the limit: the rest was refused.
        EXPECT_EQ(fs::file_size(target / "early" / "f10.bin"), 1u << 20);
    }
    {
        SCOPED_TRACE("a full disk");
        const fs::path mnt = o->dir.file("small");
        const testsupport::SmallFileSystem small(mnt);
        if (!small.whyNot().empty())
            GTEST_SKIP() << small.whyNot();
        try {
            tv::ExtractAllEntries(o->file, o->entries, (mnt / "DATA000").string());
            ADD_FAILURE() << "no error";
        } catch (const tv::FileError &e) {
            EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
        }
        // Which entry meets the full disk first can depend on the copies'
        // timing; the rule holds for whichever it is.
        const Tree got = tvtest::readTree(mnt / "DATA000");
        std::size_t last = 0;
        for (const auto &[path, bytes] : got) {
            if (bytes)
                last = std::max<std::size_t>(last, std::stoul(path.substr(path.rfind("/f") + 2)));
        }
        for (const auto &[path, bytes] : got) {
            EXPECT_FALSE(namesEntryAfter(path, last)) << path;
            if (bytes && std::stoul(path.substr(path.rfind("/f") + 2)) < last) {
                EXPECT_EQ(*bytes, data[std::stoul(path.substr(path.rfind("/f") + 2))]) << path;
            }
        }
        EXPECT_EQ(tvtest::readTree(mnt).size(), got.size() + 1);
    }
}
