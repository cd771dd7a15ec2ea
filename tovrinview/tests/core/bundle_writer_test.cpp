// Writing bundles: packs of folder trees in both layouts read back, the
// changes of single entries, the refusals, and the safety of the writes
// (scratch files, kills at any moment, a full disk).
#include "AtomicFile.h"
#include "Bundle.h"
#include "BundleEdit.h"
#include "BundleWriter.h"
#include "BundleBuilder.h"
#include "Extract.h"
#include "Tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using tv::LabLayout;
using tvtest::filesIn;
using tvtest::TempDir;
using tvtest::writeFileMakingFolders;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t le32(const Bytes &b, std::size_t at)
{
    return std::uint32_t(b.at(at)) | std::uint32_t(b.at(at + 1)) << 8 | std::uint32_t(b.at(at + 2)) << 16 |
           std::uint32_t(b.at(at + 3)) << 24;
}

struct ReadBack {
    std::uint32_t value4 = 0, value12 = 0;
    std::vector<std::pair<std::string, Bytes>> entries; // name, bytes, in table order
};

// The older layout read straight from the bytes: header of 16, records,
// plain names right after them, each ended by a zero byte.
ReadBack readOlder(const Bytes &b)
{
    ReadBack r;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "LABN");
    r.value4 = le32(b, 4);
    const std::uint32_t count = le32(b, 8);
    r.value12 = le32(b, 12);
    const std::size_t names = 16 + 16 * std::size_t(count);
    EXPECT_LE(names + r.value12, b.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t rec = 16 + 16 * std::size_t(i);
        const std::uint32_t nameOff = le32(b, rec), off = le32(b, rec + 4), size = le32(b, rec + 8);
        EXPECT_EQ(le32(b, rec + 12), 0u);
        EXPECT_LT(nameOff, r.value12);
        std::string name;
        for (std::size_t p = names + nameOff; b.at(p) != 0; ++p)
            name += char(b[p]);
        EXPECT_GE(off, names + r.value12);
        r.entries.emplace_back(name, Bytes(b.begin() + off, b.begin() + off + size));
    }
    return r;
}

// The newer layout through the viewer's own reader.
ReadBack readNewer(const std::string &path)
{
    ReadBack r;
    tv::BundleFile file;
    file.open(path);
    const tv::LABHeader h = tv::ReadLABHeader(file);
    r.value4 = std::uint32_t(h.Version);
    r.value12 = std::uint32_t(h.NameTableSize);
    std::vector<tv::BundleEntry> entries;
    tv::ReadEntries(file, h, entries);
    for (const auto &e : entries) {
        Bytes bytes;
        tv::MemorySink sink(bytes);
        tv::CopyEntryData(file, e.record, sink);
        r.entries.emplace_back(e.name, bytes);
    }
    return r;
}

ReadBack readBundle(const std::string &path, LabLayout layout)
{
    return layout == LabLayout::newer ? readNewer(path) : readOlder(tvtest::readFile(path));
}

Bytes pattern(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t(seed + i * 7 + (i >> 8));
    return b;
}

// A bundle of the newer layout made with the test builder: its own writer,
// so that the changes meet bytes this code did not write.
std::string builtBundle(const TempDir &dir, const std::string &name = "b.lab")
{
    tvtest::BundleBuilder b;
    b.add("data\\one.tab", "first entry").add("two.bin", pattern(3000, 1)).add("empty.txt", Bytes{});
    b.add("x\\y\\three.bmp", pattern(70000, 9));
    Bytes bytes = b.bytes();
    tvtest::putLE32(bytes, 4, 0xCAFEF00D); // values no reader uses, kept by changes
    tvtest::putLE32(bytes, 12, 0x12345678);
    b.entry(1).spare = 0;
    return dir.write(name, bytes);
}

} // namespace

// ---- packing ------------------------------------------------------------------

class PackRoundTrip : public ::testing::TestWithParam<LabLayout> {};

TEST_P(PackRoundTrip, EveryFileComesBackWithItsNameAndBytes)
{
    const LabLayout layout = GetParam();
    TempDir dir;
    const fs::path src = dir.file("src");
    // Folders, code-page letters, empty files, a deep tree.
    writeFileMakingFolders(src / "readme.txt", tvtest::bytesOf("hello"));
    writeFileMakingFolders(src / "Données" / "café.tab", tvtest::bytesOf("caf\xE9"));
    writeFileMakingFolders(src / "empty.bin", {});
    writeFileMakingFolders(src / "a/b/c/d/e/f/g/h/deep.bin", pattern(100000, 3));
    writeFileMakingFolders(src / "sounds" / "€uro.wav", pattern(17, 5));
    const std::string out = dir.file("out.lab").string();

    const tv::PackScan scan = tv::PackFolder(src.string(), out, layout);
    EXPECT_EQ(scan.plan.entries.size(), 5u);

    const ReadBack r = readBundle(out, layout);
    std::map<std::string, Bytes> got;
    std::vector<std::string> order;
    for (const auto &[name, bytes] : r.entries) {
        got[name] = bytes;
        order.push_back(name);
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), [](const std::string &a, const std::string &b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return std::uint8_t(x) < std::uint8_t(y); });
    }));
    EXPECT_EQ(got.at("readme.txt"), tvtest::bytesOf("hello"));
    EXPECT_EQ(got.at("Donn\xE9"
                     "es\\caf\xE9.tab"),
              tvtest::bytesOf("caf\xE9"));
    EXPECT_EQ(got.at("empty.bin"), Bytes{});
    EXPECT_EQ(got.at("a\\b\\c\\d\\e\\f\\g\\h\\deep.bin"), pattern(100000, 3));
    EXPECT_EQ(got.at("sounds\\\x80uro.wav"), pattern(17, 5));
    // A new pack's header values.
    EXPECT_EQ(r.value4, tv::kLabVersion);
    if (layout == LabLayout::newer) {
        std::uint32_t nameTable = 0;
        for (const auto &e : r.entries)
            nameTable += std::uint32_t(e.first.size() + 1);
        EXPECT_EQ(r.value12, nameTable);
    }

    // Extracting the bundle gives the folder back.
    if (layout == LabLayout::newer) {
        tv::BundleFile file;
        file.open(out);
        std::vector<tv::BundleEntry> entries;
        tv::ReadEntries(file, tv::ReadLABHeader(file), entries);
        tv::ExtractAllEntries(file, entries, dir.file("back").string());
        tvtest::Tree a = tvtest::readTree(src), b = tvtest::readTree(dir.file("back"));
        EXPECT_EQ(a, b) << tvtest::describeTree(b);
    }
}

TEST_P(PackRoundTrip, TwoPacksOfOneFolderAreTheSameBytes)
{
    TempDir dir;
    // Created in opposite orders, so the folder lists them differently.
    for (int i = 0; i < 30; ++i)
        writeFileMakingFolders(dir.file("a") / ("f" + std::to_string(i) + ".bin"),
                               pattern(std::size_t(i * 100), std::uint8_t(i)));
    for (int i = 29; i >= 0; --i)
        writeFileMakingFolders(dir.file("b") / ("f" + std::to_string(i) + ".bin"),
                               pattern(std::size_t(i * 100), std::uint8_t(i)));
    tv::PackFolder(dir.file("a").string(), dir.file("a.lab").string(), GetParam());
    tv::PackFolder(dir.file("b").string(), dir.file("b.lab").string(), GetParam());
    EXPECT_EQ(tvtest::readFile(dir.file("a.lab")), tvtest::readFile(dir.file("b.lab")));
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, PackRoundTrip, ::testing::Values(LabLayout::newer, LabLayout::older));

TEST(PackFolder, LinksSpecialFilesAndTheOutputAreSkippedAndCounted)
{
    TempDir dir;
    const fs::path src = dir.file("src");
    writeFileMakingFolders(src / "real.txt", tvtest::bytesOf("x"));
    fs::create_symlink("real.txt", src / "link.txt");
    ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0600), 0);
    writeFileMakingFolders(src / "out.lab", tvtest::bytesOf("an older pack"));
    const tv::PackScan scan = tv::PackFolder(src.string(), (src / "out.lab").string(), LabLayout::newer);
    EXPECT_EQ(scan.plan.entries.size(), 1u);
    EXPECT_EQ(scan.skippedLinks, 1u);
    EXPECT_EQ(scan.skippedSpecial, 1u);
    EXPECT_EQ(scan.skippedOutput, 1u);
    EXPECT_EQ(readNewer((src / "out.lab").string()).entries.at(0).first, "real.txt");
}

TEST(PackFolder, RefusedNamesStopThePackBeforeAnythingIsWritten)
{
    struct Case {
        const char *file, *inMessage;
    } cases[] = {
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "cannot hold"}, // not in the code page
        {"bad\xFF.txt", "not UTF-8"}, // no UTF-8 at all
        {"back\\slash.txt", "folder separator"}, // read as a folder
        {"C:drive.txt", "would be extracted as"}, // the drive is dropped on extraction
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        writeFileMakingFolders(dir.file("src") / "good.txt", tvtest::bytesOf("g"));
        writeFileMakingFolders(dir.file("src") / c.file, tvtest::bytesOf("b"));
        const std::string out = dir.file("out.lab").string();
        try {
            tv::PackFolder(dir.file("src").string(), out, LabLayout::newer);
            ADD_FAILURE() << "packed";
        } catch (const tv::FormatError &e) {
            EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << e.what();
        }
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"src"});
    }
}

TEST(PackFolder, NamesThatDifferOnlyInLetterCaseAreRefused)
{
    TempDir dir;
    writeFileMakingFolders(dir.file("src") / "Music" / "a.wav", tvtest::bytesOf("1"));
    writeFileMakingFolders(dir.file("src") / "music" / "A.WAV", tvtest::bytesOf("2"));
    EXPECT_THROW(tv::PackFolder(dir.file("src").string(), dir.file("o.lab").string(), LabLayout::newer),
                 tv::FormatError);
    EXPECT_FALSE(fs::exists(dir.file("o.lab")));
}

TEST(LayOutBundle, FieldsBeyondTheirLimitsAreRefusedBeforeWriting)
{
    tv::BundlePlan big;
    big.entries.push_back({"huge.bin", tv::EntryBytes::fromBundle(0, std::uint64_t(1) << 31), 0});
    EXPECT_THROW(tv::layOutBundle(big), tv::FormatError);

    tv::BundlePlan late;
    late.entries.push_back({"a.bin", tv::EntryBytes::fromBundle(0, 0x7FFFFFF0), 0});
    late.entries.push_back({"b.bin", tv::EntryBytes::fromBundle(0, 0x10000), 0});
    EXPECT_THROW(tv::layOutBundle(late), tv::FormatError); // b would start past 2 GiB

    tv::BundlePlan fits;
    fits.entries.push_back({"a.bin", tv::EntryBytes::fromBundle(0, 0x7FFFFF00), 0});
    EXPECT_NO_THROW(tv::layOutBundle(fits));

    // 96 hex, stored exclusive-or 96 hex, would end the name early.
    tv::BundlePlan dash;
    dash.entries.push_back({"a\x96"
                            "b.txt",
                            tv::EntryBytes::inMemory({1}), 0});
    EXPECT_THROW(tv::layOutBundle(dash), tv::FormatError);
    dash.layout = LabLayout::older;
    EXPECT_NO_THROW(tv::layOutBundle(dash));

    tv::BundlePlan zero;
    zero.entries.push_back({std::string("a\0b", 3), tv::EntryBytes::inMemory({}), 0});
    EXPECT_THROW(tv::layOutBundle(zero), tv::FormatError);
}

// ---- changing entries -----------------------------------------------------------

TEST(EditBundle, ReplaceAddRemoveChangeOnlyWhatTheyName)
{
    TempDir dir;
    const std::string path = builtBundle(dir);
    const ReadBack before = readNewer(path);
    const Bytes original = tvtest::readFile(path);
    const std::string file = dir.write("new.bin", pattern(5000, 42));
    const tv::EditRequest inPlace{path, {}, {}, {}};

    tv::ReplaceEntry(inPlace, 1, "two.bin", tv::fileEntryBytes(file));
    ReadBack r = readNewer(path);
    ASSERT_EQ(r.entries.size(), 4u);
    EXPECT_EQ(r.value4, 0xCAFEF00Du);
    EXPECT_EQ(r.value12, 0x12345678u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.entries[i].first, before.entries[i].first);
        EXPECT_EQ(r.entries[i].second, i == 1 ? pattern(5000, 42) : before.entries[i].second);
    }

    tv::AddEntry(inPlace, "new\\added.txt", tv::EntryBytes::inMemory(tvtest::bytesOf("added")));
    r = readNewer(path);
    ASSERT_EQ(r.entries.size(), 5u);
    EXPECT_EQ(r.entries[4].first, "new\\added.txt");
    EXPECT_EQ(r.entries[4].second, tvtest::bytesOf("added"));

    tv::RemoveEntries(inPlace, {0, 2});
    r = readNewer(path);
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[0].first, "two.bin");
    EXPECT_EQ(r.entries[1].first, "x\\y\\three.bmp");
    EXPECT_EQ(r.entries[1].second, before.entries[3].second);
    EXPECT_EQ(r.entries[2].first, "new\\added.txt");

    // The first change kept the original; later ones left it alone.
    EXPECT_EQ(tvtest::readFile(path + ".bak"), original);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"b.lab", "b.lab.bak", "new.bin"}));
}

TEST(EditBundle, AnOlderLayoutBundleStaysOlder)
{
    TempDir dir;
    writeFileMakingFolders(dir.file("src") / "a.txt", tvtest::bytesOf("aaa"));
    writeFileMakingFolders(dir.file("src") / "b.txt", tvtest::bytesOf("bbbb"));
    const std::string path = dir.file("old.lab").string();
    tv::PackFolder(dir.file("src").string(), path, LabLayout::older);
    const std::string file = dir.write("c.bin", tvtest::bytesOf("cc"));

    tv::AddEntry({path, {}, {}, {}}, "c.txt", tv::fileEntryBytes(file));
    tv::ReplaceEntry({path, {}, {}, {}}, 0, "a.txt", tv::EntryBytes::inMemory(tvtest::bytesOf("A")));
    tv::RemoveEntries({path, {}, {}, {}}, {1});
    const ReadBack r = readOlder(tvtest::readFile(path));
    EXPECT_EQ(r.value4, tv::kLabVersion);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0], (std::pair<std::string, Bytes>{"a.txt", tvtest::bytesOf("A")}));
    EXPECT_EQ(r.entries[1], (std::pair<std::string, Bytes>{"c.txt", tvtest::bytesOf("cc")}));
}

TEST(EditBundle, OutputElsewhereLeavesTheBundleAndMakesNoBackup)
{
    TempDir dir;
    const std::string path = builtBundle(dir);
    const Bytes before = tvtest::readFile(path);
    const std::string out = dir.file("out.lab").string();
    const auto result = tv::RemoveEntries({path, out, {}, {}}, {3});
    EXPECT_TRUE(result.backupPath.empty());
    EXPECT_EQ(tvtest::readFile(path), before);
    EXPECT_EQ(readNewer(out).entries.size(), 3u);
    EXPECT_FALSE(fs::exists(path + ".bak"));
}

TEST(EditBundle, RefusalsChangeNothing)
{
    TempDir dir;
    const std::string path = builtBundle(dir);
    const Bytes before = tvtest::readFile(path);
    const tv::EditRequest inPlace{path, {}, {}, {}};

    // A name that is there already, in other letters.
    EXPECT_THROW(tv::AddEntry(inPlace, "DATA/ONE.TAB", tv::EntryBytes::inMemory({1})), tv::FormatError);
    // An entry that is no longer where the caller saw it.
    EXPECT_THROW(tv::ReplaceEntry(inPlace, 0, "other.tab", tv::EntryBytes::inMemory({1})), tv::FormatError);
    // The bundle as its own source.
    EXPECT_THROW(tv::ReplaceEntry(inPlace, 0, "data\\one.tab", tv::fileEntryBytes(path)), tv::FileError);
    // Changed on disk since it was opened.
    tv::FileStamp stamp = tv::fileStampOf(path);
    stamp.mtimeNsec += 1;
    tv::EditRequest stale = inPlace;
    stale.expected = stamp;
    EXPECT_THROW(tv::RemoveEntries(stale, {0}), tv::FileError);
    // Another change holds the bundle.
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        EXPECT_THROW(tv::RemoveEntries(inPlace, {0}), tv::FileError);
        ::close(fd);
    }
    EXPECT_EQ(tvtest::readFile(path), before);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"b.lab"});

    // The stamp as it is now is accepted.
    tv::EditRequest fresh = inPlace;
    fresh.expected = tv::fileStampOf(path);
    EXPECT_NO_THROW(tv::RemoveEntries(fresh, {0}));
}

TEST(EditBundle, ALinkedBundleIsChangedBehindItsLink)
{
    TempDir dir;
    const std::string path = builtBundle(dir);
    fs::create_symlink("b.lab", dir.file("link.lab"));
    tv::RemoveEntries({dir.file("link.lab").string(), {}, {}, {}}, {0});
    EXPECT_TRUE(fs::is_symlink(dir.file("link.lab")));
    EXPECT_EQ(readNewer(path).entries.size(), 3u);
    EXPECT_TRUE(fs::exists(path + ".bak"));
}

TEST(EditBundle, AReadOnlyFolderIsRefusedWithItsReason)
{
    TempDir dir;
    const fs::path ro = dir.file("ro");
    fs::create_directory(ro);
    const std::string path = builtBundle(dir, "ro/b.lab");
    const Bytes before = tvtest::readFile(path);
    bool mounted = false;
    if (::geteuid() == 0) {
        // Root writes into any folder its permissions forbid; a read-only
        // mount of it stops even root.
        mounted = ::mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                  ::mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        if (!mounted)
            GTEST_SKIP() << "no read-only mount possible here";
    } else {
        fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    }
    struct Restore {
        fs::path ro;
        bool mounted;
        ~Restore()
        {
            if (mounted)
                ::umount2(ro.c_str(), MNT_DETACH);
            fs::permissions(ro, fs::perms::owner_all);
        }
    } restore{ro, mounted};
    try {
        tv::RemoveEntries({path, {}, {}, {}}, {0});
        ADD_FAILURE() << "written";
    } catch (const tv::FileError &e) {
        EXPECT_NE(std::string(e.what()).find("b.lab"), std::string::npos) << e.what();
    }
    EXPECT_EQ(tvtest::readFile(path), before);
    EXPECT_EQ(filesIn(ro), std::vector<std::string>{"b.lab"});
}

// ---- the scratch files ---------------------------------------------------------

TEST(AtomicFile, FailureLeavesTheTargetAndNoScratchFile)
{
    TempDir dir;
    const std::string target = dir.write("t.bin", tvtest::bytesOf("old"));
    {
        tv::AtomicFile f(target);
        f.write(reinterpret_cast<const std::uint8_t *>("new"), 3);
        EXPECT_TRUE(tv::isAtomicTempName(fs::path(f.tempPath()).filename().string()));
    } // no commit
    EXPECT_EQ(tvtest::readFile(target), tvtest::bytesOf("old"));
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"t.bin"});

    ::chmod(target.c_str(), 0640);
    tv::AtomicFile g(target);
    g.write(reinterpret_cast<const std::uint8_t *>("new"), 3);
    g.commit();
    EXPECT_EQ(tvtest::readFile(target), tvtest::bytesOf("new"));
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the target keeps its permissions

    // A copy of a private file is as private as the file, not as a new file.
    const std::string secret = dir.write("secret.lab", tvtest::bytesOf("x"));
    ::chmod(secret.c_str(), 0600);
    const int fd = ::open(secret.c_str(), O_RDONLY);
    tv::AtomicFile copy(dir.file("secret.lab.bak").string());
    copy.keepPermissionsOf(fd);
    ::close(fd);
    copy.commit();
    ::stat(dir.file("secret.lab.bak").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicFile, StaleScratchFilesGoButLiveOnesStay)
{
    TempDir dir;
    const std::string stale = dir.write(".tovrin-x.lab.AbC123.tmp", tvtest::bytesOf("left by a kill"));
    const std::string live = dir.write(".tovrin-y.lab.ZZZ999.tmp", tvtest::bytesOf("being written"));
    const std::string other = dir.write(".tovrin-notes.txt", tvtest::bytesOf("someone's file"));
    const int fd = ::open(live.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0); // as its writer holds it

    tv::AtomicFile f(dir.file("x.lab").string());
    f.commit();
    ::close(fd);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
}

// A child replaces an entry of a bundle of a few MB in place and is killed
// at moments spread over the whole change; afterwards the bundle is always
// the old one or the new one, and the next change removes what kills left.
TEST(EditBundle, AKillAtAnyMomentLeavesTheOldOrTheNewBundle)
{
    TempDir dir;
    const fs::path src = dir.file("src");
    for (int i = 0; i < 16; ++i)
        writeFileMakingFolders(src / ("e" + std::to_string(i) + ".bin"),
                               pattern(std::size_t(120000 + i), std::uint8_t(i)));
    const std::string path = dir.file("b.lab").string();
    tv::PackFolder(src.string(), path, LabLayout::newer);
    const Bytes oldBytes = tvtest::readFile(path);
    const std::string file = dir.write("new.bin", pattern(200000, 77));

    const auto replaceInChild = [&]() {
        const pid_t pid = ::fork();
        if (pid == 0) {
            try {
                tv::ReplaceEntry({path, {}, {}, {}}, 5, "e13.bin", tv::fileEntryBytes(file));
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        return pid;
    };
    const auto waitFor = [](pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    };

    // One whole change, timed, gives the new bytes and the span to kill in.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(waitFor(replaceInChild()), 0);
    const auto span = std::chrono::steady_clock::now() - start;
    const Bytes newBytes = tvtest::readFile(path);
    ASSERT_NE(newBytes, oldBytes);

    int sawOld = 0, sawNew = 0;
    for (int k = 0; k < 24; ++k) {
        fs::remove(path + ".bak");
        tvtest::writeFile(path, oldBytes);
        const pid_t pid = replaceInChild();
        std::this_thread::sleep_for(span * k / 21);
        ::kill(pid, SIGKILL);
        waitFor(pid);
        const Bytes now = tvtest::readFile(path);
        ASSERT_TRUE(now == oldBytes || now == newBytes) << "kill " << k << " left " << now.size() << " bytes";
        (now == oldBytes ? sawOld : sawNew)++;
    }
    EXPECT_GT(sawOld, 0);

    // The next change in the folder takes away the scratch files of kills.
    tv::RemoveEntries({path, {}, {}, {}}, {0});
    for (const auto &name : filesIn(dir.path()))
        EXPECT_FALSE(tv::isAtomicTempName(name)) << name;
}

// On a full disk the change fails with the system's reason, the bundle stays
// as it was and nothing is left behind.
TEST(EditBundle, AFullDiskChangesNothing)
{
    TempDir dir;
    const fs::path mnt = dir.file("small");
    const testsupport::SmallFileSystem small(mnt);
    if (!small.whyNot().empty())
        GTEST_SKIP() << small.whyNot();

    tvtest::BundleBuilder b;
    b.add("a.bin", pattern(300000, 1)).add("b.bin", pattern(300000, 2));
    const std::string path = (mnt / "b.lab").string();
    tvtest::writeFile(path, b.bytes());
    const Bytes before = tvtest::readFile(path);
    const std::string file = dir.write("big.bin", pattern(500000, 3));

    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace);
        tv::EditRequest request{path, inPlace ? std::string() : (mnt / "out.lab").string(), {}, {}};
        try {
            tv::ReplaceEntry(request, 0, "a.bin", tv::fileEntryBytes(file));
            ADD_FAILURE() << "written";
        } catch (const tv::FileError &e) {
            EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
        }
        EXPECT_EQ(tvtest::readFile(path), before);
        EXPECT_EQ(filesIn(mnt), std::vector<std::string>{"b.lab"});
    }
}
