// The viewer's document and commands without any window: what the filter
// shows and selects, and what the commands write and say.
#include "BundleBuilder.h"
#include "BundleCommands.h"
#include "BundleDocument.h"
#include "PictureEntry.h"
#include "TgaBuilder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <string>
#include <vector>

using tvtest::BundleBuilder;
using tvtest::TempDir;

namespace {

QString qpath(const std::string &p) { return QString::fromStdString(p); }

// A file as long as a bundle's header that is no bundle.
std::vector<std::uint8_t> riff()
{
    std::vector<std::uint8_t> bytes(32, 0);
    bytes[0] = 'R', bytes[1] = 'I', bytes[2] = 'F', bytes[3] = 'F';
    return bytes;
}

// A bundle of five entries, written into `dir`, opened in `doc`.
void openFive(TempDir &dir, BundleDocument &doc)
{
    BundleBuilder b;
    b.add("data\\a.tab", "aa").add("textures\\sky.tga", "sss").add("data\\b.tab", "bbb").add("textures\\sea.tga", "ee");
    b.add("readme.txt", "r");
    doc.open(qpath(dir.write("five.lab", b.bytes())));
}

// A host that records what the commands show and answers the question.
struct RecordingHost : CommandHost {
    QString status[2];
    std::vector<QString> errors, information, questions;
    bool answer = true;

    void setStatusText(int panel, const QString &text) override { status[panel] = text; }
    void showError(const QString &text) override { errors.push_back(text); }
    void showInformation(const QString &text) override { information.push_back(text); }
    bool confirm(const QString &text) override
    {
        questions.push_back(text);
        return answer;
    }
};

struct Commands {
    TempDir dir;
    tv::TempFiles temp{dir.path().string()};
    BundleDocument doc;
    RecordingHost host;
    BundleCommands commands{doc, host, temp};
};

} // namespace

TEST(BundleDocument, OpenReadsTheWholeTable)
{
    TempDir dir;
    BundleDocument doc;
    openFive(dir, doc);
    EXPECT_TRUE(doc.isComplete());
    EXPECT_EQ(doc.entryCount(), 5);
    EXPECT_EQ(doc.layout(), tv::LabLayout::newer);
    EXPECT_EQ(doc.header().EntryCount, 5);
    EXPECT_EQ(doc.selected(), -1);
    EXPECT_FALSE(doc.isFiltered());
    EXPECT_EQ(doc.shownCount(), 5);
}

TEST(BundleDocument, TableFailingPartWayKeepsEarlierEntries)
{
    TempDir dir;
    BundleBuilder b;
    b.add("a.tab", "aaa").add("b.bmp", "bb").add("c.lua", "c");
    b.entry(2).nameOffset = -100;
    BundleDocument doc;
    EXPECT_ANY_THROW(doc.open(qpath(dir.write("damaged.lab", b.bytes()))));
    EXPECT_FALSE(doc.isComplete());
    EXPECT_TRUE(doc.bundle().isOpen());
    EXPECT_EQ(doc.entryCount(), 2);
    EXPECT_EQ(doc.path(), qpath(dir.file("damaged.lab").string()));
}

TEST(BundleDocument, NotABundleLeavesNothingOpen)
{
    TempDir dir;
    BundleDocument doc;
    openFive(dir, doc);
    doc.select(1);
    EXPECT_THROW(doc.open(qpath(dir.write("x.lab", riff()))), tv::NotABundleError);
    EXPECT_FALSE(doc.isComplete());
    EXPECT_FALSE(doc.bundle().isOpen());
    EXPECT_EQ(doc.selected(), -1);
}

TEST(BundleDocument, FilterKeepsOrMovesTheSelection)
{
    struct Case {
        const char *text;
        int selectedBefore;
        std::vector<int> shown;
        int selectedAfter;
        bool moved;
    };
    const Case cases[] = {
        {"tga", 1, {1, 3}, 1, false}, // still shown: stays
        {"tab", 1, {0, 2}, 0, true}, // hidden: the first shown one
        {"SEA", 0, {3}, 3, true}, // letter case ignored
        {"*.t?b", 4, {0, 2}, 0, true}, // wildcards
        {"data/", 2, {0, 2}, 2, false}, // "/" and "\" alike
        {"nothing", 2, {}, -1, false}, // nothing shown: nothing selected
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        BundleDocument doc;
        openFive(dir, doc);
        doc.select(c.selectedBefore);
        const BundleDocument::FilterChange change = doc.setFilter(QString::fromLatin1(c.text));
        EXPECT_TRUE(change.shown);
        EXPECT_TRUE(change.carried);
        EXPECT_EQ(change.moved, c.moved);
        EXPECT_TRUE(doc.isFiltered());
        EXPECT_EQ(doc.shownEntries(), c.shown);
        EXPECT_EQ(doc.selected(), c.selectedAfter);
    }
}

TEST(BundleDocument, SelectionHiddenByTheFilterComesBack)
{
    TempDir dir;
    BundleDocument doc;
    openFive(dir, doc);
    doc.select(2);
    doc.setFilter(QStringLiteral("nothing"));
    EXPECT_EQ(doc.selected(), -1);
    const BundleDocument::FilterChange change = doc.setFilter(QString());
    EXPECT_TRUE(change.shown);
    EXPECT_FALSE(doc.isFiltered());
    EXPECT_EQ(doc.shownCount(), 5);
    EXPECT_EQ(doc.selected(), 2);
}

TEST(BundleDocument, MoreLettersThatShowTheSameEntriesChangeNothing)
{
    TempDir dir;
    BundleDocument doc;
    openFive(dir, doc);
    doc.select(3);
    EXPECT_TRUE(doc.setFilter(QStringLiteral("te")).shown);
    EXPECT_EQ(doc.shownEntries(), (std::vector<int>{1, 3}));
    EXPECT_FALSE(doc.setFilter(QStringLiteral("tex")).shown);
    EXPECT_FALSE(doc.setFilter(QStringLiteral("text")).shown);
    EXPECT_EQ(doc.selected(), 3);
    // A shorter text looks at every entry again.
    EXPECT_TRUE(doc.setFilter(QStringLiteral("t")).shown);
    EXPECT_EQ(doc.shownCount(), 5);
}

TEST(BundleDocument, EmptyFilterOnAWholeListChangesNothing)
{
    TempDir dir;
    BundleDocument doc;
    openFive(dir, doc);
    doc.select(3);
    const BundleDocument::FilterChange change = doc.setFilter(QString());
    EXPECT_FALSE(change.shown || change.carried || change.moved);
    EXPECT_EQ(doc.selected(), 3);
}

TEST(BundleCommands, OpenSaysHowManyEntries)
{
    Commands c;
    BundleBuilder b;
    b.add("a.tab", "aaa").add("b.bmp", "bb");
    EXPECT_TRUE(c.commands.open(qpath(c.dir.write("two.lab", b.bytes()))));
    EXPECT_EQ(c.host.status[0], QStringLiteral("2 files in the bundle"));
    EXPECT_EQ(c.host.status[1], QString());
    EXPECT_TRUE(c.host.errors.empty());
}

TEST(BundleCommands, OpenOfNoBundleShowsTheReason)
{
    Commands c;
    EXPECT_FALSE(c.commands.open(qpath(c.dir.write("x.lab", riff()))));
    ASSERT_EQ(c.host.errors.size(), 1u);
    EXPECT_FALSE(c.host.errors[0].isEmpty());
    EXPECT_EQ(c.host.status[1], QString());
    EXPECT_FALSE(c.doc.isComplete());
}

TEST(BundleCommands, SaveFileWritesTheStoredBytesOrRefusesAnEmptyEntry)
{
    Commands c;
    BundleBuilder b;
    b.add("a.tab", "hello").add("empty.bin");
    ASSERT_TRUE(c.commands.open(qpath(c.dir.write("b.lab", b.bytes()))));
    const std::string out = c.dir.file("a.out").string();
    c.commands.saveFile(0, qpath(out));
    EXPECT_EQ(tvtest::readFile(out), (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(c.host.status[1], QString());

    c.commands.saveFile(1, qpath(c.dir.file("empty.out").string()));
    ASSERT_EQ(c.host.errors.size(), 1u);
    EXPECT_EQ(c.host.errors[0], QString::fromLatin1(tv::kEntrySizeMessage));
    EXPECT_FALSE(std::filesystem::exists(c.dir.file("empty.out")));
}

TEST(BundleCommands, SaveAsBmpDecodesPicturesAndCopiesBitmaps)
{
    Commands c;
    const std::vector<std::uint8_t> tga = tgatest::smallTga();
    const std::vector<std::uint8_t> bmp{'B', 'M', 1, 2, 3};
    BundleBuilder b;
    b.add("x.tga", tga).add("y.bmp", bmp);
    ASSERT_TRUE(c.commands.open(qpath(c.dir.write("p.lab", b.bytes()))));

    const std::string tgaOut = c.dir.file("x.bmp").string();
    EXPECT_EQ(c.commands.saveAsBmp(0, qpath(tgaOut)), QSize(2, 2));
    EXPECT_EQ(tvtest::readFile(tgaOut), tv::decodeTgaToBmp(tga).file);

    const std::string bmpOut = c.dir.file("y.bmp").string();
    EXPECT_EQ(c.commands.saveAsBmp(1, qpath(bmpOut)), std::nullopt);
    EXPECT_EQ(tvtest::readFile(bmpOut), bmp);
    EXPECT_TRUE(c.host.errors.empty());
    EXPECT_EQ(c.host.status[1], QString());
}

TEST(BundleCommands, ReplaceAsksFirstAndChangesNothingOnNo)
{
    Commands c;
    BundleBuilder b;
    b.add("a.tab", "old").add("b.tab", "keep");
    const std::string bundle = c.dir.write("r.lab", b.bytes());
    ASSERT_TRUE(c.commands.open(qpath(bundle)));
    const std::vector<std::uint8_t> before = tvtest::readFile(bundle);

    c.host.answer = false;
    EXPECT_EQ(c.commands.replace(0, tv::EntryBytes::inMemory({'n', 'e', 'w'}), QStringLiteral("the text")),
              std::nullopt);
    ASSERT_EQ(c.host.questions.size(), 1u);
    EXPECT_TRUE(c.host.questions[0].startsWith(QStringLiteral("Replace the entry \"a.tab\" in the bundle \"")));
    EXPECT_EQ(tvtest::readFile(bundle), before);

    c.host.answer = true;
    const auto result = c.commands.replace(0, tv::EntryBytes::inMemory({'n', 'e', 'w'}), QStringLiteral("the text"));
    ASSERT_TRUE(result);
    ASSERT_TRUE(c.commands.open(qpath(bundle)));
    EXPECT_EQ(c.doc.bundle().readEntry(c.doc.entries()[0].record), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(c.doc.bundle().readEntry(c.doc.entries()[1].record), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    c.commands.reportReplaced("a.tab", *result);
    ASSERT_EQ(c.host.information.size(), 1u);
    EXPECT_TRUE(c.host.information[0].startsWith(QStringLiteral("The entry \"a.tab\" was replaced in \"")));
}

TEST(BundleCommands, ExtractTitleSaysWhenTheFilterDoesNotApply)
{
    Commands c;
    openFive(c.dir, c.doc);
    EXPECT_EQ(c.commands.extractTitle(), QStringLiteral("Select the directory to extract the files to."));
    c.doc.setFilter(QStringLiteral("tga"));
    EXPECT_EQ(c.commands.extractTitle(),
              QStringLiteral("Select the directory to extract the files to. The filter does not apply: all 5 "
                             "entries are extracted, not only the 2 shown."));
}
