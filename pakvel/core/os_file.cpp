#include "os_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

unique_fd::~unique_fd()
{
    close();
}

unique_fd &unique_fd::operator=(unique_fd &&other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int unique_fd::close()
{
    if (fd_ < 0)
        return 0;
    // Linux frees the descriptor even when close fails, EINTR included: it
    // is never closed twice.
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
}

int open_retrying(const char *path, int flags, mode_t mode)
{
    int fd;
    do
        fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int openat_retrying(int dir, const char *name, int flags, mode_t mode)
{
    int fd;
    do
        fd = ::openat(dir, name, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

namespace {

// Moves all `size` bytes through `step` (read or write), again after a
// signal; a short end of data counts as EIO.
template <typename Byte, typename Step>
int transfer_all(int fd, Byte *at, std::size_t size, Step step)
{
    while (size > 0) {
        const ssize_t n = step(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        at += n;
        size -= std::size_t(n);
    }
    return 0;
}

}   // namespace

int write_all(int fd, const void *data, std::size_t size)
{
    return transfer_all(fd, static_cast<const unsigned char *>(data), size, ::write);
}

int read_all(int fd, void *data, std::size_t size)
{
    return transfer_all(fd, static_cast<unsigned char *>(data), size, ::read);
}

unsigned char *allocate_file_buffer(std::size_t size)
{
    constexpr std::size_t huge_page = std::size_t(2) << 20;
    if (size < huge_page)
        // malloc(0) may give a null pointer, so an empty file still gets
        // one byte.
        return static_cast<unsigned char *>(std::malloc(size ? size : 1));
    if (size > SIZE_MAX - huge_page)
        return nullptr;
    const std::size_t rounded = (size + huge_page - 1) / huge_page * huge_page;
    void *buffer = std::aligned_alloc(huge_page, rounded);
    // Only advice: without it the buffer works the same.
    if (buffer)
        ::madvise(buffer, rounded, MADV_HUGEPAGE);
    return static_cast<unsigned char *>(buffer);
}

void advise_huge_pages(void *data, std::size_t size)
{
    constexpr std::uintptr_t huge_page = std::uintptr_t(2) << 20;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t start = (at + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t end = (at + size) & ~(huge_page - 1);
    if (size > huge_page && end > start)
        ::madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}
