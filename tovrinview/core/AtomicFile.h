// Replacing a file so that it is, at every moment, either the old file or the
// whole new one: the bytes go to a new file beside it, which is flushed to
// disk and then renamed over it, and the folder is flushed too. Pure file
// work, no window code.
#pragma once

#include "Errors.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tv {

// Scratch files of this class are named ".tovrin-<target name>.<6 random
// characters>.tmp", so that one left behind by a killed process is
// recognisable and removed by the next write into the same folder.
inline constexpr std::string_view kAtomicTempPrefix = ".tovrin-";
inline constexpr std::string_view kAtomicTempSuffix = ".tmp";

// Whether `fileName` (no folder) has the form of such a scratch file.
bool isAtomicTempName(std::string_view fileName);

// Removes the scratch files of this class in `folder` that no live process
// holds (each writer keeps a lock on its own file until it is renamed or
// removed), and only files of this user. Returns how many it removed;
// errors are ignored, as the files are only clutter.
std::size_t removeStaleTempFiles(const std::string &folder);

// What tells a file's contents apart from an earlier state without reading
// it: the file itself (device and inode), its size and its modification time.
struct FileStamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const FileStamp &) const = default;
};
// Throws FileError naming the path when it cannot be read.
FileStamp fileStampOf(const std::string &path);
FileStamp fileStampOf(int fd);

// A failure of AtomicFile: what() names the target; code() is the
// system's error number, for callers that word the failure their own way.
class AtomicFileError : public FileError {
public:
    AtomicFileError(const std::string &what, int code) : FileError(what), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

struct AtomicFileOptions {
    // The permissions a new target gets (before the umask).
    unsigned newFileMode = 0666;
    // Whether the constructor first removes stale scratch files of the
    // folder (reading the whole folder each time).
    bool removeStale = true;
};

// One new file in the making. The constructor creates the scratch file
// (after removing stale ones in the same folder; an existing target this
// process may not write is refused); commit() puts it in
// place; without a commit the destructor removes it. Every failure throws
// AtomicFileError in words that name the target, and leaves the target as
// it was.
class AtomicFile {
public:
    explicit AtomicFile(std::string target, const AtomicFileOptions &options = {});
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // The scratch file, open for writing (-1 after commit or discard).
    int nativeHandle() const { return m_fd; }
    const std::string &target() const { return m_target; }
    const std::string &tempPath() const { return m_temp; }

    // Reserves `bytes` on disk for the file ahead of writing, so that a
    // disk without room fails now rather than part-way. File systems that
    // cannot reserve are left to fail at the write instead.
    void reserve(std::uint64_t bytes);
    // Gives the new file, at commit, the permissions and owner of the open
    // file `fd` instead of the target's (a copy of that file).
    void keepPermissionsOf(int fd);
    void write(const std::uint8_t *data, std::size_t n);
    // Starts writing to the disk what was written so far, without waiting
    // for it: a long write that ends in commit()'s flush then overlaps its
    // copying with the disk's work instead of doing one after the other.
    // Only a hint; nothing is reported.
    void startWriteBack() noexcept;
    // `n` bytes at `offset` of the file, its write position left as it was.
    void writeAt(std::uint64_t offset, const std::uint8_t *data, std::size_t n);

    // Flushes the file, gives it the target's permissions (a new target:
    // the usual ones for a new file), renames it over the target and
    // flushes the folder. Not durable: the same without the two flushes to
    // disk (a failure or a kill still leaves the old file or the new one).
    enum class Durability { durable, notDurable };
    void commit(Durability durability = Durability::durable);
    // Removes the scratch file now; commit() is then no longer possible.
    void discard() noexcept;

    // Turns an error number of a write into the words of a message about
    // the target ("Cannot write \"x.lab\": No space left on device").
    [[noreturn]] void fail(std::string_view doing, int err) const;

private:
    std::string m_target;
    std::string m_folder;
    std::string m_temp;
    int m_fd = -1;
    // Whether commit gives the file m_targetMode and the owner below.
    bool m_givePermissions = false;
    unsigned m_targetMode = 0;
    unsigned m_targetUid = 0, m_targetGid = 0;
};

// Flushes a folder's entry list to disk (after a rename or link in it).
void syncFolder(const std::string &folder);

// The folder part of a path ("." for a bare name).
std::string folderOf(const std::string &path);

} // namespace tv
