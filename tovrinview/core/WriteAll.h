// The one loop that hands bytes to a file descriptor until all are written.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace tv {

// Writes all `n` bytes to `fd`, again after a call the system interrupted
// (EINTR) or cut short. Returns 0, or the system's error number.
inline int writeAll(int fd, const std::uint8_t *data, std::size_t n)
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

} // namespace tv
