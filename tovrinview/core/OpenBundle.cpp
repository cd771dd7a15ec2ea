#include "OpenBundle.h"

#include "CodePage.h"
#include "EntryPattern.h"

namespace tv {

void OpenBundle::open(const std::string &path)
{
    openFile(path);
    readHeader();
    readTable();
}

void OpenBundle::openFile(const std::string &path)
{
    close();
    m_path = path;
    try {
        m_file->open(path);
    } catch (const FileError &e) {
        throw BundleOpenError(e.what());
    }
    m_stamp = fileStampOf(m_file->nativeHandle());
}

void OpenBundle::readHeader()
{
    try {
        m_header = ReadLABHeader(*m_file);
    } catch (...) {
        close();
        throw;
    }
    if (!hasLabMagic(m_header)) {
        const NotABundleError refusal(m_header.Magic);
        close();
        throw refusal;
    }
    m_haveHeader = true;
}

void OpenBundle::requireHeader() const
{
    if (!m_haveHeader)
        throw FileError("The bundle is not open");
}

LabLayout OpenBundle::readTable()
{
    requireHeader();
    m_entries.clear();
    m_complete = false;
    // A failure part-way leaves the entries before it in m_entries.
    m_layout = ReadEntries(*m_file, m_header, m_entries);
    m_stamp = fileStampOf(m_file->nativeHandle());
    m_complete = true;
    return m_layout;
}

LabLayout OpenBundle::forEachEntry(const std::function<void(BundleEntry &&)> &take)
{
    requireHeader();
    m_layout = ForEachEntry(*m_file, m_header, take);
    return m_layout;
}

LabLayout OpenBundle::detectLayout()
{
    requireHeader();
    return DetectLabLayout(*m_file, m_header);
}

void OpenBundle::close() noexcept
{
    if (m_file.use_count() == 1) {
        try {
            m_file->close();
        } catch (const std::exception &) {
            // Nothing was written through it; there is nothing to lose.
        }
    } else {
        // A reader elsewhere still holds it; the last one closes it.
        m_file = std::make_shared<BundleFile>();
    }
    m_header = LABHeader();
    m_haveHeader = false;
    m_layout = LabLayout::newer;
    m_entries.clear();
    m_complete = false;
    m_stamp = FileStamp();
}

const BundleEntry *OpenBundle::find(const std::string &name) const
{
    for (const auto &e : m_entries)
        if (win1252ToUtf8(e.name) == name)
            return &e;
    for (const auto &e : m_entries)
        if (displayName(e.name) == name)
            return &e;
    const EntryPattern loose(name, false);
    for (const auto &e : m_entries)
        if (loose.matches(e.name))
            return &e;
    return nullptr;
}

std::vector<std::uint8_t> OpenBundle::readEntry(const EntryRecord &entry) const
{
    return readEntryBytes(*m_file, entry);
}

void OpenBundle::copyEntry(const EntryRecord &entry, ByteSink &sink) const { CopyEntryData(*m_file, entry, sink); }

void OpenBundle::saveEntry(const EntryRecord &entry, const std::string &path, unsigned mode) const
{
    copyEntryToFile(*m_file, entry, path, mode);
}

bool OpenBundle::changedOnDisk() const
{
    if (!isOpen())
        return false;
    try {
        const FileStamp now = fileStampOf(m_path);
        // The open file itself may have been written to.
        return now != m_stamp || fileStampOf(m_file->nativeHandle()) != m_stamp;
    } catch (const FileError &) {
        return true;
    }
}

} // namespace tv
