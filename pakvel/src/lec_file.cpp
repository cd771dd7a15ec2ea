// Reading a LEC file whole.
#include "lec_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

outcome<lec_data> failed(const std::string &message)
{
    outcome<lec_data> file;
    file.error = message;
    return file;
}

class fd_closer {
public:
    explicit fd_closer(int fd) : fd_(fd) {}
    ~fd_closer() { ::close(fd_); }
    fd_closer(const fd_closer &) = delete;
    fd_closer &operator=(const fd_closer &) = delete;

private:
    int fd_;
};

// Room for a file's bytes. A game's file is tens of megabytes, and faulting
// that in 4 KB pages (then walking it with as many TLB entries) cost more
// than reading it; in 2 MB pages, where the system lends them, it costs
// little. The advice is only advice: without it the buffer works the same.
unsigned char *allocate_file_buffer(std::size_t size)
{
    constexpr std::size_t huge_page = std::size_t(2) << 20;
    if (size < huge_page)
        // malloc(0) may give a null pointer, so an empty file still gets
        // one byte and is then refused by the walk.
        return static_cast<unsigned char *>(std::malloc(size ? size : 1));
    const std::size_t rounded = (size + huge_page - 1) / huge_page * huge_page;
    void *buffer = std::aligned_alloc(huge_page, rounded);
    if (buffer)
        ::madvise(buffer, rounded, MADV_HUGEPAGE);
    return static_cast<unsigned char *>(buffer);
}

}   // namespace

outcome<lec_data> parse_lec(lec_buffer buffer, std::size_t size)
{
    xor_decode(buffer.get(), size);
    outcome<lec_index> index = index_lec(buffer.get(), size);
    if (!index.ok())
        return failed(index.error);
    outcome<lec_data> file;
    file.value.index = std::move(index.value);
    file.value.data = std::move(buffer);
    file.value.size = size;
    return file;
}

outcome<lec_data> read_lec_file(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failed("Cannot open LEC file");
    const fd_closer closer(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return failed("Cannot read LEC file");
    const std::uint64_t size = std::uint64_t(info.st_size);
    if (size > max_lec_file_bytes)
        return failed(std::string(path) + " is too large for a LEC file: " + std::to_string(size >> 20) +
                      " MB, at most " + std::to_string(max_lec_file_bytes >> 20) + " MB are read");

    lec_buffer buffer(allocate_file_buffer(std::size_t(size)));
    if (!buffer)
        return failed("Not enough memory");
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer.get() + got, std::size_t(size) - got);
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes that were never read would be walked as if they were data.
        if (n <= 0)
            return failed("Cannot read LEC file");
        got += std::size_t(n);
    }
    return parse_lec(std::move(buffer), std::size_t(size));
}
