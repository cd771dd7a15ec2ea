#include "TempFiles.h"

#include "Errors.h"
#include "SystemPath.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

namespace {

// The live directories, where a signal handler can read them: fixed
// storage, a slot published only once its path is complete. A program
// holds one or two TempFiles at a time; more go without signal cleanup.
struct Slot {
    std::atomic<bool> used{false};
    std::atomic<bool> ready{false};
    char path[4096] = {};
};
std::array<Slot, 8> g_slots;

int claimSlot(const std::string &dir)
{
    if (dir.size() >= sizeof(Slot::path))
        return -1;
    for (std::size_t i = 0; i < g_slots.size(); ++i) {
        bool expected = false;
        if (g_slots[i].used.compare_exchange_strong(expected, true)) {
            std::memcpy(g_slots[i].path, dir.c_str(), dir.size() + 1);
            g_slots[i].ready.store(true);
            return int(i);
        }
    }
    return -1;
}

void releaseSlot(int slot)
{
    if (slot < 0)
        return;
    g_slots[std::size_t(slot)].ready.store(false);
    g_slots[std::size_t(slot)].used.store(false);
}

// Only async-signal-safe calls: unlink, rmdir, signal, raise.
void removeOnSignal(int sig)
{
    const char *names[] = {TempFiles::kTgaImage, TempFiles::kTile, TempFiles::kAudio};
    for (Slot &slot : g_slots) {
        if (!slot.ready.load())
            continue;
        char file[sizeof(Slot::path) + 32];
        const std::size_t length = std::strlen(slot.path);
        for (const char *name : names) {
            std::memcpy(file, slot.path, length);
            file[length] = '/';
            std::memcpy(file + length + 1, name, std::strlen(name) + 1);
            ::unlink(file);
        }
        ::rmdir(slot.path);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

void TempFiles::removeAllOnSignal()
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        ::sigaction(sig, nullptr, &old);
        // A signal the program was started to ignore (nohup, a background
        // job's SIGINT) stays ignored.
        if (old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = removeOnSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    }
}

TempFiles::TempFiles(std::string baseDir) : m_base(std::move(baseDir)) {}

TempFiles::~TempFiles()
{
    // A run that ends without its close step still leaves nothing behind.
    if (hasDirectory()) {
        remove(kTile);
        remove(kTgaImage);
        remove(kAudio);
        removeDirectory();
    }
    releaseSlot(m_slot);
}

std::string TempFiles::path(const char *name)
{
    if (m_dir.empty()) {
        std::string base = m_base;
        if (base.empty()) {
            const char *env = std::getenv("TMPDIR");
            base = (env && *env) ? env : "/tmp";
        }
        if (base.back() != '/')
            base += '/';
        std::string templ = base + "tovrinview-XXXXXX";
        // A base holding a zero byte would put the directory at its cut-off start.
        systemPath(templ);
        // mkdtemp makes the directory with mode 0700.
        if (!::mkdtemp(templ.data()))
            throw FileError("Cannot create a temporary directory in \"" + base + "\": " + std::strerror(errno));
        m_dir = templ;
        m_slot = claimSlot(m_dir);
    }
    return m_dir + '/' + name;
}

bool TempFiles::exists(const char *name) const
{
    if (m_dir.empty())
        return false;
    struct stat st {};
    return ::lstat(systemPath(m_dir + '/' + name), &st) == 0;
}

bool TempFiles::remove(const char *name)
{
    if (!exists(name))
        return true;
    return ::unlink(systemPath(m_dir + '/' + name)) == 0;
}

bool TempFiles::removeDirectory()
{
    if (m_dir.empty())
        return true;
    if (::rmdir(systemPath(m_dir)) != 0 && errno != ENOENT)
        return false;
    releaseSlot(m_slot);
    m_slot = -1;
    m_dir.clear();
    return true;
}

} // namespace tv
