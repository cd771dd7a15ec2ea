// The `tovrin` program as a script calls it: arguments in; standard output,
// standard error, exit code and files out.
#include "BMPTools.h"
#include "BitmapDecoder.h"
#include "BmpBuilder.h"
#include "BundleBuilder.h"
#include "OlderBundleBuilder.h"
#include "Pillow.h"
#include "Process.h"
#include "TovrinProcess.h"
#include "Tree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using tvtest::BundleBuilder;
using tvtest::bytesOf;
using tvtest::expectOneLineFailure;
using tvtest::lines;
using tvtest::ProcessResult;
using tvtest::TempDir;
using tvtest::tovrin;
using tvtest::Tree;

namespace fs = std::filesystem;

namespace {

// Fills n bytes with a sequence that depends on position and seed. The i * 29 part alone would
// repeat after 256 bytes, so i / 253 shifts it slowly. With seed 4, byte 0 is 52 and byte 256 is
// 53: 7424 adds nothing modulo 256, and 256 / 253 adds 1. Neighbouring 64 KiB blocks differ too,
// so a copy that drops, repeats or swaps a block does not compare equal. The same arguments give
// the same bytes, which lets a test build the expected data a second time.
std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint8_t((i * 29 + seed * 13 + i / 253) & 0xFF);
    return v;
}

// A 3 x 2 bitmap of 24 bits a pixel.
std::vector<std::uint8_t> bitmap()
{
    // Tests call this again for the expected size and bytes of LOGO.BMP, so two calls have to give
    // identical results.
    bmptest::Bmp b;
    b.indices = bmptest::picture(8);
    return bmptest::build(b);
}

// Copies by iterator range, so zero bytes inside the data stay in the string and the whole of a
// program's output can be compared with it.
std::string str(const std::vector<std::uint8_t> &b) { return {b.begin(), b.end()}; }

// The bundle most tests use: names of several kinds, sizes of several kinds.
BundleBuilder testBundle()
{
    // The list and cat tests repeat the order, sizes and names used here: 17 bytes for
    // credits.tab, 4 each for the two short texts, 0 for empty.tab and 3 * 65535 + 11 = 196616 for
    // big.bin. A change here has to be made there as well. Names are given as raw code-page bytes,
    // 0xE9 for é and 0x80 for the euro sign, while the program takes and prints them as UTF-8.
    BundleBuilder b;
    b.add("LOGO.BMP", bitmap())
        .add("data\\credits.tab", "credits\tCredits\r\n")
        .add("caf\xE9\\\x80uro.txt", "euro")
        .add("bell\x07.lua", "ding")
        .add("empty.tab")
        .add("big.bin", pattern(3 * 65535 + 11, 4));
    return b;
}

} // namespace

// ---- command line -------------------------------------------------------------

TEST(TovrinUsage, WrongCallsExitTwoWithOneLine)
{
    // `text` has to appear somewhere in the single error line; the rest of the wording is left
    // open.
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    // The test creates no a.lab, and exit code 2 is expected all the same. The arguments therefore
    // have to be checked before the bundle is opened, because a bundle that cannot be opened ends
    // with exit code 1.
    const Case cases[] = {
        {{}, "A command is required"},
        {{"frobnicate"}, "frobnicate"},
        {{"--bogus"}, "--bogus"},
        {{"list"}, "BUNDLE"},
        {{"list", "a.lab", "b.lab"}, "b.lab"},
        {{"cat", "a.lab"}, "ENTRY"},
        {{"extract", "a.lab", "--output"}, "--output"},
        {{"convert", "a.lab", "only-entry"}, "needs BUNDLE ENTRY OUT"},
        {{"convert", "a.lab", "x", "y", "z"}, "needs BUNDLE ENTRY OUT"},
        {{"convert", "a.lab", "x.bmp", "y.png", "--format", "png"}, "--format goes with --all"},
        {{"convert", "a.lab", "--all", "d", "--format", "gif"}, "gif"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // The ASSERT in the helper leaves only the helper, so one bad case does not keep the later
        // ones from running.
        expectOneLineFailure(tovrin(c.args), 2, c.text);
    }
}

// Help and version text are a successful result: they go to standard output with exit code 0, and
// standard error stays empty. Each case looks for one telling word and leaves the layout of the
// text free.
TEST(TovrinUsage, HelpAndVersion)
{
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    const Case cases[] = {
        {{"--help"}, "extract"},          {{"--version"}, "tovrin "},
        {{"list", "--help"}, "--json"},   {{"extract", "--help"}, "--output"},
        {{"convert", "--help"}, "--all"}, {{"cat", "--help"}, "ENTRY"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProcessResult r = tovrin(c.args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// ---- bundles that cannot be read ----------------------------------------------------

// Every command refuses a bundle it cannot read with the reader's words,
// exit code 1, and writes nothing anywhere.
TEST(TovrinOpen, UnreadableBundlesFailEveryCommand)
{
    const std::string notBundle = "This is not a LAB bundle. ";
    const std::string readme = "See the readme.txt for more information about this.";
    struct Case {
        const char *what;
        std::function<std::vector<std::uint8_t>()> bytes; // nothing: no file at all
        std::string text;
    };
    // Each case pairs the content of the bundle with words the error line must hold. A null
    // function stands for a bundle that does not exist, so the test has to check `bytes` before it
    // calls it.
    const Case cases[] = {
        {"no such file", nullptr, "No such file or directory"},
        {"shorter than the header", [] { return bytesOf("LABN\1\0\0"); }, "Read beyond end of file"},
        {"some other file", [] { return bytesOf("GIF89a and then some more bytes"); }, notBundle + readme},
        {"a Bink file", [] { return bytesOf("BIKi and then some more bytes"); },
         notBundle + "This is a Bink animation file used for cutscenes. You'll need the Bink tools to play it. " +
             readme},
        {"an MP3 file",
         [] {
             return std::vector<std::uint8_t>{0xFF, 0xFB, 0x90, 0x00, 1,  2,  3,  4,  5,  6, 7,
                                              8,    9,    10,   11,   12, 13, 14, 15, 16, 17};
         },
         notBundle + "This an MP3 file used for music. You need an external MP3 player to play it. " + readme},
        {"a table longer than the file",
         [] {
             BundleBuilder b;
             b.add("a.bmp", "x").entryCount(1000);
             auto bytes = b.bytes();
             // 20 bytes ahead of the records and one record of 16 bytes make 36, the file length
             // the message quotes. The count still claims 1000 records, so neither layout fits and
             // the message has to explain both attempts.
             bytes.resize(20 + 16); // the file ends after the first record
             return bytes;
         },
         "This bundle is damaged, or its layout is not one this viewer knows. Read as the newer layout, the name "
         "table would start at byte 36, so the name of entry 1 would lie at byte 36, past the end of the file "
         "(36 bytes). Read as the older layout, its entry table of 1000 records would end at byte 16016"},
        {"a name without its end",
         [] {
             BundleBuilder b;
             b.add("a.txt", "x");
             b.last().terminateName = false;
             auto bytes = b.bytes();
             // The name a.txt is 5 bytes long and starts at byte 36, so the file is cut to 41
             // bytes. Not even the data byte is left behind the name.
             bytes.resize(b.nameTablePos() + 5); // the name runs into the end of the file
             return bytes;
         },
         "the name of entry 1 at byte 36 has no ending zero byte before the end of the file."},
    };
    // The bundle path is put in after the first word, and a leading @ marks a path to be placed in
    // the work folder. `extract` without -o is here as well because it picks its own target, which
    // must not be created either when the bundle is unreadable.
    const std::vector<std::vector<std::string>> commands = {
        {"list"},
        {"list", "--json"},
        {"extract", "-o", "@out"},
        {"extract"},
        {"cat", "a.txt"},
        {"convert", "a.bmp", "@out.bmp"},
        {"convert", "--all", "@out"},
    };
    for (const Case &c : cases) {
        for (const auto &command : commands) {
            SCOPED_TRACE(std::string(c.what) + ": " + testing::PrintToString(command));
            // Each pair of bundle and command gets a fresh folder, so a file left by one run
            // cannot be blamed on another.
            TempDir dir;
            fs::create_directory(dir.file("work"));
            const std::string bundle = (dir.path() / "work" / "BUNDLE.LAB").string();
            if (c.bytes)
                tvtest::writeFile(bundle, c.bytes());
            // Turns {"extract", "-o", "@out"} into extract, the bundle path, -o and the path of
            // out inside the work folder.
            std::vector<std::string> args{command[0], bundle};
            for (std::size_t i = 1; i < command.size(); ++i)
                args.push_back(command[i][0] == '@' ? (dir.path() / "work" / command[i].substr(1)).string()
                                                    : command[i]);
            // The program runs inside the work folder, so a file it writes to a relative path or
            // to its default target is caught by the tree check below.
            const ProcessResult r = tovrin(args, {dir.file("work"), false});
            expectOneLineFailure(r, 1, c.text);
            EXPECT_NE(r.err.find("BUNDLE.LAB"), std::string::npos) << "names the file: " << r.err;
            // Nothing but the bundle itself is in the folder.
            const Tree left = tvtest::readTree(dir.file("work"));
            EXPECT_EQ(left.size(), c.bytes ? 1u : 0u) << tvtest::describeTree(left);
        }
    }
}

// ---- list -----------------------------------------------------------------------------

TEST(TovrinList, OneLinePerEntryInBundleOrder)
{
    TempDir dir;
    BundleBuilder b = testBundle();
    // last() is the entry added just before, so both changes hit neg.bin. Negative numbers in the
    // table are listed as they are: the size as signed decimal, -2, and the offset as its 32-bit
    // pattern, where -16 reads 0xFFFFFFF0.
    b.add("neg.bin", "xx").last().size = -2;
    b.last().offset = -16;
    const std::string bundle = dir.write("t.lab", b.bytes());
    // The expected offsets count from here, so this is read only after the last entry has been
    // added.
    const std::size_t at = b.dataPos();
    // Eight upper-case digits with leading zeros, as the listing prints offsets: 100 becomes
    // 0x00000064.
    auto hex = [](std::size_t v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08zX", v);
        return std::string(buf);
    };
    const std::vector<std::uint8_t> bmp = bitmap();
    // Data lies in the order of adding with no gaps, so each offset is the one before plus that
    // entry's size. The empty entry takes no room, which is why big.bin is expected at the same
    // offset as empty.tab.
    const std::size_t credits = at + bmp.size(), euro = credits + 17, bell = euro + 4, empty = bell + 4;
    // The columns are name, offset, size and type, parted by tabs. The type follows the extension
    // whatever its case, and an extension without a known type shows as a question mark.
    const std::vector<std::string> expected = {
        "LOGO.BMP\t" + hex(at) + "\t" + std::to_string(bmp.size()) + "\tBitmap image",
        "data\\credits.tab\t" + hex(credits) + "\t17\tText table",
        "caf\xC3\xA9\\\xE2\x82\xACuro.txt\t" + hex(euro) + "\t4\tText file",
        // A control byte shows as its control picture: the line stays one line.
        "bell\xE2\x90\x87.lua\t" + hex(bell) + "\t4\tLua script",
        "empty.tab\t" + hex(empty) + "\t0\tText table",
        "big.bin\t" + hex(empty) + "\t196616\t?",
        "neg.bin\t0xFFFFFFF0\t-2\t?",
    };
    const ProcessResult r = tovrin({"list", bundle});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines(r.out), expected);
}

// `name` is the readable UTF-8 form, while `name_hex` holds the bytes as the bundle stores them.
// For the name with the euro sign, the hex keeps e9 and 80 where the readable name has two and
// three bytes of UTF-8.
TEST(TovrinList, JsonArrayWithRawNameBytes)
{
    TempDir dir;
    BundleBuilder b = testBundle();
    const std::string bundle = dir.write("t.lab", b.bytes());
    const ProcessResult r = tovrin({"list", bundle, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const nlohmann::json list = nlohmann::json::parse(r.out);
    ASSERT_TRUE(list.is_array());
    // Has to stop the test on a mismatch, because the loop below uses the index into the list for
    // `want` too.
    ASSERT_EQ(list.size(), 6u);

    struct Want {
        std::string name, hex, type;
        std::int64_t size;
    };
    const Want want[] = {
        {"LOGO.BMP", "4c4f474f2e424d50", "Bitmap image", std::int64_t(bitmap().size())},
        {"data\\credits.tab", "646174615c637265646974732e746162", "Text table", 17},
        {"caf\xC3\xA9\\\xE2\x82\xACuro.txt", "636166e95c8075726f2e747874", "Text file", 4},
        {"bell\x07.lua", "62656c6c072e6c7561", "Lua script", 4}, // JSON carries the control byte itself
        {"empty.tab", "656d7074792e746162", "Text table", 0},
        {"big.bin", "6269672e62696e", "?", 196616},
    };
    // Running sum of the sizes: each entry must start where the one before it ends. It is raised
    // at the end of the loop, after the entry has been compared.
    std::int64_t offset = std::int64_t(b.dataPos());
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        const auto &e = list[i];
        EXPECT_EQ(e.at("index").get<std::size_t>(), i);
        EXPECT_EQ(e.at("name").get<std::string>(), want[i].name);
        EXPECT_EQ(e.at("name_hex").get<std::string>(), want[i].hex);
        EXPECT_EQ(e.at("type").get<std::string>(), want[i].type);
        EXPECT_EQ(e.at("size").get<std::int64_t>(), want[i].size);
        EXPECT_EQ(e.at("offset").get<std::int64_t>(), offset);
        EXPECT_EQ(e.at("layout").get<std::string>(), "newer");
        offset += want[i].size;
    }
}

// Every command reads the older layout as it reads the newer one.
TEST(TovrinList, OlderLayout)
{
    TempDir dir;
    // The data is 3, 4 and 0 bytes long, so the offsets below are at, at + 3 and at + 7.
    tvtest::OlderBundleBuilder b;
    b.add("bbtomb.set", "set").add("gl\\caf\xE9.txt", "text").add("empty.bm", "");
    const std::string bundle = dir.write("old.lab", b.bytes());
    const std::size_t at = b.dataPos();
    auto hex = [](std::size_t v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08zX", v);
        return std::string(buf);
    };

    const ProcessResult text = tovrin({"list", bundle});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(lines(text.out), (std::vector<std::string>{
                                   "bbtomb.set\t" + hex(at) + "\t3\tSet description",
                                   "gl\\caf\xC3\xA9.txt\t" + hex(at + 3) + "\t4\tText file",
                                   "empty.bm\t" + hex(at + 7) + "\t0\tBackground bitmap",
                               }));

    // The option stands before the bundle here and behind it in the test for the newer layout;
    // both orders have to work.
    const ProcessResult json = tovrin({"list", "--json", bundle});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const nlohmann::json list = nlohmann::json::parse(json.out);
    ASSERT_EQ(list.size(), 3u);
    for (const auto &e : list)
        EXPECT_EQ(e.at("layout").get<std::string>(), "older");
    EXPECT_EQ(list[1].at("name_hex").get<std::string>(), "676c5c636166e92e747874");

    // The entry is stored with a backslash and a lower-case é. Asking with a slash and a capital É
    // shows that matching ignores case beyond ASCII as well.
    const ProcessResult cat = tovrin({"cat", bundle, "GL/CAF\xC3\x89.TXT"});
    EXPECT_EQ(cat.exitCode, 0) << cat.err;
    EXPECT_EQ(cat.out, "text");

    const ProcessResult extract = tovrin({"extract", bundle, "-o", dir.file("out").string(), "--quiet"});
    EXPECT_EQ(extract.exitCode, 0) << extract.err;
    // A folder is in the tree with no value, an empty file with an empty vector, so the two cannot
    // be mistaken for each other.
    EXPECT_EQ(tvtest::readTree(dir.file("out")), (Tree{{"bbtomb.set", bytesOf("set")},
                                                       {"gl", std::nullopt},
                                                       {"gl/caf\xC3\xA9.txt", bytesOf("text")},
                                                       {"empty.bm", std::vector<std::uint8_t>{}}}));
}

// A bundle without entries is valid, not damaged. Text output is then empty, but JSON output must
// still be an array, so that a script can parse it without a special case.
TEST(TovrinList, EmptyBundle)
{
    TempDir dir;
    BundleBuilder b;
    const std::string bundle = dir.write("e.lab", b.bytes());
    const ProcessResult text = tovrin({"list", bundle});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out, "");
    const ProcessResult json = tovrin({"list", "--json", bundle});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(nlohmann::json::parse(json.out), nlohmann::json::array());
}

// Like the viewer's list, a table that breaks part-way shows the entries
// before the break; the error and the exit code say the rest is missing.
TEST(TovrinList, BrokenTableListsTheEntriesBeforeIt)
{
    TempDir dir;
    BundleBuilder b;
    b.add("first.txt", "1").add("second.txt", "2").add("third.txt", "3");
    // entry() counts from 0 and the message from 1, so this breaks what the error calls entry 2.
    // third.txt is intact but comes after the break, so it must not be listed.
    b.entry(1).nameOffset = -1000000; // before the start of the file
    const std::string bundle = dir.write("t.lab", b.bytes());

    const ProcessResult text = tovrin({"list", bundle});
    EXPECT_EQ(text.exitCode, 1);
    // Has to stop the test on a mismatch, since the next line reads the first element.
    ASSERT_EQ(lines(text.out).size(), 1u) << text.out;
    EXPECT_EQ(lines(text.out)[0].rfind("first.txt\t", 0), 0u);
    const std::string namesAt = std::to_string(b.nameTablePos());
    EXPECT_EQ(lines(text.err),
              std::vector<std::string>{"tovrin: " + bundle +
                                       ": This bundle is damaged, or its layout is not one this viewer knows. Read as "
                                       "the newer layout, the name table would start at byte " +
                                       namesAt + ", so the name of entry 2 would lie at byte " +
                                       std::to_string(std::int64_t(b.nameTablePos()) - 1000000) +
                                       ", before the start of the file. Read as the older layout, the name of entry 1 "
                                       "would lie at offset " +
                                       std::to_string(b.nameTablePos() + 0x13D0F) +
                                       " of the name table, outside its 0 bytes."});

    // The JSON array stays open: no reader takes it for a whole listing.
    const ProcessResult json = tovrin({"list", "--json", bundle});
    // The entry before the break has been printed already, so the output holds first.txt and yet
    // must not parse as JSON.
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_NE(json.out.find("\"first.txt\""), std::string::npos);
    EXPECT_FALSE(nlohmann::json::accept(json.out));
}

// ---- extract ----------------------------------------------------------------------------

// A tree of files packed into a bundle and extracted again comes back
// byte for byte, with nothing beside it.
TEST(TovrinExtract, RoundTripByteForByte)
{
    struct File {
        std::string bundleName; // with backslashes, code-page bytes
        std::string diskPath; // below the target, UTF-8
        std::vector<std::uint8_t> bytes;
    };
    // The sizes 65535, 65536 and 1,000,003 lie on, one past and far past 65535, and an empty file
    // and a run of zeros are there too. Each entry has both of its spellings, because backslashes
    // become folders and code-page bytes become UTF-8 on disk.
    const std::vector<File> files = {
        {"readme.txt", "readme.txt", bytesOf("hello\n")},
        {"empty.dat", "empty.dat", {}},
        {"art\\rooms\\exact.bin", "art/rooms/exact.bin", pattern(65535, 1)},
        {"art\\rooms\\one-more.bin", "art/rooms/one-more.bin", pattern(65536, 2)},
        {"art\\big.bin", "art/big.bin", pattern(1'000'003, 3)},
        {"zeros.bin", "zeros.bin", std::vector<std::uint8_t>(70000, 0)},
        {"m\xFAsica\\\xE9t\xE9.aif", "m\xC3\xBAsica/\xC3\xA9t\xC3\xA9.aif", pattern(100, 5)},
    };
    BundleBuilder b;
    for (const File &f : files)
        b.add(f.bundleName, f.bytes);
    TempDir dir;
    const std::string bundle = dir.write("DATA000.LAB", b.bytes());

    const ProcessResult r = tovrin({"extract", bundle, "-o", dir.file("out").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::uint64_t total = 0;
    Tree expected;
    for (const File &f : files) {
        expected[f.diskPath] = f.bytes;
        total += f.bytes.size();
        // Adds every folder above the file: art/rooms/exact.bin gives art/rooms, then art, and the
        // parent of art is empty, which ends the loop. This needs relative paths, since the parent
        // of a root folder is the root itself.
        for (fs::path p = fs::path(f.diskPath).parent_path(); !p.empty(); p = p.parent_path())
            expected[p.generic_string()] = std::nullopt;
    }
    const Tree got = tvtest::readTree(dir.file("out"));
    EXPECT_EQ(got, expected) << tvtest::describeTree(got);
    // The sizes add up to 1201180 bytes. The count of 7 is written out, so it has to follow the
    // list of files above.
    EXPECT_EQ(r.out,
              "Extracted 7 entries (" + std::to_string(total) + " bytes) to \"" + dir.file("out").string() + "\".\n");
}

// Without -o the entries land in a folder named after the bundle, in the
// current folder; nothing else is written.
TEST(TovrinExtract, DefaultFolderIsNamedAfterTheBundle)
{
    TempDir dir;
    BundleBuilder b;
    b.add("sub\\a.txt", "a");
    fs::create_directory(dir.file("here"));
    // The bundle lies outside the folder the program runs in, which shows that the target goes to
    // the current folder and not beside the bundle. The name is cut at its first dot:
    // DATA001.tar.LAB gives DATA001, not DATA001.tar.
    const std::string bundle = dir.write("DATA001.tar.LAB", b.bytes());
    const ProcessResult r = tovrin({"extract", bundle}, {dir.file("here"), false});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Tree expected = {
        {"DATA001", std::nullopt}, {"DATA001/sub", std::nullopt}, {"DATA001/sub/a.txt", bytesOf("a")}};
    EXPECT_EQ(tvtest::readTree(dir.file("here")), expected);
}

TEST(TovrinExtract, PatternsChooseTheEntries)
{
    BundleBuilder b;
    b.add("ROOM.BMP", "r")
        .add("art\\Sky.TGA", "s")
        .add("art\\sub\\sea.tga", "e")
        .add("fonts\\big.laf", "f")
        .add("fonts\\small.laf", "g");
    struct Case {
        std::vector<std::string> patterns;
        std::vector<std::string> files; // written, below the target
        std::vector<std::string> unmatched;
    };
    const Case cases[] = {
        {{"*.tga"}, {"art/Sky.TGA", "art/sub/sea.tga"}, {}},
        {{"art/*"}, {"art/Sky.TGA", "art/sub/sea.tga"}, {}},
        {{"ART\\S*"}, {"art/Sky.TGA", "art/sub/sea.tga"}, {}},
        {{"room.bmp", "fonts/b*"}, {"ROOM.BMP", "fonts/big.laf"}, {}},
        {{"fonts/?????.laf"}, {"fonts/small.laf"}, {}},
        {{"*.wav", "*.bmp"}, {"ROOM.BMP"}, {"*.wav"}},
        {{"nothing", "nada"}, {}, {"nothing", "nada"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.patterns));
        TempDir dir;
        const std::string bundle = dir.write("x.lab", b.bytes());
        std::vector<std::string> args{"extract", bundle, "-o", dir.file("out").string()};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        const ProcessResult r = tovrin(args);
        EXPECT_EQ(r.exitCode, c.unmatched.empty() ? 0 : 1);
        std::vector<std::string> errLines = lines(r.err);
        // Guards the indexing below: there must be exactly one error line per unmatched pattern,
        // in the order the patterns were given.
        ASSERT_EQ(errLines.size(), c.unmatched.size()) << r.err;
        for (std::size_t i = 0; i < c.unmatched.size(); ++i)
            EXPECT_NE(errLines[i].find("no entry matches \"" + c.unmatched[i] + "\""), std::string::npos)
                << errLines[i];
        // Folders have no bytes in the tree and are left out, so only written files are compared.
        std::vector<std::string> got;
        for (const auto &[path, bytes] : tvtest::readTree(dir.file("out")))
            if (bytes)
                got.push_back(path);
        std::vector<std::string> want = c.files;
        // Sorted to match the order in which the tree gives its paths. Upper case sorts first, so
        // ROOM.BMP comes before fonts/big.laf.
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

// Unsafe names and negative sizes are skipped with the window's reasons:
// one line each as it happens, the counts in the summary.
TEST(TovrinExtract, SkippedEntriesAreReported)
{
    TempDir dir;
    BundleBuilder b;
    // Two entries share one reason, so the summary has to count them together as 2 entries while
    // standard error still names each on its own line. Only ok.txt may be written.
    b.add("..\\evil.txt", "evil").add("ok.txt", "ok").add("dir\\", "no file").add("bad.bin", "xx");
    b.last().size = -1;
    const std::string bundle = dir.write("x.lab", b.bytes());
    // The target is one level down, in in/out, so that ..\evil.txt would land in `in`, where the
    // tree check sees it.
    fs::create_directory(dir.file("in"));
    const ProcessResult r = tovrin({"extract", bundle, "-o", dir.file("in/out").string()});
    // Skipped entries do not make the run a failure, unlike a pattern that matches nothing or an
    // entry that cannot be written.
    EXPECT_EQ(r.exitCode, 0);
    const std::vector<std::string> err = {
        "tovrin: " + bundle +
            ": \"..\\evil.txt\": skipped: a name that leads outside the folder, names no file or holds a zero byte",
        "tovrin: " + bundle +
            ": \"dir\\\": skipped: a name that leads outside the folder, names no file or holds a zero byte",
        "tovrin: " + bundle + ": \"bad.bin\": skipped: a negative size (the bundle is damaged)",
    };
    EXPECT_EQ(lines(r.err), err);
    const std::vector<std::string> out = {
        "Extracted 1 entry (2 bytes) to \"" + dir.file("in/out").string() + "\".",
        "Some entries were not extracted:",
        "2 entries with a name that leads outside the folder, names no file or holds a zero byte",
        "1 entry with a negative size (the bundle is damaged)",
    };
    EXPECT_EQ(lines(r.out), out);
    const Tree expected = {{"out", std::nullopt}, {"out/ok.txt", bytesOf("ok")}};
    EXPECT_EQ(tvtest::readTree(dir.file("in")), expected);
    EXPECT_FALSE(fs::exists(dir.file("evil.txt")));
}

// In both cases a good entry comes before the bad one and another follows it. What was written
// before the failure stays, and c.txt must be absent, which shows that the run ended at the first
// error.
TEST(TovrinExtract, FailureNamesTheEntryAndStops)
{
    struct Case {
        const char *what;
        std::function<void(BundleBuilder &)> build;
        std::string text;
        Tree left;
    };
    const Case cases[] = {
        {"a file where a folder must go",
         [](BundleBuilder &b) { b.add("a.txt", "a").add("a.txt\\b.txt", "b").add("c.txt", "c"); },
         "\"a.txt\\b.txt\": ",
         {{"a.txt", bytesOf("a")}}},
        {"entry data past the end of the bundle",
         [](BundleBuilder &b) {
             // last() is cut.bin only until the next add, so its size has to be changed before
             // c.txt goes in.
             b.add("a.txt", "a").add("cut.bin", "cut").last().size = 100000;
             b.add("c.txt", "c");
         },
         "\"cut.bin\": Read beyond end of file",
         // The first piece is already more than the bundle holds: an empty file stays.
         {{"a.txt", bytesOf("a")}, {"cut.bin", std::vector<std::uint8_t>{}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        BundleBuilder b;
        c.build(b);
        const std::string bundle = dir.write("x.lab", b.bytes());
        const ProcessResult r = tovrin({"extract", bundle, "-o", dir.file("out").string()});
        expectOneLineFailure(r, 1, c.text);
        EXPECT_EQ(tvtest::readTree(dir.file("out")), c.left) << tvtest::describeTree(tvtest::readTree(dir.file("out")));
    }
}

// A person at a terminal sees a bar; a script reading standard error sees
// nothing but errors.
TEST(TovrinExtract, ProgressBarOnlyOnATerminal)
{
    TempDir dir;
    BundleBuilder b;
    b.add("a.txt", "a").add("sub\\b.txt", "b");
    const std::string bundle = dir.write("x.lab", b.bytes());
    struct Case {
        bool terminal, quiet, bar;
    };
    // The three runs share one target folder, so the second and third extract over files that are
    // already there and must still succeed.
    for (const Case c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
        SCOPED_TRACE(std::string(c.terminal ? "terminal" : "pipe") + (c.quiet ? " -q" : ""));
        std::vector<std::string> args{"extract", bundle, "-o", dir.file("out").string()};
        if (c.quiet)
            args.push_back("-q");
        // The empty first field leaves the working folder unset; the second decides whether the
        // program believes it is at a terminal.
        const ProcessResult r = tovrin(args, {{}, c.terminal});
        EXPECT_EQ(r.exitCode, 0);
        if (c.bar) {
            EXPECT_NE(r.err.find("100% 2/2"), std::string::npos) << r.err;
            // The bar is taken away at the end: the last thing is a cleared line.
            EXPECT_EQ(r.err.substr(r.err.size() - 4), "\r\x1b[K");
        } else {
            EXPECT_EQ(r.err, "");
        }
        // Only -q silences the summary on standard output. It is printed with or without a
        // terminal.
        EXPECT_EQ(r.out.empty(), c.quiet);
    }
}

// ---- cat --------------------------------------------------------------------------------

TEST(TovrinCat, WritesTheEntryUnchanged)
{
    TempDir dir;
    const std::string bundle = dir.write("t.lab", testBundle().bytes());
    struct Case {
        std::string entry;
        std::vector<std::uint8_t> bytes;
    };
    // Entries are asked for by their UTF-8 names, although the bundle stores code-page bytes.
    // big.bin is longer than 65535 bytes and LOGO.BMP is binary, so lost blocks or changed line
    // ends would show.
    const Case cases[] = {
        {"data\\credits.tab", bytesOf("credits\tCredits\r\n")},
        {"DATA/CREDITS.TAB", bytesOf("credits\tCredits\r\n")}, // case and separator do not matter
        {"caf\xC3\xA9\\\xE2\x82\xACuro.txt", bytesOf("euro")},
        {"bell\x07.lua", bytesOf("ding")},
        {"bell\xE2\x90\x87.lua", bytesOf("ding")}, // as `list` shows it
        {"big.bin", pattern(3 * 65535 + 11, 4)},
        {"LOGO.BMP", bitmap()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        const ProcessResult r = tovrin({"cat", bundle, c.entry});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, str(c.bytes));
    }
}

TEST(TovrinCat, Failures)
{
    TempDir dir;
    BundleBuilder b = testBundle();
    // The claimed 100000 bytes have to run past the end of the file. That holds because cut.bin
    // comes after big.bin, with only the few bytes of neg.bin and before.bin behind its own; ahead
    // of big.bin it would find bytes enough.
    b.add("cut.bin", "cut").last().size = 100000;
    b.add("neg.bin", "neg").last().size = -3;
    b.add("before.bin", "x").last().offset = -1;
    const std::string bundle = dir.write("t.lab", b.bytes());
    struct Case {
        std::string entry, text;
    };
    // An empty entry and a negative size get the same message, since both are sizes of 0 or less.
    // before.bin has a usable size of 1 and so gets as far as the move to its offset, where it
    // fails.
    const Case cases[] = {
        {"missing.txt", ": no entry named \"missing.txt\""},
        {"*.tab", ": no entry named \"*.tab\""}, // one entry, no wildcards
        {"empty.tab", "\"empty.tab\": Hmm..the filesize is lesser or equal to 0. That's is odd."},
        {"neg.bin", "\"neg.bin\": Hmm..the filesize is lesser or equal to 0. That's is odd."},
        {"before.bin", "\"before.bin\": Cannot move to position -1"},
        // Not even the first piece is there: nothing comes out.
        {"cut.bin", "\"cut.bin\": Read beyond end of file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        // The helper also requires empty standard output, so a script that redirects it never gets
        // part of an entry in these cases.
        expectOneLineFailure(tovrin({"cat", bundle, c.entry}), 1, c.text);
    }
}
