// The few system calls the ripper and the export make on files, each written
// once: a signal arriving mid-call is retried rather than taken for a
// failure, and a short read or write is carried on to the end.
#pragma once

#include <sys/types.h>

#include <cstddef>

// A file descriptor closed when it goes.
class unique_fd {
public:
    explicit unique_fd(int fd = -1) : fd_(fd) {}
    ~unique_fd();
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;
    unique_fd(unique_fd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    unique_fd &operator=(unique_fd &&other) noexcept;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes it now; 0, or the errno of a failed close (a write the
    // system had kept back may report its failure only here).
    int close();

private:
    int fd_;
};

// open(2) and openat(2): the descriptor, or -1 with errno set.
int open_retrying(const char *path, int flags, mode_t mode = 0);
int openat_retrying(int dir, const char *name, int flags, mode_t mode = 0);

// Writes all `size` bytes. 0, or the errno of the failure (EIO when the
// system wrote nothing and gave no reason).
int write_all(int fd, const void *data, std::size_t size);

// Reads exactly `size` bytes. 0, or the errno of the failure (EIO when the
// file ends first: bytes never read must not be taken for data).
int read_all(int fd, void *data, std::size_t size);

// Room for `size` bytes read whole from a file, released with std::free;
// null when there is not enough memory. A large buffer lies in 2 MB pages
// where the system lends them: faulting in tens of megabytes 4 KB at a time
// (then walking them with as many TLB entries) cost more than reading them.
// Never null for a size of 0.
unsigned char *allocate_file_buffer(std::size_t size);

// The same advice for memory allocated otherwise (the whole 2 MB pages inside
// it), before it is first written: only advice, nothing changes without it.
void advise_huge_pages(void *data, std::size_t size);
