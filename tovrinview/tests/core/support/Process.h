// Runs a program as the tests' child process and collects what it wrote:
// standard output and standard error apart, or standard error on a
// pseudo-terminal, to see what a person at a terminal would see.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tvtest {

struct ProcessResult {
    int exitCode = -1; // the exit status; 128 + signal number after a signal
    std::string out, err;
};

struct ProcessOptions {
    std::filesystem::path cwd;   // empty: the tests' own
    bool stderrIsTerminal = false; // standard error on a pseudo-terminal
};

namespace detail {

// Reads every open descriptor until all of them end, so that neither pipe
// can fill up and stall the child.
inline void drain(std::vector<std::pair<int, std::string *>> sources)
{
    while (!sources.empty()) {
        std::vector<pollfd> fds;
        for (const auto &s : sources)
            fds.push_back({s.first, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll failed");
        }
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0)
                continue;
            char buf[65536];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sources[i].second->append(buf, std::size_t(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // The end of a pipe, or EIO once a pseudo-terminal's child side closed.
                ::close(fds[i].fd);
                sources.erase(sources.begin() + std::ptrdiff_t(i));
            }
        }
    }
}

} // namespace detail

inline ProcessResult runProcess(const std::string &program, const std::vector<std::string> &args,
                                const ProcessOptions &options = {})
{
    int outPipe[2], errPipe[2] = {-1, -1};
    int master = -1, slave = -1;
    if (::pipe(outPipe) != 0)
        throw std::runtime_error("pipe failed");
    if (options.stderrIsTerminal) {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
    } else if (::pipe(errPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }

    std::vector<std::string> argvStore{program};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string cwd = options.cwd.string();

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int errFd = options.stderrIsTerminal ? slave : errPipe[1];
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        ::closefrom(3);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ProcessResult result;
    if (options.stderrIsTerminal) {
        ::close(slave);
        detail::drain({{outPipe[0], &result.out}, {master, &result.err}});
    } else {
        ::close(errPipe[1]);
        detail::drain({{outPipe[0], &result.out}, {errPipe[0], &result.err}});
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Lines of a program's output without their line breaks.
inline std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return out;
}

} // namespace tvtest
