// Reading a LEC file whole.
#include "lec_file.h"

#include "os_file.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

outcome<lec_data> failed(const std::string &message)
{
    outcome<lec_data> file;
    file.error = message;
    return file;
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
