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

namespace {

// Hands `put` what is left of data[0, n) until all of it is taken, again
// after a signal; `put` is write() or pwrite() and answers as they do.
template <class Put>
int putAll(const std::uint8_t *data, std::size_t n, Put put)
{
    while (n > 0) {
        const ssize_t done = put(data, n);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += done;
        n -= std::size_t(done);
    }
    return 0;
}

} // namespace

int writeAll(int fd, const std::uint8_t *data, std::size_t n)
{
    return putAll(data, n, [fd](const std::uint8_t *p, std::size_t m) { return ::write(fd, p, m); });
}

int writeAllAt(int fd, const std::uint8_t *data, std::size_t n, std::uint64_t offset)
{
    return putAll(data, n, [fd, &offset](const std::uint8_t *p, std::size_t m) {
        const ssize_t done = ::pwrite(fd, p, m, off_t(offset));
        if (done > 0)
            offset += std::uint64_t(done);
        return done;
    });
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
