// A bundle opened for reading, under the one policy every reader follows:
// the window, every tovrin command, extraction and the writers open through
// it. It decides what a file that cannot be opened, a damaged header, an
// older layout and a table that fails part-way mean; the front ends only
// frame its reasons for their screens.
#pragma once

#include "AtomicFile.h"
#include "Bundle.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tv {

// The file could not be opened at all; what() names the file already.
class BundleOpenError : public FileError {
public:
    using FileError::FileError;
};

// The file does not start "LABN". what() is the refusal as a message box
// shows it; message() gives it in either layout.
class NotABundleError : public FormatError {
public:
    explicit NotABundleError(const std::array<std::uint8_t, 4> &firstBytes)
        : FormatError(notABundleMessage(firstBytes, MessageLayout::Box)), m_firstBytes(firstBytes)
    {
    }
    std::string message(MessageLayout layout) const { return notABundleMessage(m_firstBytes, layout); }

private:
    std::array<std::uint8_t, 4> m_firstBytes;
};

class OpenBundle {
public:
    OpenBundle() = default;
    OpenBundle(const OpenBundle &) = delete;
    OpenBundle &operator=(const OpenBundle &) = delete;

    // Opens `path`, reads its header and its whole entry table.
    //  - A file that cannot be opened throws BundleOpenError; one shorter
    //    than its header throws FileError; one that is no bundle throws
    //    NotABundleError. Nothing stays open then.
    //  - A table that fails part-way throws its reason (FormatError or
    //    FileError); the file stays open and entries() holds every entry
    //    read before the failure, usable by the actions, but complete()
    //    stays false.
    // Whatever was open before is closed first.
    void open(const std::string &path);

    // The same in steps, for callers with work in between (a listing that
    // streams the table, a change that locks the file first): the file
    // alone, then its header, then the table (or a visit of it).
    void openFile(const std::string &path);
    void readHeader();
    LabLayout readTable();
    // Hands each entry to `take` as it is read, keeping none; on a failure
    // part-way `take` had every entry before it. Sets the layout.
    LabLayout forEachEntry(const std::function<void(BundleEntry &&)> &take);
    // The layout the table would be read in, without keeping anything.
    LabLayout detectLayout();

    // Closes quietly: nothing of a closed bundle is worth a message.
    void close() noexcept;

    bool isOpen() const { return m_file->isOpen(); }
    // The whole entry table was read.
    bool complete() const { return m_complete; }
    const std::string &path() const { return m_path; }
    const LABHeader &header() const { return m_header; }
    LabLayout layout() const { return m_layout; }
    const std::vector<BundleEntry> &entries() const { return m_entries; }

    // The entry a user names: the first whose name is exactly the text (as
    // UTF-8, or as listings show it), else the first that equals it apart
    // from letter case and the kind of separator; null when none does.
    const BundleEntry *find(const std::string &name) const;

    // An entry's bytes, in memory, copied to a sink or saved to a file (see
    // readEntryBytes, CopyEntryData and copyEntryToFile for the limits).
    std::vector<std::uint8_t> readEntry(const EntryRecord &entry) const;
    void copyEntry(const EntryRecord &entry, ByteSink &sink) const;
    void saveEntry(const EntryRecord &entry, const std::string &path, unsigned mode = 0666) const;

    // The file as it was when its table was read (or opened, before that),
    // for a change to be refused when it differs.
    const FileStamp &stamp() const { return m_stamp; }
    // Whether the file at path() is no longer that file: changed, replaced
    // or gone.
    bool changedOnDisk() const;

    // The open file, for the readers that take it whole (pictures, extraction).
    BundleFile &file() { return *m_file; }
    const BundleFile &file() const { return *m_file; }
    // The same file for readers on other threads. It reads only at given
    // places (readAt), so they share it safely, and it stays open for them
    // after close() or the next open, which take a file of their own.
    std::shared_ptr<const BundleFile> sharedFile() const { return m_file; }

private:
    void requireHeader() const;

    std::shared_ptr<BundleFile> m_file = std::make_shared<BundleFile>();
    std::string m_path;
    LABHeader m_header;
    bool m_haveHeader = false;
    LabLayout m_layout = LabLayout::newer;
    std::vector<BundleEntry> m_entries;
    bool m_complete = false;
    FileStamp m_stamp;
};

} // namespace tv
