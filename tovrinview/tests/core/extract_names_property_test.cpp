// Whatever the names hold, extraction writes nothing outside its target:
// random names built from the pieces that have broken path rules elsewhere
// ("..", leading separators, drive letters, empty elements, control and zero
// bytes, very long elements) are written below the target or skipped and
// counted. The one way a run may still end early is two names meeting, a
// file where a later name needs a folder or the other way round, as on any
// disk.
#include "Extract.h"

#include "BundleBuilder.h"
#include "Tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace fs = std::filesystem;

namespace {

std::string randomName(std::mt19937 &rng)
{
    static const std::vector<std::string> pieces = {
        "..",
        ".",
        "",
        "a",
        "b.txt",
        "C:",
        "c:",
        "\\\\",
        "/",
        "\\",
        "x\0y"s,
        std::string(1, '\0'),
        "\x01\x1F",
        "\x7F",
        "\x96",
        "\xE9t\xE9",
        ". ",
        " ..",
        "...",
        "..\\..",
        "../..",
        "a:b",
        "~",
        "$HOME",
        std::string(300, 'n'),
        std::string(4000, 'L'),
        "*?<>|\"",
    };
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(1, 6), sep(0, 2);
    std::string name;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        if (i)
            name += sep(rng) == 0 ? "/" : "\\";
        name += pieces[pick(rng)];
    }
    return name;
}

bool inside(const fs::path &path, const fs::path &root)
{
    const std::string p = fs::weakly_canonical(path).string(), r = fs::weakly_canonical(root).string();
    return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

} // namespace

TEST(ExtractNames, NothingLeavesTheTarget)
{
    std::mt19937 rng(20261216);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        tvtest::TempDir dir;
        tvtest::BundleBuilder b;
        const int entries = 12;
        for (int i = 0; i < entries; ++i)
            b.add(randomName(rng), std::vector<std::uint8_t>{std::uint8_t(i), 0x5A});
        tv::BundleFile file;
        file.open(dir.write("DATA.LAB", b.bytes()));
        std::vector<tv::BundleEntry> read;
        tv::ReadEntries(file, tv::ReadLABHeader(file), read);
        ASSERT_EQ(read.size(), std::size_t(entries));

        const fs::path sandbox = dir.file("sandbox");
        const fs::path target = sandbox / "out" / "DATA";
        fs::create_directories(sandbox / "out");
        try {
            const tv::ExtractSummary summary = tv::ExtractAllEntries(file, read, target.string());
            EXPECT_EQ(summary.written + summary.skipped(), std::size_t(entries));
        } catch (const tv::FileError &e) {
            // A name that met another entry's file or folder, nothing else.
            const std::string what = e.what();
            EXPECT_TRUE(what.find("Not a directory") != std::string::npos ||
                        what.find("Is a directory") != std::string::npos)
                << what;
        }

        // Everything the run made lies below the target...
        for (const auto &e : fs::recursive_directory_iterator(sandbox)) {
            if (e.path() == sandbox / "out" || e.path() == target)
                continue;
            EXPECT_TRUE(inside(e.path(), target)) << e.path();
        }
        // ...and the bundle's own folder got nothing new.
        std::set<std::string> top;
        for (const auto &e : fs::directory_iterator(dir.path()))
            top.insert(e.path().filename().string());
        EXPECT_EQ(top, (std::set<std::string>{"DATA.LAB", "sandbox"}));
    }
}
