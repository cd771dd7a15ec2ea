#include "ExtractPaths.h"

#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct SplitCase {
    std::string name;
    std::string directory;
    std::string file;
};

void PrintTo(const SplitCase &c, std::ostream *os) { *os << ::testing::PrintToString(c.name); }

class SplitCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCases, SplitsAtTheLastBackslash)
{
    const SplitCase &c = GetParam();
    const auto parts = tv::splitEntryName(c.name);
    EXPECT_EQ(parts.directory, c.directory);
    EXPECT_EQ(parts.file, c.file);
}

INSTANTIATE_TEST_SUITE_P(Names, SplitCases,
                         ::testing::Values(SplitCase{"sub\\a.bmp", "sub\\", "a.bmp"}, SplitCase{"a.bmp", "", "a.bmp"},
                                           SplitCase{"a\\b\\c", "a\\b\\", "c"}, SplitCase{"dir\\", "dir\\", ""},
                                           SplitCase{"\\x", "\\", "x"}, SplitCase{"a/b", "", "a/b"},
                                           SplitCase{"", "", ""}));

// The mapping keeps no state: a plain name after one with directories
// lands in the target itself.
TEST(ExtractRelativePath, NameWithoutBackslashAfterOneWith)
{
    const std::vector<std::string> names = {"sub\\deep\\a.bmp", "b.bmp"};
    std::vector<std::string> paths;
    for (const auto &n : names)
        paths.push_back(tv::extractRelativePath(n).value().path());
    EXPECT_EQ(paths, (std::vector<std::string>{"sub/deep/a.bmp", "b.bmp"}));
    EXPECT_EQ(tv::extractRelativePath("b.bmp")->directory, "");
}

struct PathCase {
    std::string name;
    std::optional<std::string> directory; // nullopt: skipped
    std::string file;
};

void PrintTo(const PathCase &c, std::ostream *os) { *os << ::testing::PrintToString(c.name.substr(0, 40)); }

class PathCases : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathCases, MapsBelowTheTargetOrSkips)
{
    const PathCase &c = GetParam();
    const auto got = tv::extractRelativePath(c.name);
    if (!c.directory) {
        EXPECT_FALSE(got.has_value()) << "not skipped: " << got->path();
        return;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->directory, *c.directory);
    EXPECT_EQ(got->file, c.file);
    // Whatever was kept, the result can never climb out or start at the root.
    const std::string path = got->path();
    EXPECT_NE(path.front(), '/');
    EXPECT_EQ(("/" + path + "/").find("/../"), std::string::npos);
}

const std::optional<std::string> kSkip;
const std::string kLong(300, 'L');

INSTANTIATE_TEST_SUITE_P(
    Names, PathCases,
    ::testing::Values(
        PathCase{"sub\\a.bmp", "sub", "a.bmp"}, PathCase{"a.bmp", "", "a.bmp"},
        PathCase{"a\\b\\c\\d.til", "a/b/c", "d.til"},
        // Climbing out, with either separator, anywhere in the name.
        PathCase{"..\\evil.txt", kSkip, ""}, PathCase{"a\\..\\..\\x", kSkip, ""}, PathCase{"a/../../x", kSkip, ""},
        PathCase{"a\\b/..\\x", kSkip, ""}, PathCase{"sub\\..", kSkip, ""}, PathCase{"..", kSkip, ""},
        PathCase{"/..", kSkip, ""},
        // No file name to create.
        PathCase{"dir\\", kSkip, ""}, PathCase{"dir/", kSkip, ""}, PathCase{"", kSkip, ""}, PathCase{".", kSkip, ""},
        PathCase{"a\\.", kSkip, ""}, PathCase{"\\", kSkip, ""}, PathCase{"C:", kSkip, ""}, PathCase{"C:\\", kSkip, ""},
        // Absolute-looking names land below the target.
        PathCase{"\\abs\\name", "abs", "name"}, PathCase{"/etc/passwd", "etc", "passwd"},
        PathCase{"\\\\server\\share\\f", "server/share", "f"}, PathCase{"C:\\x", "", "x"},
        PathCase{"c:\\win\\x.ini", "win", "x.ini"}, PathCase{"C:x", "", "x"},
        // Empty and "." elements collapse; names merely containing dots stay.
        PathCase{"a\\\\b\\.\\c", "a/b", "c"}, PathCase{".\\a", "", "a"}, PathCase{"...\\..x", "...", "..x"},
        PathCase{"x..\\a..b", "x..", "a..b"}, PathCase{".hidden\\.f", ".hidden", ".f"},
        // A drive only counts at the very start.
        PathCase{"a\\C:\\x", "a/C:", "x"},
        // Windows-1252 bytes become UTF-8 (E acute, euro sign, undefined 0x81).
        PathCase{"caf\xE9\\\x80.txt", "caf\xC3\xA9", "\xE2\x82\xAC.txt"}, PathCase{"\x81", "", "\xC2\x81"},
        // Names no Linux file system can hold are skipped rather than left to
        // end the whole run: elements of up to 255 bytes in UTF-8 stay (an
        // e acute takes two), longer ones and very long paths are skipped.
        PathCase{std::string(255, 'L'), "", std::string(255, 'L')}, PathCase{std::string(254, 'L') + "\xE9", kSkip, ""},
        PathCase{kLong, kSkip, ""}, PathCase{kLong + "\\a", kSkip, ""}, PathCase{"a\\" + kLong, kSkip, ""},
        PathCase{[] {
                     std::string n;
                     for (int i = 0; i < 13; ++i)
                         n += std::string(250, char('a' + i)) + "\\";
                     return n + "f";
                 }(),
                 kSkip, ""},
        // A zero byte anywhere (a stored 0x96): the system would cut the path
        // there, so two names could land in one file, or ".." in the folder above.
        PathCase{"a\0one.txt"s, kSkip, ""}, PathCase{"..\0x"s, kSkip, ""}, PathCase{"..\0"s, kSkip, ""},
        PathCase{"sub\0\\f.txt"s, kSkip, ""}, PathCase{"sub\\f.txt\0"s, kSkip, ""}, PathCase{"\0"s, kSkip, ""},
        PathCase{"C:\0\\x"s, kSkip, ""}));

struct SubdirCase {
    std::string bundlePath;
    std::string subdir;
};

void PrintTo(const SubdirCase &c, std::ostream *os) { *os << ::testing::PrintToString(c.bundlePath); }

class SubdirCases : public ::testing::TestWithParam<SubdirCase> {};

TEST_P(SubdirCases, FileNameUpToTheFirstFullStop)
{
    const SubdirCase &c = GetParam();
    const std::string sub = tv::extractSubdirName(c.bundlePath);
    EXPECT_EQ(sub, c.subdir);
    EXPECT_EQ(sub.find_first_of("/\\"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Paths, SubdirCases,
                         ::testing::Values(SubdirCase{"/games/grim/DATA000.LAB", "DATA000"},
                                           SubdirCase{"DATA000.LAB", "DATA000"}, SubdirCase{"/home/u/.hidden.lab", ""},
                                           SubdirCase{"/x/v1.2/a.b.lab", "a"}, SubdirCase{"/x/noext", "noext"},
                                           SubdirCase{"/x/dir.d/", ""}, SubdirCase{"C:\\games\\MOVIE.m4b", "MOVIE"},
                                           SubdirCase{"/x/a\\b.lab", "b"}, SubdirCase{"", ""},
                                           SubdirCase{"/x/\xC9t\xE9.lab", "\xC9t\xE9"}));

struct TargetCase {
    std::string folder;
    std::string bundle;
    std::string target;
};

void PrintTo(const TargetCase &c, std::ostream *os) { *os << ::testing::PrintToString(c.folder + " " + c.bundle); }

class TargetCases : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetCases, OneSeparatorBetweenFolderAndSubdirectory)
{
    const TargetCase &c = GetParam();
    EXPECT_EQ(tv::extractTarget(c.folder, c.bundle), c.target);
}

INSTANTIATE_TEST_SUITE_P(Folders, TargetCases,
                         ::testing::Values(TargetCase{"/out", "/g/DATA000.LAB", "/out/DATA000/"},
                                           TargetCase{"/out/", "/g/DATA000.LAB", "/out/DATA000/"},
                                           // The root gets no second separator.
                                           TargetCase{"/", "/g/DATA000.LAB", "/DATA000/"},
                                           TargetCase{"/", "/g/.x.lab", "/"}, TargetCase{"/out", "/g/.x.lab", "/out/"},
                                           // An empty folder never becomes the root.
                                           TargetCase{"", "/g/DATA000.LAB", ""}));

TEST(WithTrailingSeparator, AddsOnlyWhenMissing)
{
    EXPECT_EQ(tv::withTrailingSeparator("/out"), "/out/");
    EXPECT_EQ(tv::withTrailingSeparator("/out/"), "/out/");
    EXPECT_EQ(tv::withTrailingSeparator("/"), "/");
    EXPECT_EQ(tv::withTrailingSeparator(""), "");
}

} // namespace
