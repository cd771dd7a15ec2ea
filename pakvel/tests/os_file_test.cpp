// The file helpers on pipes and files: whole transfers through short reads
// and writes and through signals that interrupt them, the errors they give
// back, descriptors closed exactly once, and the file buffer's sizes.
#include "os_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<unsigned char> counting_bytes(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    std::iota(bytes.begin(), bytes.end(), static_cast<unsigned char>(0));
    return bytes;
}

// A signal whose handler does nothing and does not restart calls: a read
// or write waiting on a pipe returns EINTR when it arrives. SIGPIPE is
// ignored meanwhile, so that writing into a pipe nobody reads reports EPIPE
// rather than ending the test program.
class interrupting_signal {
public:
    interrupting_signal()
    {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &old_usr1_);
        action.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &action, &old_pipe_);
    }
    ~interrupting_signal()
    {
        sigaction(SIGUSR1, &old_usr1_, nullptr);
        sigaction(SIGPIPE, &old_pipe_, nullptr);
    }

private:
    struct sigaction old_usr1_ {
    }, old_pipe_{};
};

// A thread running one of the helpers on its end of a pipe, which it closes
// when the helper returns: the other side then sees the end of the file or
// EPIPE instead of waiting for ever.
class pipe_side {
public:
    pipe_side(int fd, std::function<int(int)> helper)
        : thread_([this, fd, helper = std::move(helper)] {
              tid_ = ::gettid();
              unique_fd end(fd);
              result_ = helper(end.get());
              end.close();
              returned_ = true;
          })
    {
        while (tid_ == 0)
            std::this_thread::yield();
    }
    ~pipe_side()
    {
        if (thread_.joinable())
            thread_.join();
    }

    // True once the thread waits in the system call `number`; false when the
    // helper returned first.
    bool waits_in(long number) const
    {
        while (!returned_) {
            std::ifstream syscall("/proc/self/task/" + std::to_string(tid_) + "/syscall");
            long current = -1;   // "running" reads as no number
            if (syscall >> current && current == number)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void interrupt() { pthread_kill(thread_.native_handle(), SIGUSR1); }
    int result()
    {
        thread_.join();
        return result_;
    }

private:
    std::atomic<pid_t> tid_{0};
    std::atomic<bool> returned_{false};
    int result_ = -1;
    std::thread thread_;   // last: it uses the members above
};

}   // namespace

TEST(OsFile, ASignalWhileWaitingOnAPipeNeitherEndsNorCutsTheTransfer)
{
    const interrupting_signal handler;
    const std::vector<unsigned char> bytes = counting_bytes(1u << 20);

    {
        SCOPED_TRACE("reading");
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::vector<unsigned char> got(bytes.size());
        pipe_side reader(ends[0], [&](int fd) { return read_all(fd, got.data(), got.size()); });
        ASSERT_TRUE(reader.waits_in(SYS_read));
        reader.interrupt();
        EXPECT_TRUE(reader.waits_in(SYS_read));
        unique_fd writing(ends[1]);
        write_all(writing.get(), bytes.data(), bytes.size());
        writing.close();
        EXPECT_EQ(reader.result(), 0);
        EXPECT_TRUE(got == bytes);
    }
    {
        SCOPED_TRACE("writing");
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // The pipe full before the writer starts: its first write waits
        // with nothing written, and the signal interrupts it there.
        ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
        std::size_t filled = 0;
        while (::write(ends[1], bytes.data(), 1) == 1)
            ++filled;
        ASSERT_EQ(::fcntl(ends[1], F_SETFL, 0), 0);
        pipe_side writer(ends[1], [&](int fd) { return write_all(fd, bytes.data(), bytes.size()); });
        ASSERT_TRUE(writer.waits_in(SYS_write));
        writer.interrupt();
        EXPECT_TRUE(writer.waits_in(SYS_write));
        std::vector<unsigned char> got(filled + bytes.size());
        unique_fd reading(ends[0]);
        EXPECT_EQ(read_all(reading.get(), got.data(), got.size()), 0);
        reading.close();
        EXPECT_EQ(writer.result(), 0);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), got.begin() + std::ptrdiff_t(filled)));
    }
}

TEST(OsFile, ReadingPastTheEndAndWritingIntoAClosedPipeFail)
{
    temp_dir dir;
    const std::string path = dir.file("short");
    std::ofstream(path, std::ios::binary) << "twelve bytes";
    struct cases {
        std::size_t want;
        int result;
    };
    for (const cases c : {cases{12, 0}, cases{5, 0}, cases{13, EIO}, cases{1 << 20, EIO}}) {
        SCOPED_TRACE(c.want);
        const unique_fd fd(open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.valid());
        std::vector<unsigned char> into(c.want);
        EXPECT_EQ(read_all(fd.get(), into.data(), into.size()), c.result);
    }

    EXPECT_FALSE(unique_fd(open_retrying(dir.file("missing").c_str(), O_RDONLY)).valid());
    EXPECT_EQ(errno, ENOENT);

    // SIGPIPE would end the test program rather than let write report it.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const unique_fd writing(ends[1]);
    const std::vector<unsigned char> bytes = counting_bytes(1000);
    EXPECT_EQ(write_all(writing.get(), bytes.data(), bytes.size()), EPIPE);
    sigaction(SIGPIPE, &old, nullptr);
}

TEST(OsFile, DescriptorsAreClosedOnceWhereverTheyGo)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int read_end = ends[0];
    {
        unique_fd first(read_end);
        unique_fd second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(second.get(), read_end);
        unique_fd third(ends[1]);
        third = std::move(second);   // the write end closes here
        EXPECT_EQ(third.get(), read_end);
        EXPECT_EQ(::fcntl(ends[1], F_GETFD), -1);
        EXPECT_GE(::fcntl(read_end, F_GETFD), 0);
        EXPECT_EQ(third.close(), 0);
        EXPECT_FALSE(third.valid());
        EXPECT_EQ(third.close(), 0);   // a second close is nothing
    }
    EXPECT_EQ(::fcntl(read_end, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(OsFile, FileBuffersHoldTheirSizeAndRefuseWhatCannotBeCounted)
{
    for (const std::size_t size : {std::size_t(0), std::size_t(1), (std::size_t(2) << 20) - 1, std::size_t(2) << 20,
                                   (std::size_t(5) << 20) + 3}) {
        SCOPED_TRACE(size);
        unsigned char *buffer = allocate_file_buffer(size);
        ASSERT_NE(buffer, nullptr);
        // Every byte is there to be written.
        if (size > 0) {
            buffer[0] = 1;
            buffer[size - 1] = 2;
        }
        std::free(buffer);
    }
    EXPECT_EQ(allocate_file_buffer(SIZE_MAX), nullptr);
    EXPECT_EQ(allocate_file_buffer(SIZE_MAX - (std::size_t(1) << 20)), nullptr);
}
