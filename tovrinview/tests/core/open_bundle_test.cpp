// The one open every reader goes through: what it keeps and what it refuses.
#include "BundleBuilder.h"
#include "OlderBundleBuilder.h"
#include "OpenBundle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using tv::LabLayout;
using tv::OpenBundle;
using tvtest::BundleBuilder;
using tvtest::OlderBundleBuilder;
using tvtest::TempDir;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Names come back in table order, so comparing the result with a list checks order, count and
// repeats as well as spelling.
std::vector<std::string> namesOf(const OpenBundle &b)
{
    std::vector<std::string> names;
    for (const auto &e : b.entries())
        names.push_back(e.name);
    return names;
}

// Several tests lean on this exact content: "alpha" is read back through the first entry, "beta"
// through index 1, and the header's count is expected to be 3. A change here has to be carried
// into those checks.
BundleBuilder newer()
{
    BundleBuilder b;
    b.add("a.txt", "alpha").add("sub\\b.bm", "beta").add("c.tab", "gamma");
    return b;
}

// Three entries, the third's name pointing past the end of the file.
Bytes newerWithBadThirdName()
{
    BundleBuilder b = newer();
    // 1 << 24 is 16777216, far beyond a file of three tiny entries. It lands on c.tab because that
    // was added last, so the two entries before it still have good names.
    b.last().nameOffset = 1 << 24;
    return b.bytes();
}

// How an open ended, told by the exception that came out of it; Complete stands for none.
enum class Outcome { Complete, TableFailed, NotABundle, FileFailed };

struct OpenCase {
    const char *what;
    std::function<Bytes()> bytes;
    Outcome outcome;
    // Compared for complete opens alone; the rows that expect a failure carry newer just to fill
    // the place.
    LabLayout layout; // when complete
    // Compared in every row. A refused file must leave this empty, while a table that fails
    // partway leaves the entries read before the failure.
    std::vector<std::string> names; // kept, also after a failed table
};

} // namespace

TEST(OpenBundle, OneOpenDecidesWhatEachFileMeans)
{
    const std::vector<OpenCase> cases = {
        {"newer layout",
         [] { return newer().bytes(); },
         Outcome::Complete,
         LabLayout::newer,
         {"a.txt", "sub\\b.bm", "c.tab"}},
        {"older layout",
         [] {
             OlderBundleBuilder b;
             b.add("x.set", "set").add("gl\\y.3do", "model");
             return b.bytes();
         },
         Outcome::Complete,
         LabLayout::older,
         {"x.set", "gl\\y.3do"}},
        {"older layout without entries, 16 bytes",
         [] { return OlderBundleBuilder().bytes(); },
         Outcome::Complete,
         LabLayout::older,
         {}},
        {"no entries", [] { return BundleBuilder().bytes(); }, Outcome::Complete, LabLayout::newer, {}},
        {"table failing at its third entry keeps the two before it",
         newerWithBadThirdName,
         Outcome::TableFailed,
         LabLayout::newer,
         {"a.txt", "sub\\b.bm"}},
        {"damaged magic",
         [] { return BundleBuilder().magic("LABX").add("a", "b").bytes(); },
         Outcome::NotABundle,
         LabLayout::newer,
         {}},
        {"a Bink file",
         [] { return Bytes{'B', 'I', 'K', 'i', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; },
         Outcome::NotABundle,
         LabLayout::newer,
         {}},
        {"shorter than a header",
         [] { return Bytes{'L', 'A', 'B', 'N', 1, 2, 3}; },
         Outcome::FileFailed,
         LabLayout::newer,
         {}},
        {"empty file", [] { return Bytes{}; }, Outcome::FileFailed, LabLayout::newer, {}},
    };
    for (const OpenCase &c : cases) {
        // Names the row in any failure below, since all rows share the same checks.
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Kept in a local because the handler for NotABundleError looks at the first four bytes
        // again.
        const Bytes bytes = c.bytes();
        const std::string path = dir.write("b.lab", bytes);
        OpenBundle b;
        // Starts as Complete, so an open that returns without throwing needs no further step.
        Outcome got = Outcome::Complete;
        std::string message;
        try {
            b.open(path);
        } catch (const tv::NotABundleError &e) {
            // Handlers are tried from the top, so a NotABundleError ends here even where a handler
            // further down would also match it.
            got = Outcome::NotABundle;
            message = e.what();
            // A span of fixed extent 4 needs at least four bytes behind it, so a row that expects
            // NotABundle must supply that many. The empty and the seven-byte file are expected to
            // end as FileFailed instead.
            const std::span<const std::uint8_t, 4> first(bytes.data(), 4);
            // what() must carry the Box wording, while message() gives the one-line wording from
            // the same exception; both are built from the file's first four bytes.
            EXPECT_EQ(message, tv::notABundleMessage(first, tv::MessageLayout::Box));
            EXPECT_EQ(e.message(tv::MessageLayout::OneLine), tv::notABundleMessage(first, tv::MessageLayout::OneLine));
        } catch (const tv::FormatError &e) {
            got = Outcome::TableFailed;
            message = e.what();
        } catch (const tv::FileError &e) {
            got = Outcome::FileFailed;
            message = e.what();
        }
        // An ASSERT leaves the whole test, so rows after a wrong outcome are not run; the checks
        // below would mean little without the right outcome.
        ASSERT_EQ(got, c.outcome) << message;
        EXPECT_EQ(namesOf(b), c.names);
        // After a failed table the bundle is open but not complete, so complete() and isOpen()
        // have to be asked separately.
        EXPECT_EQ(b.complete(), c.outcome == Outcome::Complete);
        // A file is kept open only while its entries can be used.
        EXPECT_EQ(b.isOpen(), c.outcome == Outcome::Complete || c.outcome == Outcome::TableFailed);
        // The path is kept even when the open was refused.
        EXPECT_EQ(b.path(), path);
        if (c.outcome == Outcome::Complete) {
            EXPECT_EQ(b.layout(), c.layout);
        }
        if (c.outcome == Outcome::TableFailed) {
            // The kept entries stay readable.
            EXPECT_EQ(b.readEntry(b.entries().front().record), tvtest::bytesOf("alpha"));
        }
    }
}

TEST(OpenBundle, AFileThatCannotBeOpenedNamesIt)
{
    TempDir dir;
    const std::string missing = (dir.path() / "none.lab").string();
    // The second path is the folder itself: it exists, yet must fail with the same error as a
    // missing file.
    const std::vector<std::string> paths = {missing, dir.path().string()};
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        OpenBundle b;
        try {
            b.open(path);
            FAIL() << "opened";
        } catch (const tv::BundleOpenError &e) {
            // rfind with position 0 matches at the start or not at all, so this checks the
            // beginning of the message and leaves the reason after it free.
            EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + path + "\". ", 0), 0u) << e.what();
        }
        EXPECT_FALSE(b.isOpen());
        EXPECT_TRUE(b.entries().empty());
    }
}

TEST(OpenBundle, AnOpenReplacesTheBundleBefore)
{
    TempDir dir;
    OpenBundle b;
    b.open(dir.write("one.lab", newer().bytes()));
    ASSERT_EQ(b.entries().size(), 3u);
    // The second open fails, and the three entries of the first must not come back: the old bundle
    // is given up even when the new one is refused.
    EXPECT_THROW(b.open(dir.write("two.lab", tvtest::bytesOf("RIFF....WAVEfmt and more"))), tv::NotABundleError);
    EXPECT_TRUE(b.entries().empty());
    EXPECT_FALSE(b.isOpen());
    EXPECT_FALSE(b.complete());
}

TEST(OpenBundle, TellsWhenTheFileChangedOnDisk)
{
    struct Change {
        const char *what;
        std::function<void(const std::string &path)> apply;
        bool changed;
    };
    const std::vector<Change> changes = {
        {"left alone", [](const std::string &) {}, false},
        {"grown by a byte",
         [](const std::string &path) { std::ofstream(path, std::ios::binary | std::ios::app) << 'x'; }, true},
        {"removed", [](const std::string &path) { std::filesystem::remove(path); }, true},
        {"replaced by a copy of itself",
         [](const std::string &path) {
             // Copying and then renaming over the path leaves the same bytes and length under the
             // same name, but in a different file. Comparing size or content would miss this.
             const std::string copy = path + ".copy";
             std::filesystem::copy_file(path, copy);
             std::filesystem::rename(copy, path);
         },
         true},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.write("b.lab", newer().bytes());
        OpenBundle b;
        b.open(path);
        // Taken before the change is applied, while the path still leads to the file that was
        // opened; afterwards the two stamps could differ.
        const tv::FileStamp before = b.stamp();
        EXPECT_EQ(before, tv::fileStampOf(path));
        c.apply(path);
        EXPECT_EQ(b.changedOnDisk(), c.changed);
        // What was read stays usable from the open file.
        EXPECT_EQ(b.readEntry(b.entries()[1].record), tvtest::bytesOf("beta"));
    }
    // A bundle that was never opened has nothing to compare and reports no change.
    EXPECT_FALSE(OpenBundle().changedOnDisk());
}

TEST(OpenBundle, FindsAnEntryAsAPersonNamesIt)
{
    TempDir dir;
    BundleBuilder builder;
    // The first two names differ in case alone, which lets the lookups tell an exact match from a
    // loose one. The third holds the single byte E9.
    builder.add("Data\\Credits.TAB", "one").add("data\\credits.tab", "two").add("caf\xE9.imu", "three");
    OpenBundle b;
    b.open(dir.write("b.lab", builder.bytes()));
    struct Lookup {
        const char *name;
        const char *found; // raw name, null: none
    };
    // For "DATA/CREDITS.TAB" neither stored name is exact; with case ignored and the slash taken
    // as a backslash both fit, and the first added wins. "credits.tab" finds nothing, as the
    // folder part has to match too.
    const std::vector<Lookup> lookups = {
        {"data\\credits.tab", "data\\credits.tab"}, // exact beats an earlier loose match
        {"DATA/CREDITS.TAB", "Data\\Credits.TAB"}, // loose: the first in table order
        {"caf\xC3\xA9.imu", "caf\xE9.imu"}, // UTF-8 for the code page's byte
        {"credits.tab", nullptr},
        {"", nullptr},
    };
    for (const Lookup &l : lookups) {
        SCOPED_TRACE(l.name);
        const tv::BundleEntry *e = b.find(l.name);
        // Both sides turn null into "(none)", so a missing entry compares as text and a failure
        // shows which name was found.
        EXPECT_EQ(e ? e->name : std::string("(none)"), l.found ? l.found : "(none)");
    }
}

TEST(OpenBundle, StepsKeepTheirOrder)
{
    TempDir dir;
    OpenBundle b;
    // The steps build on each other: reading the table needs an open file, and detecting the
    // layout needs the header read first. Either one called too early throws a FileError.
    EXPECT_THROW(b.readTable(), tv::FileError);
    b.openFile(dir.write("b.lab", newer().bytes()));
    EXPECT_THROW(b.detectLayout(), tv::FileError);
    b.readHeader();
    EXPECT_EQ(b.header().EntryCount, 3);
    std::vector<std::string> streamed;
    // The visit hands over each entry as it is read and returns the layout it found; the callback
    // copies out just the name.
    EXPECT_EQ(b.forEachEntry([&](tv::BundleEntry &&e) { streamed.push_back(e.name); }), LabLayout::newer);
    EXPECT_EQ(streamed, (std::vector<std::string>{"a.txt", "sub\\b.bm", "c.tab"}));
    // A visit keeps nothing.
    EXPECT_TRUE(b.entries().empty());
    // Reading the table after a visit starts again from its first entry, and this is the step that
    // makes the bundle complete.
    EXPECT_EQ(b.readTable(), LabLayout::newer);
    EXPECT_TRUE(b.complete());
}
