// Reading a LEC file whole.
#include "lec_file.h"

#include "os_file.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

lec_data failed(const std::string &message)
{
    lec_data file;
    file.error = message;
    return file;
}

}   // namespace

lec_data parse_lec(lec_buffer buffer, std::size_t size)
{
    lec_data file;
    xor_decode(buffer.get(), size);
    file.index = index_lec(buffer.get(), size);
    if (!file.index.ok()) {
        file.error = file.index.error;
        return file;
    }
    file.data = std::move(buffer);
    file.size = size;
    return file;
}

lec_data read_lec_file(const char *path)
{
    const unique_fd fd(open_retrying(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return failed("Cannot open LEC file\n");
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return failed("Cannot read LEC file\n");
    const std::uint64_t size = std::uint64_t(info.st_size);
    if (size > max_lec_file_bytes)
        return failed(std::string(path) + " is too large for a LEC file: " + std::to_string(size >> 20) +
                      " MB, at most " + std::to_string(max_lec_file_bytes >> 20) + " MB are read\n");

    lec_buffer buffer(allocate_file_buffer(std::size_t(size)));
    if (!buffer)
        return failed("Not enough memory\n");
    if (read_all(fd.get(), buffer.get(), std::size_t(size)) != 0)
        return failed("Cannot read LEC file\n");
    return parse_lec(std::move(buffer), std::size_t(size));
}
