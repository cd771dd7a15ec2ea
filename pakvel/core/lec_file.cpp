// Reading a LEC file whole.
#include "lec_file.h"

#include "index_file.h"
#include "os_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

namespace {

outcome<lec_data> failed(const std::string &message)
{
    outcome<lec_data> file;
    file.error = message;
    return file;
}

bool same_letters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}   // namespace

outcome<lec_data> parse_lec(lec_buffer buffer, std::size_t size)
{
    const bool plain = size >= 4 && tag_is(buffer.get(), "LECF");
    if (!plain)
        xor_decode(buffer.get(), size);
    outcome<lec_index> index = index_lec(buffer.get(), size);
    if (!index.ok())
        return failed(index.error);
    outcome<lec_data> file;
    file.value.index = std::move(index.value);
    file.value.data = std::move(buffer);
    file.value.size = size;
    file.value.xor_coded = !plain;
    return file;
}

outcome<lec_data> read_lec_file(const char *path)
{
    const unique_fd fd(open_retrying(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return failed("Cannot open LEC file");
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return failed("Cannot read LEC file");
    const std::uint64_t size = std::uint64_t(info.st_size);
    if (size > max_lec_file_bytes)
        return failed(std::string(path) + " is too large for a LEC file: " + std::to_string(size >> 20) +
                      " MB, at most " + std::to_string(max_lec_file_bytes >> 20) + " MB are read");

    lec_buffer buffer(allocate_file_buffer(std::size_t(size)));
    if (!buffer)
        return failed("Not enough memory");
    if (read_all(fd.get(), buffer.get(), std::size_t(size)) != 0)
        return failed("Cannot read LEC file");
    return parse_lec(std::move(buffer), std::size_t(size));
}

std::string find_index_beside(const std::string &lec_path)
{
    const std::filesystem::path lec(lec_path);
    const std::string name = lec.filename().string();
    const std::string stem = lec.stem().string();
    const std::string folder = lec.has_parent_path() ? lec.parent_path().string() : ".";
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return {};
    std::string found;
    while (const dirent *e = ::readdir(dir.get())) {
        const std::string_view candidate = e->d_name;
        if (candidate.size() != stem.size() + 4 || !candidate.ends_with(".000") || candidate == name)
            continue;
        const std::string_view its_stem = candidate.substr(0, stem.size());
        if (its_stem == stem)
            return folder + "/" + std::string(candidate);
        if (same_letters(its_stem, stem) && found.empty())
            found = folder + "/" + std::string(candidate);
    }
    return found;
}

outcome<std::vector<std::uint8_t>> read_index_bytes(const std::string &path)
{
    outcome<std::vector<std::uint8_t>> out;
    const unique_fd fd(open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
        out.error = std::string("cannot open the index file: ") + std::strerror(errno);
        return out;
    }
    if (std::uint64_t(info.st_size) > max_lec_file_bytes) {
        out.error = "the file is too large for an index file";
        return out;
    }
    out.value.resize(std::size_t(info.st_size));
    if (const int code = read_all(fd.get(), out.value.data(), out.value.size()); code != 0) {
        out.error = std::string("cannot read the index file: ") + std::strerror(code);
        return out;
    }
    if (!starts_plain(out.value.data(), out.value.size(), "RNAM"))
        xor_decode(out.value.data(), out.value.size());
    if (!starts_plain(out.value.data(), out.value.size(), "RNAM"))
        out.error = "not an index file: it begins with neither RNAM nor RNAM XOR-coded";
    return out;
}
