#include "Bundle.h"

#include "AtomicFile.h"
#include "ByteReader.h"
#include "LargeBuffer.h"
#include "SystemPath.h"
#include "SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

namespace {

constexpr const char *kReadPastEnd = "Read beyond end of file";

std::string systemText(int err) { return std::strerror(err); }

[[noreturn]] void throwPastEnd() { throw FileError(kReadPastEnd); }

[[noreturn]] void throwBadPosition(std::int64_t pos)
{
    throw FileError("Cannot move to position " + std::to_string(pos) + ": " + systemText(EINVAL));
}

} // namespace

// ---- header, records, messages -------------------------------------------

LABHeader parseLabHeader(std::span<const std::uint8_t, kLabHeaderSize> bytes)
{
    ByteReader r(bytes, "bundle header");
    LABHeader h;
    auto magic = r.bytes(4);
    std::copy(magic.begin(), magic.end(), h.Magic.begin());
    h.Version = r.i32le();
    h.EntryCount = r.i32le();
    h.NameTableSize = r.i32le();
    h.NameTableOffset = r.i32le();
    return h;
}

EntryRecord parseEntryRecord(std::span<const std::uint8_t, kEntryRecordSize> bytes)
{
    ByteReader r(bytes, "entry record");
    EntryRecord e;
    e.NameOffset = r.i32le();
    e.Offset = r.i32le();
    e.Size = r.i32le();
    e.Spare = r.i32le();
    return e;
}

bool hasLabMagic(const LABHeader &header) { return header.Magic == std::array<std::uint8_t, 4>{'L', 'A', 'B', 'N'}; }

std::int32_t nameTablePosition(std::int32_t storedNameTableOffset)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(storedNameTableOffset) - kNameTableBias);
}

std::string notABundleMessage(std::span<const std::uint8_t, 4> b, MessageLayout layout)
{
    // The original program's words, slips included ("This an MP3 file"),
    // kept on purpose: do not correct them.
    static constexpr const char *kBink =
        "This is a Bink animation file used for cutscenes. You'll need the Bink tools to play it.";
    static constexpr const char *kMp3 = "This an MP3 file used for music. You need an external MP3 player to play it.";

    const char *note = "";
    if (b[0] == 'B' && b[1] == 'I' && b[2] == 'K' && b[3] == 'i')
        note = kBink;
    else if (b[0] == 0xFF && (b[1] & 0xF0) == 0xF0) // an MPEG audio frame starts with 12 set bits
        note = kMp3;
    else if (b[0] == 'R' && b[1] == 'I' && b[2] == 'F' && b[3] == 'F')
        note = kMp3;
    static constexpr const char *kFirst = "This is not a LAB bundle.";
    static constexpr const char *kLast = "See the readme.txt for more information about this.";
    if (layout == MessageLayout::OneLine)
        return std::string(kFirst) + (*note ? " " : "") + note + " " + kLast;
    return std::string(kFirst) + "\r\n" + note + "\r\n" + kLast;
}

// ---- the bundle file ------------------------------------------------------

BundleFile::~BundleFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void BundleFile::open(const std::string &path)
{
    if (m_fd >= 0)
        close();
    const char *cPath = systemPath(path);
    const int fd = openRetrying(cPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileError("Cannot open file \"" + path + "\". " + systemText(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        throw FileError("Cannot open file \"" + path + "\". " + systemText(err));
    }
    m_fd = fd;
    m_pos = 0;
}

void BundleFile::close()
{
    if (m_fd < 0)
        return;
    int fd = m_fd;
    m_fd = -1;
    m_pos = 0;
    if (::close(fd) != 0 && errno != EINTR)
        throw FileError("Cannot close the bundle: " + systemText(errno));
}

std::int64_t BundleFile::size() const
{
    if (m_fd < 0)
        throw FileError("The bundle is not open: " + systemText(EBADF));
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        throw FileError(systemText(errno));
    return st.st_size;
}

void BundleFile::checkPosition(std::int64_t pos) const
{
    if (m_fd < 0)
        throw FileError("The bundle is not open: " + systemText(EBADF));
    if (pos < 0)
        throwBadPosition(pos);
}

void BundleFile::seek(std::int64_t pos)
{
    checkPosition(pos);
    m_pos = pos;
}

std::size_t BundleFile::readAt(std::int64_t pos, void *buffer, std::size_t n) const
{
    if (m_fd < 0)
        throw FileError("The bundle is not open: " + systemText(EBADF));
    if (pos < 0)
        throwBadPosition(pos);
    auto *out = static_cast<std::uint8_t *>(buffer);
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(m_fd, out + done, n - done, static_cast<off_t>(pos + std::int64_t(done)));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(systemText(errno));
        }
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return done;
}

void BundleFile::read(void *buffer, std::size_t n)
{
    std::size_t got = readAt(m_pos, buffer, n);
    m_pos += std::int64_t(got);
    if (got != n)
        throwPastEnd();
}

void BundleFile::readAllAt(std::int64_t pos, void *buffer, std::size_t n) const
{
    if (readAt(pos, buffer, n) != n)
        throwPastEnd();
}

LABHeader ReadLABHeader(BundleFile &file)
{
    std::array<std::uint8_t, kLabHeaderSize> bytes{};
    file.seek(0);
    const std::size_t got = file.readAt(0, bytes.data(), bytes.size());
    const bool olderWithoutEntries =
        got >= kOlderLabHeaderSize && bytes[0] == 'L' && bytes[1] == 'A' && bytes[2] == 'B' && bytes[3] == 'N';
    if (got != bytes.size() && !olderWithoutEntries)
        throwPastEnd();
    file.seek(std::int64_t(got));
    return parseLabHeader(bytes);
}

const char *labLayoutName(LabLayout layout) { return layout == LabLayout::older ? "older" : "newer"; }

// ---- names ----------------------------------------------------------------

EntryNameReader::EntryNameReader(const BundleFile &file, std::size_t windowSize)
    : EntryNameReader(file, windowSize, kLabNameXor)
{
}

EntryNameReader::EntryNameReader(const BundleFile &file, std::size_t windowSize, std::uint8_t nameXor)
    : m_file(file), m_xor(nameXor), m_window(std::max<std::size_t>(windowSize, 1))
{
}

void EntryNameReader::fill(std::int64_t pos)
{
    m_windowPos = pos;
    m_windowLen = m_file.readAt(pos, m_window.data(), m_window.size());
}

bool EntryNameReader::TryReadEntryName(std::int64_t pos, std::string &name, std::size_t maxLength)
{
    if (pos < 0)
        throwBadPosition(pos);
    name.clear();
    for (;;) {
        if (pos < m_windowPos || pos >= m_windowPos + std::int64_t(m_windowLen)) {
            fill(pos);
            if (m_windowLen == 0)
                return false;
        }
        const std::uint8_t *begin = m_window.data() + (pos - m_windowPos);
        const std::uint8_t *end = m_window.data() + m_windowLen;
        const std::uint8_t *zero = std::find(begin, end, std::uint8_t(0));
        if (std::size_t(zero - begin) > maxLength - name.size())
            throw FormatError(kNamesTooLongMessage);
        for (const std::uint8_t *p = begin; p != zero; ++p)
            name += char(*p ^ m_xor);
        if (zero != end)
            return true;
        pos += end - begin;
    }
}

std::string EntryNameReader::ReadEntryName(std::int64_t pos, std::size_t maxLength)
{
    std::string name;
    if (!TryReadEntryName(pos, name, maxLength))
        throwPastEnd();
    return name;
}

// ---- the entry table --------------------------------------------------------

namespace {

// The entry table is read this many records at a time (64 KiB), so a huge
// table costs no memory of its size.
constexpr std::size_t kTableChunkRecords = 4096;

constexpr const char *kDamagedOrUnknown = "This bundle is damaged, or its layout is not one this viewer knows.";

std::string pastTheEnd(std::int64_t fileSize)
{
    return "past the end of the file (" + std::to_string(fileSize) + " bytes)";
}

// Records of a table of `count` records at `tableAt` that the file really
// holds (a count beyond that fails where the table runs out, after the
// entries before it).
std::size_t recordsInFile(std::int64_t fileSize, std::int64_t tableAt, std::size_t count)
{
    const std::int64_t room = std::max<std::int64_t>(fileSize - tableAt, 0);
    return std::min(count, static_cast<std::size_t>(room / std::int64_t(kEntryRecordSize)));
}

// Hands the first `records` records of the table at `tableAt` to `visit`
// (index, record) in order, reading a chunk at a time; `visit` returns
// false to stop. The records must lie within the file.
template <class Visit>
void forEachRecord(BundleFile &file, std::int64_t tableAt, std::size_t records, Visit visit)
{
    std::vector<std::uint8_t> chunk(std::min(records, kTableChunkRecords) * kEntryRecordSize);
    for (std::size_t i = 0; i < records; ++i) {
        const std::size_t inChunk = i % kTableChunkRecords;
        if (inChunk == 0) {
            const std::size_t n = std::min(kTableChunkRecords, records - i);
            file.seek(tableAt + std::int64_t(i * kEntryRecordSize));
            file.read(chunk.data(), n * kEntryRecordSize);
        }
        const std::span<const std::uint8_t, kEntryRecordSize> rec(chunk.data() + inChunk * kEntryRecordSize,
                                                                  kEntryRecordSize);
        if (!visit(i, parseEntryRecord(rec)))
            return;
    }
}

std::int64_t tableEnd(std::int64_t tableAt, std::int32_t count)
{
    return tableAt + std::int64_t(kEntryRecordSize) * std::max<std::int64_t>(count, 0);
}

// Whether a zero byte lies at pos or after it, within the next names-limit
// bytes (a name running longer fails on that limit anyway).
bool zeroByteFrom(const BundleFile &file, std::int64_t pos, std::int64_t fileSize)
{
    std::vector<std::uint8_t> buffer(64 * 1024);
    const std::int64_t stop = std::min(fileSize, pos + std::int64_t(kMaxNameBytes) + 1);
    while (pos < stop) {
        const auto want = std::size_t(std::min<std::int64_t>(stop - pos, std::int64_t(buffer.size())));
        const std::size_t got = file.readAt(pos, buffer.data(), want);
        if (got == 0)
            return false;
        if (std::find(buffer.data(), buffer.data() + got, std::uint8_t(0)) != buffer.data() + got)
            return true;
        pos += std::int64_t(got);
    }
    return false;
}

// Whether the newer layout's reading takes the whole table: the table
// within the file, every name position inside it, and a zero byte after
// the last name position.
bool newerFits(BundleFile &file, const LABHeader &header, std::int64_t fileSize)
{
    if (fileSize < std::int64_t(kLabHeaderSize))
        return false;
    if (header.EntryCount <= 0)
        return true;
    const auto count = static_cast<std::size_t>(header.EntryCount);
    if (tableEnd(kLabHeaderSize, header.EntryCount) > fileSize)
        return false;
    const std::int64_t namesAt = nameTablePosition(header.NameTableOffset);
    std::int64_t furthest = -1;
    bool inside = true;
    forEachRecord(file, kLabHeaderSize, count, [&](std::size_t, const EntryRecord &rec) {
        const std::int64_t pos = namesAt + rec.NameOffset;
        inside = pos >= 0 && pos < fileSize;
        furthest = std::max(furthest, pos);
        return inside;
    });
    return inside && zeroByteFrom(file, furthest, fileSize);
}

// Whether the file fits the older layout; when not, `problem` says why.
bool olderFits(BundleFile &file, const LABHeader &header, std::int64_t fileSize, std::string &problem)
{
    const std::int32_t count = header.EntryCount;
    const std::int32_t namesSize = header.NameTableSize;
    if (count < 0) {
        problem = "its entry count is negative (" + std::to_string(count) + ")";
        return false;
    }
    if (namesSize < 0) {
        problem = "its name table size is negative (" + std::to_string(namesSize) + ")";
        return false;
    }
    const std::int64_t namesAt = tableEnd(kOlderLabHeaderSize, count);
    if (namesAt > fileSize) {
        problem = "its entry table of " + std::to_string(count) + " records would end at byte " +
                  std::to_string(namesAt) + ", " + pastTheEnd(fileSize);
        return false;
    }
    if (namesAt + namesSize > fileSize) {
        problem = "its name table of " + std::to_string(namesSize) + " bytes would lie from byte " +
                  std::to_string(namesAt) + " to byte " + std::to_string(namesAt + namesSize) + ", " +
                  pastTheEnd(fileSize);
        return false;
    }
    if (std::size_t(namesSize) > kMaxNameBytes) {
        problem = "its name table of " + std::to_string(namesSize) + " bytes is longer than names may be (64 MiB)";
        return false;
    }
    // The last zero byte of the name table: a name starting after it would
    // run out of the table.
    std::int64_t lastZero = -1;
    {
        std::vector<std::uint8_t> buffer(std::min<std::size_t>(std::size_t(namesSize), 64 * 1024));
        std::int64_t end = namesSize;
        while (end > 0 && lastZero < 0) {
            const std::int64_t begin = std::max<std::int64_t>(end - std::int64_t(buffer.size()), 0);
            const auto n = std::size_t(end - begin);
            if (file.readAt(namesAt + begin, buffer.data(), n) != n)
                throwPastEnd();
            for (std::size_t k = n; k-- > 0;) {
                if (buffer[k] == 0) {
                    lastZero = begin + std::int64_t(k);
                    break;
                }
            }
            end = begin;
        }
    }
    bool fits = true;
    forEachRecord(file, kOlderLabHeaderSize, std::size_t(count), [&](std::size_t i, const EntryRecord &rec) {
        const std::string which = "the name of entry " + std::to_string(i + 1);
        if (rec.NameOffset < 0 || rec.NameOffset >= namesSize) {
            problem = which + " would lie at offset " + std::to_string(rec.NameOffset) +
                      " of the name table, outside its " + std::to_string(namesSize) + " bytes";
            fits = false;
        } else if (rec.NameOffset > lastZero) {
            problem = which + " (at offset " + std::to_string(rec.NameOffset) +
                      " of the name table) has no ending zero byte inside the table";
            fits = false;
        }
        return fits;
    });
    return fits;
}

struct LayoutChoice {
    LabLayout layout = LabLayout::newer;
    bool fitsNeither = false;
    std::string olderProblem; // why the older layout does not fit, when it does not
};

LayoutChoice chooseLayout(BundleFile &file, const LABHeader &header)
{
    const std::int64_t fileSize = file.size();
    LayoutChoice choice;
    if (newerFits(file, header, fileSize)) {
        // A name table before the file's start is the older layout's first
        // name offset read as the newer layout's name table position.
        if (nameTablePosition(header.NameTableOffset) < 0 && olderFits(file, header, fileSize, choice.olderProblem))
            choice.layout = LabLayout::older;
        return choice;
    }
    if (olderFits(file, header, fileSize, choice.olderProblem))
        choice.layout = LabLayout::older;
    else
        choice.fitsNeither = true;
    return choice;
}

[[noreturn]] void throwDamaged(const std::string &newerProblem, const std::string &olderProblem)
{
    std::string text = kDamagedOrUnknown;
    text += " Read as the newer layout, " + newerProblem + ".";
    if (!olderProblem.empty())
        text += " Read as the older layout, " + olderProblem + ".";
    throw FormatError(text);
}

// The newer layout, entry by entry; on a failure the entries before it have
// been handed over. `olderProblem` words why the older layout does not fit.
void readNewer(BundleFile &file, const LABHeader &header, const std::function<void(BundleEntry &&)> &take,
               std::size_t nameWindowSize, const std::string &olderProblem)
{
    const std::int64_t fileSize = file.size();
    if (fileSize < std::int64_t(kLabHeaderSize))
        throwDamaged("the file is " + std::to_string(fileSize) + " bytes long, shorter than its 20-byte header",
                     olderProblem);
    if (header.EntryCount <= 0)
        return;
    const auto count = static_cast<std::size_t>(header.EntryCount);
    const std::size_t readable = recordsInFile(fileSize, kLabHeaderSize, count);
    const std::int64_t namesAt = nameTablePosition(header.NameTableOffset);
    EntryNameReader names(file, nameWindowSize, kLabNameXor);
    std::size_t nameBudget = kMaxNameBytes;
    forEachRecord(file, kLabHeaderSize, readable, [&](std::size_t i, const EntryRecord &rec) {
        const std::int64_t pos = namesAt + rec.NameOffset;
        const std::string where = "the name table would start at byte " + std::to_string(namesAt) +
                                  ", so the name of entry " + std::to_string(i + 1) + " would lie at byte " +
                                  std::to_string(pos);
        if (pos < 0)
            throwDamaged(where + ", before the start of the file", olderProblem);
        if (pos >= fileSize)
            throwDamaged(where + ", " + pastTheEnd(fileSize), olderProblem);
        BundleEntry entry;
        entry.record = rec;
        if (!names.TryReadEntryName(pos, entry.name, nameBudget))
            throwDamaged("the name of entry " + std::to_string(i + 1) + " at byte " + std::to_string(pos) +
                             " has no ending zero byte before the end of the file",
                         olderProblem);
        nameBudget -= entry.name.size();
        take(std::move(entry));
        return true;
    });
    if (readable < count)
        throwDamaged("its entry table of " + std::to_string(count) + " records would end at byte " +
                         std::to_string(tableEnd(kLabHeaderSize, header.EntryCount)) + ", " + pastTheEnd(fileSize),
                     olderProblem);
}

// The older layout, once olderFits has said yes.
void readOlder(BundleFile &file, const LABHeader &header, const std::function<void(BundleEntry &&)> &take,
               std::size_t nameWindowSize)
{
    const std::int64_t namesAt = tableEnd(kOlderLabHeaderSize, header.EntryCount);
    EntryNameReader names(file, nameWindowSize, 0);
    std::size_t nameBudget = kMaxNameBytes;
    forEachRecord(file, kOlderLabHeaderSize, std::size_t(std::max(header.EntryCount, 0)),
                  [&](std::size_t, const EntryRecord &rec) {
                      BundleEntry entry;
                      entry.record = rec;
                      // The names were seen to end inside the table; a file
                      // that changed since reads as cut.
                      if (!names.TryReadEntryName(namesAt + rec.NameOffset, entry.name, nameBudget))
                          throwPastEnd();
                      nameBudget -= entry.name.size();
                      take(std::move(entry));
                      return true;
                  });
}

} // namespace

LabLayout DetectLabLayout(BundleFile &file, const LABHeader &header) { return chooseLayout(file, header).layout; }

LabLayout ForEachEntry(BundleFile &file, const LABHeader &header, const std::function<void(BundleEntry &&)> &take,
                       std::size_t nameWindowSize)
{
    const LayoutChoice choice = chooseLayout(file, header);
    if (choice.layout == LabLayout::older)
        readOlder(file, header, take, nameWindowSize);
    else
        readNewer(file, header, take, nameWindowSize, choice.fitsNeither ? choice.olderProblem : std::string());
    return choice.layout;
}

LabLayout ReadEntries(BundleFile &file, const LABHeader &header, std::vector<BundleEntry> &out,
                      std::size_t nameWindowSize)
{
    if (header.EntryCount > 0)
        out.reserve(out.size() +
                    recordsInFile(file.size(), kOlderLabHeaderSize, static_cast<std::size_t>(header.EntryCount)));
    return ForEachEntry(
        file, header, [&out](BundleEntry &&entry) { out.push_back(std::move(entry)); }, nameWindowSize);
}

// ---- copying entries --------------------------------------------------------

OutputFile::OutputFile(const std::string &path, unsigned mode) : m_path(path)
{
    const char *cPath = systemPath(m_path);
    m_fd = openRetrying(cPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(mode));
    if (m_fd < 0)
        throw FileError("Cannot create file \"" + path + "\". " + systemText(errno));
}

OutputFile::~OutputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void OutputFile::write(const std::uint8_t *data, std::size_t n)
{
    if (m_fd < 0)
        throw FileError("Cannot write to \"" + m_path + "\": " + systemText(EBADF));
    if (const int err = writeAll(m_fd, data, n); err != 0)
        throw FileError("Cannot write to \"" + m_path + "\": " + systemText(err));
}

void OutputFile::close()
{
    if (m_fd < 0)
        return;
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        throw FileError("Cannot close \"" + m_path + "\": " + systemText(errno));
}

namespace {

// A file someone saves (an entry, a picture, a text): written beside its
// place and renamed over it once whole, so that a failure part-way leaves
// the file that was there, or none, and never a part of the new one. Its
// failures are worded as OutputFile words them.
} // namespace

SavedFile::SavedFile(const std::string &path, unsigned mode) : m_path(path)
{
    try {
        // Saving through a link saves into the file it points at.
        m_file = std::make_unique<AtomicFile>(behindLink(path), AtomicFileOptions{mode, false});
    } catch (const AtomicFileError &e) {
        throw FileError("Cannot create file \"" + path + "\". " + systemText(e.code()));
    }
}

SavedFile::~SavedFile() = default;

void SavedFile::write(const std::uint8_t *data, std::size_t n)
{
    try {
        m_file->write(data, n);
    } catch (const AtomicFileError &e) {
        throw FileError("Cannot write to \"" + m_path + "\": " + systemText(e.code()));
    }
}

void SavedFile::writeAt(std::uint64_t offset, const std::uint8_t *data, std::size_t n)
{
    try {
        m_file->writeAt(offset, data, n);
    } catch (const AtomicFileError &e) {
        throw FileError("Cannot write to \"" + m_path + "\": " + systemText(e.code()));
    }
}

void SavedFile::commit()
{
    try {
        m_file->commit(AtomicFile::Durability::notDurable);
    } catch (const AtomicFileError &e) {
        throw FileError("Cannot write to \"" + m_path + "\": " + systemText(e.code()));
    }
}

std::string SavedFile::behindLink(const std::string &path)
{
    struct stat st {};
    if (::lstat(systemPath(path), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    const std::string real = realPath(path);
    return real.empty() ? path : real;
}

void writeOutputFile(const std::string &path, std::span<const std::uint8_t> bytes, unsigned mode)
{
    SavedFile out(path, mode);
    out.write(bytes.data(), bytes.size());
    out.commit();
}

void copyEntryToFile(const BundleFile &file, const EntryRecord &entry, const std::string &path, unsigned mode)
{
    SavedFile out(path, mode);
    CopyEntryData(file, entry, out);
    out.commit();
}

std::vector<std::uint8_t> readEntryBytes(const BundleFile &file, const EntryRecord &entry)
{
    std::vector<std::uint8_t> bytes;
    if (entry.Size > 0 && entry.Offset >= 0 && std::int64_t(entry.Offset) + entry.Size <= file.size())
        reserveLarge(bytes, std::size_t(entry.Size)); // a picture entry may be tens of megabytes
    MemorySink sink(bytes);
    CopyEntryData(file, entry, sink);
    return bytes;
}

void CopyFileData(const BundleFile &file, std::int64_t pos, std::uint64_t size, ByteSink &sink,
                  std::span<std::uint8_t> buffer)
{
    const std::size_t piece = std::min(buffer.size(), kCopyPieceSize);
    if (piece == 0)
        throw FormatError("No buffer to copy entry data through");
    file.checkPosition(pos);
    std::uint64_t remaining = size;
    while (remaining > 0) {
        const auto n = std::size_t(std::min<std::uint64_t>(remaining, piece));
        if (file.readAt(pos, buffer.data(), n) != n)
            throwPastEnd();
        sink.write(buffer.data(), n);
        pos += std::int64_t(n);
        remaining -= n;
    }
}

void CopyEntryData(const BundleFile &file, const EntryRecord &entry, ByteSink &sink, std::span<std::uint8_t> buffer)
{
    CopyFileData(file, entry.Offset, entry.Size > 0 ? std::uint64_t(entry.Size) : 0, sink, buffer);
}

void CopyEntryData(const BundleFile &file, const EntryRecord &entry, ByteSink &sink)
{
    std::vector<std::uint8_t> buffer(kCopyPieceSize);
    CopyEntryData(file, entry, sink, buffer);
}

} // namespace tv
