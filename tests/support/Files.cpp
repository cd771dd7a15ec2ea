#include "testsupport/Files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

void writeFile(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> readFile(const std::filesystem::path &path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void writeFileMakingFolders(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes)
{
    std::filesystem::create_directories(path.parent_path());
    writeFile(path, bytes);
}

std::vector<std::string> filesIn(const std::filesystem::path &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TempDir::TempDir(std::string_view prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a scratch folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::write(std::string_view name, const std::vector<std::uint8_t> &bytes) const
{
    writeFile(file(name), bytes);
    return file(name).string();
}

SmallFileSystem::SmallFileSystem(const std::filesystem::path &at) : m_at(at)
{
    if (::geteuid() != 0) {
        m_whyNot = "mounting a small file system needs root";
        return;
    }
    std::filesystem::create_directory(at);
    if (::mount("tovrin-test", at.c_str(), "tmpfs", 0, "size=1m") != 0)
        m_whyNot = std::string("no tmpfs here: ") + std::strerror(errno);
}

SmallFileSystem::~SmallFileSystem()
{
    if (m_whyNot.empty())
        ::umount2(m_at.c_str(), MNT_DETACH);
}

} // namespace testsupport
