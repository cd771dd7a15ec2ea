#include "AtomicFile.h"

#include "Errors.h"
#include "SystemPath.h"
#include "SystemCalls.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

namespace {

constexpr std::size_t kRandomChars = 6;
// Room for the prefix, the random part and the suffix within a file name of
// 255 bytes.
constexpr std::size_t kMaxTargetNameInTemp = 200;

std::string randomChars()
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char raw[kRandomChars] = {};
    std::size_t got = 0;
    while (got < sizeof raw) {
        const ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    if (got < sizeof raw) {
        // No random source: the time and the process still make a name
        // that O_EXCL checks against the folder.
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        std::uint64_t v = std::uint64_t(ts.tv_nsec) ^ (std::uint64_t(::getpid()) << 20) ^ std::uint64_t(ts.tv_sec);
        for (auto &c : raw) {
            c = static_cast<unsigned char>(v);
            v = v * 6364136223846793005ULL + 1442695040888963407ULL;
        }
    }
    std::string out;
    for (unsigned char c : raw)
        out += kAlphabet[c % (sizeof kAlphabet - 1)];
    return out;
}

std::string fileNameOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

FileStamp stampOf(const struct stat &st)
{
    FileStamp s;
    s.device = std::uint64_t(st.st_dev);
    s.inode = std::uint64_t(st.st_ino);
    s.size = std::int64_t(st.st_size);
    s.mtimeSec = std::int64_t(st.st_mtim.tv_sec);
    s.mtimeNsec = std::int64_t(st.st_mtim.tv_nsec);
    return s;
}

} // namespace

bool isAtomicTempName(std::string_view name)
{
    const std::size_t fixed = kAtomicTempPrefix.size() + 1 + kRandomChars + kAtomicTempSuffix.size();
    if (name.size() <= fixed || !name.starts_with(kAtomicTempPrefix) || !name.ends_with(kAtomicTempSuffix))
        return false;
    const std::string_view random = name.substr(name.size() - kAtomicTempSuffix.size() - kRandomChars, kRandomChars);
    if (name[name.size() - kAtomicTempSuffix.size() - kRandomChars - 1] != '.')
        return false;
    for (char c : random)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

std::string folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

void syncFolder(const std::string &folder)
{
    const int fd = openRetrying(systemPath(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Some file systems cannot sync a folder (EINVAL); the rename before
    // it has happened either way, so nothing is reported.
    ::fsync(fd);
    ::close(fd);
}

std::size_t removeStaleTempFiles(const std::string &folder)
{
    const int dirFd = openRetrying(systemPath(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    std::size_t removed = 0;
    while (const dirent *e = ::readdir(dir)) {
        if (!isAtomicTempName(e->d_name))
            continue;
        const int fd = openAtRetrying(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {};
        struct stat named {};
        // A writer holds its lock from just after creating its file until
        // it is renamed or removed; one that gets the lock first checks
        // afterwards that its file still has its name, and starts again if
        // not. So a file whose lock is free, and still under that name,
        // belongs to no live writer.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dirFd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(held, named) && ::unlinkat(dirFd, e->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

FileStamp fileStampOf(const std::string &path)
{
    struct stat st {};
    if (::stat(systemPath(path), &st) != 0)
        throw FileError("Cannot read the state of " + quotedPath(path) + ": " + std::strerror(errno));
    return stampOf(st);
}

FileStamp fileStampOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw FileError(std::string("Cannot read the state of an open file: ") + std::strerror(errno));
    return stampOf(st);
}

AtomicFile::AtomicFile(std::string target, const AtomicFileOptions &options)
    : m_target(std::move(target)), m_folder(folderOf(m_target))
{
    const char *cTarget = systemPath(m_target);
    struct stat st {};
    if (::lstat(cTarget, &st) == 0) {
        if (S_ISDIR(st.st_mode))
            fail("Cannot write", EISDIR);
        // A link is replaced by the file, never written through; a
        // caller that means the file behind it resolves the path first.
        if (S_ISREG(st.st_mode)) {
            // A file its owner made read-only is not replaced behind their back.
            if (::access(cTarget, W_OK) != 0)
                fail("Cannot write", errno);
            m_givePermissions = true;
            m_targetMode = unsigned(st.st_mode & 07777);
            m_targetUid = unsigned(st.st_uid);
            m_targetGid = unsigned(st.st_gid);
        }
    } else if (errno != ENOENT) {
        fail("Cannot write", errno);
    }

    if (options.removeStale)
        removeStaleTempFiles(m_folder);

    std::string name = fileNameOf(m_target);
    if (name.size() > kMaxTargetNameInTemp)
        name.resize(kMaxTargetNameInTemp);
    const std::string base =
        (m_folder == "/" ? std::string("/") : m_folder + "/") + std::string(kAtomicTempPrefix) + name + ".";
    // An existing target's contents stay private until its own permissions
    // are given at commit; a new file is made as any new file is.
    const mode_t mode = m_givePermissions ? 0600 : mode_t(options.newFileMode);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = base + randomChars() + std::string(kAtomicTempSuffix);
        const int fd = openRetrying(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            const int err = errno;
            throw AtomicFileError("Cannot write " + quotedPath(m_target) + ": cannot create a file in the folder " +
                                      quotedPath(m_folder) + ": " + std::strerror(err),
                                  err);
        }
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        struct stat held {};
        struct stat named {};
        if (locked == 0 && ::fstat(fd, &held) == 0 && ::lstat(temp.c_str(), &named) == 0 && sameFile(held, named)) {
            m_temp = temp;
            m_fd = fd;
            return;
        }
        // Another writer's clean-up took the new file before it was
        // locked; it is gone, so a new name is tried.
        ::close(fd);
    }
    fail("Cannot write", EEXIST);
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::fail(std::string_view doing, int err) const
{
    throw AtomicFileError(std::string(doing) + " " + quotedPath(m_target) + ": " + std::strerror(err), err);
}

void AtomicFile::reserve(std::uint64_t bytes)
{
    if (m_fd < 0 || bytes == 0)
        return;
    const int err = ::posix_fallocate(m_fd, 0, off_t(bytes));
    if (err == ENOSPC || err == EDQUOT || err == EFBIG)
        fail("Cannot write", err);
}

void AtomicFile::keepPermissionsOf(int fd)
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(fd, &st) != 0)
        fail("Cannot write", m_fd < 0 ? EBADF : errno);
    // Private while it is written, as the copied file may be.
    if (::fchmod(m_fd, 0600) != 0)
        fail("Cannot write", errno);
    m_givePermissions = true;
    m_targetMode = unsigned(st.st_mode & 07777);
    m_targetUid = unsigned(st.st_uid);
    m_targetGid = unsigned(st.st_gid);
}

void AtomicFile::write(const std::uint8_t *data, std::size_t n)
{
    if (m_fd < 0)
        fail("Cannot write", EBADF);
    if (const int err = writeAll(m_fd, data, n); err != 0)
        fail("Cannot write", err);
}

void AtomicFile::writeAt(std::uint64_t offset, const std::uint8_t *data, std::size_t n)
{
    if (m_fd < 0)
        fail("Cannot write", EBADF);
    if (const int err = writeAllAt(m_fd, data, n, offset); err != 0)
        fail("Cannot write", err);
}

void AtomicFile::startWriteBack() noexcept
{
    if (m_fd >= 0)
        ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void AtomicFile::commit(Durability durability)
{
    const bool durable = durability == Durability::durable;
    if (m_fd < 0)
        fail("Cannot write", EBADF);
    if (durable && ::fsync(m_fd) != 0)
        fail("Cannot write", errno);
    if (m_givePermissions) {
        // The owner first: changing it may clear set-id bits that the mode
        // then puts back. Only root may give a file away; others keep theirs.
        if (::fchown(m_fd, uid_t(m_targetUid), gid_t(m_targetGid)) != 0) {}
        ::fchmod(m_fd, mode_t(m_targetMode));
    }
    // The lock stays held (the file open) until the rename, so that no
    // clean-up in another process takes the file for a stale one.
    if (::rename(m_temp.c_str(), systemPath(m_target)) != 0)
        fail("Cannot write", errno);
    ::close(m_fd);
    m_fd = -1;
    m_temp.clear();
    if (durable)
        syncFolder(m_folder);
}

void AtomicFile::discard() noexcept
{
    if (m_fd < 0)
        return;
    // Removed while still locked, so no other process can mistake it.
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
    ::close(m_fd);
    m_fd = -1;
    m_temp.clear();
}

} // namespace tv
