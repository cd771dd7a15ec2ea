#include "SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tv {

int openRetrying(const char *path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int openAtRetrying(int dirFd, const char *name, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::openat(dirFd, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int writeAll(int fd, const std::uint8_t *data, std::size_t n)
{
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += put;
        n -= std::size_t(put);
    }
    return 0;
}

int writeAllAt(int fd, const std::uint8_t *data, std::size_t n, std::uint64_t offset)
{
    while (n > 0) {
        const ssize_t put = ::pwrite(fd, data, n, off_t(offset));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += put;
        n -= std::size_t(put);
        offset += std::uint64_t(put);
    }
    return 0;
}

std::uint64_t copyInKernel(int from, loff_t *pos, int to, std::uint64_t n, std::uint64_t piece, bool &refused,
                           const std::function<void(std::uint64_t)> &advanced)
{
    std::uint64_t done = 0;
    while (done < n) {
        const auto want = std::size_t(std::min(n - done, piece));
        const ssize_t got = ::copy_file_range(from, pos, to, nullptr, want, 0);
        if (got > 0) {
            done += std::uint64_t(got);
            if (advanced)
                advanced(std::uint64_t(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                        errno == ENOTSUP || errno == EPERM || errno == EBADF || errno == ETXTBSY))
            refused = true;
        break;
    }
    return done;
}

} // namespace tv
