// The system calls the core repeats, each wrapped once: again after an
// interruption (EINTR), until all is done or the system refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace tv {

// open(2), again while the system interrupts it. Returns the descriptor, or
// -1 with errno set.
int openRetrying(const char *path, int flags, mode_t mode = 0);
// The same relative to the folder `dirFd` (openat(2)).
int openAtRetrying(int dirFd, const char *name, int flags, mode_t mode = 0);

// Writes all `n` bytes to `fd`, again after a call the system interrupted
// (EINTR) or cut short. Returns 0, or the system's error number.
int writeAll(int fd, const std::uint8_t *data, std::size_t n);

// The same at `offset` of the file (pwrite(2)), leaving its position.
int writeAllAt(int fd, const std::uint8_t *data, std::size_t n, std::uint64_t offset);

// Lets the kernel copy up to n bytes from `from` (at *pos, moved on, or its
// own position when pos is null) to the end of `to` (copy_file_range), at
// most `piece` bytes a call, calling `advanced` after each. Returns the
// bytes it copied; fewer than n means the source ended or the kernel
// refused, and the caller carries on through a buffer, which meets any real
// error again and words it. `refused` is set when the refusal holds for
// every later copy between such files too (another file system, no such call).
std::uint64_t copyInKernel(int from, loff_t *pos, int to, std::uint64_t n, std::uint64_t piece, bool &refused,
                           const std::function<void(std::uint64_t)> &advanced = {});

} // namespace tv
