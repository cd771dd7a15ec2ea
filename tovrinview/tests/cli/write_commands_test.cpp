// `tovrin pack`, `replace`, `add` and `remove` as a script calls them: the
// bundles they write read back with `tovrin` itself, and their refusals.
#include "BundleBuilder.h"
#include "Process.h"
#include "TovrinProcess.h"
#include "Tree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

using tvtest::BundleBuilder;
using tvtest::bytesOf;
using tvtest::expectOneLineFailure;
using tvtest::filesIn;
using tvtest::lines;
using tvtest::ProcessResult;
using tvtest::TempDir;
using tvtest::tovrin;
using tvtest::writeFileMakingFolders;

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// name -> bytes of every entry, through `tovrin list --json` and `cat`.
std::vector<std::pair<std::string, Bytes>> entriesOf(const std::string &bundle)
{
    // EXPECT rather than ASSERT, because GoogleTest's fatal checks return without a value and so
    // cannot stand in a function that returns the entries.
    const ProcessResult list = tovrin({"list", bundle, "--json"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    std::vector<std::pair<std::string, Bytes>> out;
    for (const auto &e : nlohmann::json::parse(list.out)) {
        // The name goes back to `cat` exactly as `list` printed it, so this also checks that a
        // listed name finds its entry again. An entry of size 0 yields empty bytes whatever `cat`
        // prints.
        const std::string name = e["name"];
        const ProcessResult cat = tovrin({"cat", bundle, name});
        out.emplace_back(name, e["size"] == 0 ? Bytes{} : bytesOf(cat.out));
    }
    return out;
}

// The tests check entries by position, so the order here matters: a name with a folder, a name
// with the single byte E9 that `list` shows as "Café.txt", and 100000 bytes of value 3.
std::string bundleWithThree(const TempDir &dir)
{
    BundleBuilder b;
    b.add("data\\one.tab", "one").add("Caf\xE9.txt", "two").add("three.bin", Bytes(100000, 3));
    return dir.write("b.lab", b.bytes());
}

} // namespace

// Both layouts are packed from the same kind of tree and checked by exit code and messages. The
// "new" bundle is also extracted and the result compared with the source folder.
TEST(TovrinPack, BothLayoutsRoundTripThroughExtract)
{
    for (const std::string layout : {"new", "old"}) {
        SCOPED_TRACE(layout);
        TempDir dir;
        const fs::path src = dir.file("src");
        writeFileMakingFolders(src / "a.txt", bytesOf("a"));
        writeFileMakingFolders(src / "Menü" / "b.tab", bytesOf("bb"));
        // An empty file three folders down still counts as an entry: 1 + 2 + 0 bytes in three
        // files give the "3 entries (3 bytes)" expected below, with the link outside both numbers.
        writeFileMakingFolders(src / "x/y/z/empty.bin", {});
        fs::create_symlink("a.txt", src / "link.txt");
        const std::string out = dir.file("out.lab").string();
        const ProcessResult r = tovrin({"pack", src.string(), out, "--layout", layout});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "Packed 3 entries (3 bytes) into \"" + out + "\".\nSkipped 1 symbolic link.\n");
        EXPECT_EQ(r.err, "");
        if (layout == "new") {
            const ProcessResult x = tovrin({"extract", out, "-q", "-o", dir.file("back").string()});
            ASSERT_EQ(x.exitCode, 0) << x.err;
            // Pack left the link out, so it has to go from the source too before the two trees can
            // be equal.
            fs::remove(src / "link.txt");
            EXPECT_EQ(tvtest::readTree(src), tvtest::readTree(dir.file("back")));
        }
    }
}

TEST(TovrinPack, RefusalsAreOneLineAndWriteNothing)
{
    // The last name is split into two literals because a hex escape takes every hex digit that
    // follows: unsplit, \x93 would swallow the "da" of "dash". The "DUP.txt" and "a\b.txt" cases
    // need a file system that tells letter case apart and allows a backslash in names.
    struct Case {
        std::string file, text;
    } cases[] = {
        {"\xE2\x98\x83.txt", "cannot hold"}, // a snowman: not in the code page
        {"a\\b.txt", "folder separator"},
        {"DUP.txt", "differ only in letter case"}, // beside dup.txt
        {"en\xE2\x80\x93"
         "dash.txt",
         "newer layout"}, // 96 hex: would end the stored name
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        writeFileMakingFolders(dir.file("src") / "dup.txt", bytesOf("1"));
        writeFileMakingFolders(dir.file("src") / c.file, bytesOf("2"));
        const ProcessResult r = tovrin({"pack", dir.file("src").string(), dir.file("o.lab").string()});
        expectOneLineFailure(r, 1, c.text);
        EXPECT_FALSE(fs::exists(dir.file("o.lab")));
        // The source folder must be the sole thing left, so a stray temporary file fails the test
        // as well.
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"src"});
    }
    TempDir dir;
    expectOneLineFailure(tovrin({"pack", dir.file("none").string(), dir.file("o.lab").string()}), 1, "none");
    // Exit code 2 stands for a command line that is itself wrong, here an unknown layout name; 1
    // stands for a well-formed request that is refused.
    expectOneLineFailure(tovrin({"pack", dir.path().string(), "o.lab", "--layout", "older"}), 2, "layout");
}

// The steps build on one another and must keep their order: three entries after the replace, four
// after the add, two after the remove.
TEST(TovrinChange, ReplaceAddRemoveInPlaceKeepTheOriginalOnce)
{
    TempDir dir;
    const std::string bundle = bundleWithThree(dir);
    const Bytes original = tvtest::readFile(bundle);
    const std::string file = dir.write("new.tab", bytesOf("ONE, NEW"));

    // Capitals and a forward slash still find the entry stored as data\one.tab, and the stored
    // spelling survives the replace.
    ProcessResult r = tovrin({"replace", bundle, "DATA/ONE.TAB", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("The original is kept as \"" + fs::canonical(bundle).string() + ".bak\"."), std::string::npos)
        << r.out;
    auto entries = entriesOf(bundle);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (std::pair<std::string, Bytes>{"data\\one.tab", bytesOf("ONE, NEW")}));
    EXPECT_EQ(entries[1], (std::pair<std::string, Bytes>{"Café.txt", bytesOf("two")}));
    EXPECT_EQ(entries[2].second, Bytes(100000, 3));

    r = tovrin({"add", bundle, "sub/Neü.txt", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find(".bak"), std::string::npos) << r.out; // kept by the first change only
    entries = entriesOf(bundle);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[3].first, "sub\\Neü.txt");

    // The star crosses folder separators: "*.txt" takes both Café.txt and sub\Neü.txt, which makes
    // the 2 in the message.
    r = tovrin({"remove", bundle, "*.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Removed 2 entries from", 0), 0u) << r.out;
    entries = entriesOf(bundle);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "data\\one.tab");
    EXPECT_EQ(entries[1].first, "three.bin");

    // Had the add or the remove written the backup again, it would hold an already changed bundle
    // instead of these first bytes.
    EXPECT_EQ(tvtest::readFile(bundle + ".bak"), original);
}

TEST(TovrinChange, OutputElsewhereLeavesTheBundleAlone)
{
    TempDir dir;
    const std::string bundle = bundleWithThree(dir);
    const Bytes original = tvtest::readFile(bundle);
    const std::string out = dir.file("out.lab").string();
    const ProcessResult r = tovrin({"remove", bundle, "three.bin", "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(tvtest::readFile(bundle), original);
    EXPECT_EQ(entriesOf(out).size(), 2u);
    // No b.lab.bak is expected: with -o the bundle is not overwritten, so there is nothing to
    // keep.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"b.lab", "out.lab"}));
}

TEST(TovrinChange, RefusalsChangeNothing)
{
    TempDir dir;
    const std::string bundle = bundleWithThree(dir);
    const Bytes original = tvtest::readFile(bundle);
    const std::string file = dir.write("f.bin", bytesOf("f"));
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string text;
    } cases[] = {
        {{"replace", bundle, "missing.tab", file}, 1, "no entry named \"missing.tab\""},
        {{"add", bundle, "DATA\\ONE.TAB", file}, 1, "already"},
        {{"add", bundle, "..\\up.txt", file}, 1, "would not be extracted"},
        {{"add", bundle, "snow\xE2\x98\x83.txt", file}, 1, "cannot hold"},
        {{"replace", bundle, "three.bin", bundle}, 1, "is the bundle itself"},
        {{"replace", bundle, "three.bin", dir.file("absent").string()}, 1, "absent"},
        {{"remove", bundle, "*.tab", "nothing*"}, 1, "no entry matches \"nothing*\""},
        {{"remove", bundle}, 2, "PATTERN"},
        {{"replace", bundle, "three.bin"}, 2, "FILE"},
    };
    // The cases share one bundle, which works because none may change it. In the "*.tab" case the
    // first pattern does match an entry, yet the unmatched second one must stop the whole removal.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        expectOneLineFailure(tovrin(c.args), c.exit, c.text);
        EXPECT_EQ(tvtest::readFile(bundle), original);
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"b.lab", "f.bin"}));
    }
}

TEST(TovrinChange, HelpNamesTheBackup)
{
    for (const char *command : {"replace", "add", "remove"}) {
        const ProcessResult r = tovrin({command, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find("BUNDLE.bak"), std::string::npos) << r.out;
    }
}
