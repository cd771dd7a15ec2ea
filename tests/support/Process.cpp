#include "testsupport/Process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char **environ;

namespace testsupport {

namespace {

// Reads every open descriptor until all of them end, so that neither pipe
// can fill up and stall the child.
void drain(std::vector<std::pair<int, std::string *>> sources)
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

std::vector<char *> argvOf(std::vector<std::string> &store)
{
    std::vector<char *> argv;
    for (auto &a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

} // namespace

ProcessResult runProcess(const std::string &program, const std::vector<std::string> &args,
                         const ProcessOptions &options)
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
    const std::vector<char *> argv = argvOf(argvStore);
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
        drain({{outPipe[0], &result.out}, {master, &result.err}});
    } else {
        ::close(errPipe[1]);
        drain({{outPipe[0], &result.out}, {errPipe[0], &result.err}});
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    result.signalled = !WIFEXITED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::vector<std::string> lines(const std::string &text)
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

int spawnQuietly(const std::vector<std::string> &argv, double *cpuSeconds, const char *stderrPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> store = argv;
    const std::vector<char *> args = argvOf(store);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    if (cpuSeconds)
        *cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double timeQuietly(const std::vector<std::string> &argv)
{
    const auto start = std::chrono::steady_clock::now();
    const int rc = spawnQuietly(argv);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return rc == 0 ? took.count() : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace testsupport
