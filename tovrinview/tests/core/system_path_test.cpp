// Paths handed to the system: one holding a zero byte is refused with a
// clear message before any call could act on its cut-off start.
#include "Bundle.h"
#include "Extract.h"
#include "SystemPath.h"
#include "TempFiles.h"

#include "BundleBuilder.h"
#include "Tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

using namespace std::string_literals;
using tvtest::TempDir;

namespace fs = std::filesystem;

namespace {

std::string refusal(const std::function<void()> &call)
{
    try {
        call();
    } catch (const tv::FileError &e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(SystemPath, RefusesOnlyPathsWithAZeroByte)
{
    struct Case {
        std::string path;
        std::string shown; // in the message; empty: accepted
    };
    const Case cases[] = {
        {"", ""},
        {"/tmp/x", ""},
        {"caf\xC3\xA9/\xE2\x90\x80", ""}, // a control picture is just text
        {"a\0b"s, "\"a\xE2\x90\x80"
                  "b\""},
        {"\0"s, "\"\xE2\x90\x80\""},
        {"/out/sub\0\0"s, "\"/out/sub\xE2\x90\x80\xE2\x90\x80\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.path));
        if (c.shown.empty()) {
            const char *cPath = nullptr;
            EXPECT_NO_THROW(cPath = tv::systemPath(c.path));
            EXPECT_EQ(cPath, c.path.c_str());
            continue;
        }
        const std::string text = refusal([&] { tv::systemPath(c.path); });
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        EXPECT_NE(text.find("zero byte"), std::string::npos) << text;
        // The message itself must survive being read as a C string.
        EXPECT_EQ(std::strlen(text.c_str()), text.size());
    }
}

// Every operation that hands a path to the system refuses one with a zero
// byte and leaves nothing at its cut-off start.
TEST(SystemPath, NoOperationActsOnTheCutOffPath)
{
    TempDir dir;
    const std::string base = dir.path().string();
    // A real bundle where the cut-off path of the first case points.
    const std::string bundle = dir.write("real.lab", tvtest::BundleBuilder().add("a.txt", "a").bytes());

    struct Case {
        const char *what;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"open a bundle", [&] { tv::BundleFile().open(bundle + "\0.old"s); }},
        {"create a file", [&] { tv::OutputFile(base + "/new\0name.txt"s); }},
        {"make directories", [&] { tv::makeDirectories(base + "/made\0/deeper"s); }},
        {"extract into a target",
         [&] {
             tv::BundleFile file;
             file.open(bundle);
             std::vector<tv::BundleEntry> entries;
             tv::ReadEntries(file, tv::ReadLABHeader(file), entries);
             tv::ExtractAllEntries(file, entries, base + "/out\0x"s);
         }},
        {"temporary files", [&] { tv::TempFiles(base + "/tmp\0x"s).tilePath(); }},
    };
    const tvtest::Tree before = tvtest::readTree(dir.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = refusal(c.call);
        EXPECT_NE(text.find("zero byte"), std::string::npos) << text;
        const tvtest::Tree after = tvtest::readTree(dir.path());
        EXPECT_EQ(after, before) << tvtest::describeTree(after);
    }
}
