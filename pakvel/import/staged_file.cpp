#include "staged_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The names of the staged files, where a signal handler can read them
// without allocating or locking: a slot is filled (or emptied) only while
// the signals are held, so the handler never sees half a name.
struct staged_name {
    volatile std::sig_atomic_t live = 0;
    char path[PATH_MAX] = {};
};
constexpr int staged_name_slots = 8;
staged_name staged_names[staged_name_slots];

constexpr int stopping_signals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t stopping_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stopping_signals)
        sigaddset(&set, sig);
    return set;
}

extern "C" void remove_staged_and_stop(int sig)
{
    const int saved = errno;
    for (staged_name &s : staged_names)
        if (s.live)
            ::unlink(s.path);
    // Once this handler returns, the signal (blocked while it runs) arrives
    // again and ends the program the default way.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = saved;
}

// A free slot holding `path`, or -1. Call with the signals held.
int claim_slot(const char *path)
{
    if (std::strlen(path) >= PATH_MAX)
        return -1;
    for (int i = 0; i < staged_name_slots; ++i)
        if (!staged_names[i].live) {
            std::strcpy(staged_names[i].path, path);
            staged_names[i].live = 1;
            return i;
        }
    return -1;
}

std::string reason(int code)
{
    return std::strerror(code);
}

bool sync_folder(const std::string &folder, std::string &error)
{
    const unique_fd dir(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid() || ::fsync(dir.get()) != 0) {
        error = "Cannot sync the folder " + folder + ": " + reason(errno);
        return false;
    }
    return true;
}

std::string file_name_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}   // namespace

std::string folder_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void remove_staged_files_on_signals()
{
    struct sigaction action {};
    action.sa_handler = remove_staged_and_stop;
    action.sa_mask = stopping_set();   // one handler at a time
    for (int sig : stopping_signals) {
        struct sigaction old {};
        // A signal ignored when the program started (nohup, a background
        // job) stays ignored.
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            ::sigaction(sig, &action, nullptr);
    }
}

signals_held::signals_held()
{
    const sigset_t set = stopping_set();
    ::sigprocmask(SIG_BLOCK, &set, &before_);
}

signals_held::~signals_held()
{
    ::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

staged_file::~staged_file()
{
    discard();
}

void staged_file::discard()
{
    const signals_held held;
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
    if (slot_ >= 0)
        staged_names[slot_].live = 0;
    slot_ = -1;
    fd_.close();
}

bool staged_file::stage(const std::string &target, std::span<const std::uint8_t> bytes, std::string &error)
{
    discard();
    target_ = target;
    std::string pattern = folder_of(target) + "/." + file_name_of(target) + ".pakvel-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = -1;
    {
        // Made and named for the signal handler in one step: a signal in
        // between would leave a file no one removes.
        const signals_held held;
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            error = "Cannot write beside " + target + ": " + reason(errno);
            return false;
        }
        fd_ = unique_fd(fd);
        temp_ = name.data();
        slot_ = claim_slot(name.data());
    }
    if (slot_ < 0) {
        error = "Cannot write beside " + target + ": too many files are being written at once";
        discard();
        return false;
    }
    // The new file keeps the permissions of the one it replaces.
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0)
        ::fchmod(fd, info.st_mode & 07777);
    else
        ::fchmod(fd, 0644);

    int code = write_all(fd, bytes.data(), bytes.size());
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    if (code == 0)
        code = fd_.close();
    if (code != 0) {
        error = "Cannot write " + target + ": " + reason(code);
        discard();
        return false;
    }
    return true;
}

bool staged_file::commit(std::string &error)
{
    if (temp_.empty()) {
        error = "Nothing was staged for " + target_;
        return false;
    }
    {
        const signals_held held;
        if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            error = "Cannot replace " + target_ + ": " + reason(errno);
            discard();
            return false;
        }
        temp_.clear();
        staged_names[slot_].live = 0;
        slot_ = -1;
    }
    return sync_folder(folder_of(target_), error);
}

bool keep_backup(const std::string &path, std::string &error)
{
    const std::string backup = path + ".bak";
    struct stat info {};
    if (::lstat(backup.c_str(), &info) == 0)
        return true;
    if (::link(path.c_str(), backup.c_str()) == 0)
        return sync_folder(folder_of(path), error);
    // No hard links here: a copy, written whole.
    const unique_fd in(open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid() || ::fstat(in.get(), &info) != 0) {
        error = "Cannot read " + path + " to keep it as " + backup + ": " + reason(errno);
        return false;
    }
    std::vector<std::uint8_t> bytes(std::size_t(info.st_size));
    if (const int code = read_all(in.get(), bytes.data(), bytes.size()); code != 0) {
        error = "Cannot read " + path + " to keep it as " + backup + ": " + reason(code);
        return false;
    }
    staged_file copy;
    return copy.stage(backup, bytes, error) && copy.commit(error);
}
