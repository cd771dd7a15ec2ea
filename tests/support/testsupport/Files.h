// Scratch folders and whole-file reads and writes for tests and benchmarks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Throws when the file cannot be written whole.
void writeFile(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes);
// Empty when the file cannot be read.
std::vector<std::uint8_t> readFile(const std::filesystem::path &path);
// writeFile(), after creating the folders the path names that do not exist yet.
void writeFileMakingFolders(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes);
// The names of everything in the folder (not below it), sorted.
std::vector<std::string> filesIn(const std::filesystem::path &dir);

// A private scratch folder (mode 0700, unguessable name) in $TMPDIR or /tmp,
// removed with everything in it at the end of the scope.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "tvtest");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path file(std::string_view name) const { return m_path / name; }
    // Writes bytes to `name` in this folder and returns its path.
    std::string write(std::string_view name, const std::vector<std::uint8_t> &bytes) const;

private:
    std::filesystem::path m_path;
};

// A 1 MiB tmpfs mounted on a new folder `at` for the scope, where writes
// run out of room as on a full disk. Only root may mount: whyNot() then
// says why there is none (empty when mounted).
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::filesystem::path &at);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    const std::string &whyNot() const { return m_whyNot; }

private:
    std::filesystem::path m_at;
    std::string m_whyNot;
};

} // namespace testsupport
