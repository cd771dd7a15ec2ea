// `tovrin` stopped by a signal while it unpacks a packed picture: it
// unpacks in memory, so nothing of it is ever in the temporary folder, and
// the program ends as that signal ends it.
#include "BundleBuilder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

// A gzip-packed 32-bit TGA of 8192 x 4096 black pixels (128 MiB unpacked,
// a few hundred KiB packed), made without holding the picture in memory.
std::vector<std::uint8_t> bigPackedTga()
{
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> piece(1 << 20, 0);
    std::vector<std::uint8_t> buffer(1 << 16);
    const auto feed = [&](const std::uint8_t *data, std::size_t size, int flush) {
        z.next_in = const_cast<std::uint8_t *>(data);
        z.avail_in = unsigned(size);
        do {
            z.next_out = buffer.data();
            z.avail_out = unsigned(buffer.size());
            deflate(&z, flush);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0 || z.avail_in > 0);
    };
    // Uncompressed true colour, 8192 x 4096, 32 bits, top row first.
    const std::uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x20, 0x00, 0x10, 32, 0x28};
    feed(header, sizeof header, Z_NO_FLUSH);
    for (int i = 0; i < 128; ++i)
        feed(piece.data(), piece.size(), Z_NO_FLUSH);
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// The resident memory of process `pid` in KiB; 0 once it is gone.
long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

} // namespace

TEST(TovrinSignals, InterruptedUnpackingLeavesNoTemporaryFiles)
{
    tvtest::TempDir dir;
    tvtest::BundleBuilder b;
    b.add("big.tga", bigPackedTga());
    const std::string bundle = dir.write("pictures.lab", b.bytes());
    const fs::path tmp = dir.file("tmp");
    fs::create_directory(tmp);

    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        std::vector<std::string> env = {"TMPDIR=" + tmp.string()};
        for (char **e = environ; *e; ++e)
            if (std::string_view(*e).rfind("TMPDIR=", 0) != 0)
                env.emplace_back(*e);
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = TOVRIN_EXE, command = "convert", entry = "big.tga", out = dir.file("out.bmp").string(),
                    bundleArg = bundle;
        char *argv[] = {program.data(), command.data(), bundleArg.data(), entry.data(), out.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()), 0);

        // Wait until the unpacking holds some of its 128 MiB, then stop the
        // program; the temporary folder stays empty all the while.
        bool seen = false, madeSomething = false;
        int status = 0;
        bool ended = false;
        const auto start = std::chrono::steady_clock::now();
        while (!seen && !ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
            madeSomething = madeSomething || !fs::is_empty(tmp);
            if (residentKiB(pid) > 48 * 1024)
                seen = true;
            if (!seen) {
                ended = waitpid(pid, &status, WNOHANG) == pid;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (seen)
            kill(pid, sig);
        if (!ended) {
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        ASSERT_TRUE(seen) << "the unpacking never began";
        EXPECT_FALSE(madeSomething);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path();
        fs::remove_all(tmp);
        fs::create_directory(tmp);
    }
}
