#include "Bundle.h"

#include "ByteReader.h"
#include "SystemPath.h"
#include "WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

namespace {

constexpr std::uint8_t kNameXor = 0x96;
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
    h.Unused1 = r.i32le();
    h.EntryCount = r.i32le();
    h.Unused2 = r.i32le();
    h.NameTableOffset = r.i32le();
    return h;
}

TFileHeader parseEntryRecord(std::span<const std::uint8_t, kEntryRecordSize> bytes)
{
    ByteReader r(bytes, "entry record");
    TFileHeader e;
    e.NameOffset = r.i32le();
    e.Offset = r.i32le();
    e.Size = r.i32le();
    e.Spare = r.i32le();
    return e;
}

bool hasLabMagic(const LABHeader &header)
{
    return header.Magic == std::array<std::uint8_t, 4>{'L', 'A', 'B', 'N'};
}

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
    int fd;
    do {
        fd = ::open(cPath, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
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

void BundleFile::seek(std::int64_t pos)
{
    if (m_fd < 0)
        throw FileError("The bundle is not open: " + systemText(EBADF));
    if (pos < 0)
        throwBadPosition(pos);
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

LABHeader ReadLABHeader(BundleFile &file)
{
    std::array<std::uint8_t, kLabHeaderSize> bytes{};
    file.seek(0);
    file.read(bytes.data(), bytes.size());
    return parseLabHeader(bytes);
}

// ---- names ----------------------------------------------------------------

EntryNameReader::EntryNameReader(const BundleFile &file, std::size_t windowSize)
    : m_file(file), m_window(std::max<std::size_t>(windowSize, 1))
{
}

void EntryNameReader::fill(std::int64_t pos)
{
    m_windowPos = pos;
    m_windowLen = m_file.readAt(pos, m_window.data(), m_window.size());
}

std::string EntryNameReader::ReadEntryName(std::int64_t pos, std::size_t maxLength)
{
    if (pos < 0)
        throwBadPosition(pos);
    std::string name;
    for (;;) {
        if (pos < m_windowPos || pos >= m_windowPos + std::int64_t(m_windowLen)) {
            fill(pos);
            if (m_windowLen == 0)
                throwPastEnd();
        }
        const std::uint8_t *begin = m_window.data() + (pos - m_windowPos);
        const std::uint8_t *end = m_window.data() + m_windowLen;
        const std::uint8_t *zero = std::find(begin, end, std::uint8_t(0));
        if (std::size_t(zero - begin) > maxLength - name.size())
            throw FormatError(kNamesTooLongMessage);
        for (const std::uint8_t *p = begin; p != zero; ++p)
            name += char(*p ^ kNameXor);
        if (zero != end)
            return name;
        pos += end - begin;
    }
}

// ---- the entry table --------------------------------------------------------

namespace {

// The entry table is read this many records at a time (64 KiB), so a huge
// table costs no memory of its size.
constexpr std::size_t kTableChunkRecords = 4096;

// Records of the table that the file really holds (a count beyond that
// fails where the table runs out, after the entries before it).
std::size_t recordsInFile(BundleFile &file, std::size_t count)
{
    const std::int64_t tableRoom = std::max<std::int64_t>(file.size() - std::int64_t(kLabHeaderSize), 0);
    return std::min(count, static_cast<std::size_t>(tableRoom / std::int64_t(kEntryRecordSize)));
}

} // namespace

void ForEachEntry(BundleFile &file, const LABHeader &header, const std::function<void(BundleEntry &&)> &take,
                  std::size_t nameWindowSize)
{
    if (header.EntryCount <= 0)
        return;
    const auto count = static_cast<std::size_t>(header.EntryCount);
    const std::size_t readable = recordsInFile(file, count);
    const auto chunkBytes = checkedMul(std::min(readable, kTableChunkRecords), kEntryRecordSize);
    if (!chunkBytes)
        throw FormatError("The entry table is too large");

    std::vector<std::uint8_t> table(*chunkBytes);
    const std::int64_t namesAt = nameTablePosition(header.NameTableOffset);
    EntryNameReader names(file, nameWindowSize);
    std::size_t nameBudget = kMaxNameBytes;
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= readable)
            throwPastEnd();
        const std::size_t inChunk = i % kTableChunkRecords;
        if (inChunk == 0) {
            const std::size_t records = std::min(kTableChunkRecords, readable - i);
            file.seek(std::int64_t(kLabHeaderSize) + std::int64_t(i * kEntryRecordSize));
            file.read(table.data(), records * kEntryRecordSize);
        }
        std::span<const std::uint8_t, kEntryRecordSize> rec(table.data() + inChunk * kEntryRecordSize,
                                                            kEntryRecordSize);
        BundleEntry entry;
        entry.record = parseEntryRecord(rec);
        entry.name = names.ReadEntryName(namesAt + entry.record.NameOffset, nameBudget);
        nameBudget -= entry.name.size();
        take(std::move(entry));
    }
}

void ReadEntries(BundleFile &file, const LABHeader &header, std::vector<BundleEntry> &out, std::size_t nameWindowSize)
{
    if (header.EntryCount > 0)
        out.reserve(out.size() + recordsInFile(file, static_cast<std::size_t>(header.EntryCount)));
    ForEachEntry(file, header, [&out](BundleEntry &&entry) { out.push_back(std::move(entry)); }, nameWindowSize);
}

// ---- copying entries --------------------------------------------------------

OutputFile::OutputFile(const std::string &path, unsigned mode) : m_path(path)
{
    const char *cPath = systemPath(m_path);
    do {
        m_fd = ::open(cPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(mode));
    } while (m_fd < 0 && errno == EINTR);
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

void writeOutputFile(const std::string &path, std::span<const std::uint8_t> bytes, unsigned mode)
{
    OutputFile out(path, mode);
    out.write(bytes.data(), bytes.size());
    out.close();
}

void copyEntryToFile(BundleFile &file, const TFileHeader &entry, const std::string &path, unsigned mode)
{
    OutputFile out(path, mode);
    CopyEntryData(file, entry, out);
    out.close();
}

std::vector<std::uint8_t> readEntryBytes(BundleFile &file, const TFileHeader &entry)
{
    std::vector<std::uint8_t> bytes;
    if (entry.Size > 0 && entry.Offset >= 0 && std::int64_t(entry.Offset) + entry.Size <= file.size())
        bytes.reserve(std::size_t(entry.Size));
    MemorySink sink(bytes);
    CopyEntryData(file, entry, sink);
    return bytes;
}

void CopyFileData(BundleFile &file, std::int64_t pos, std::uint64_t size, ByteSink &sink,
                  std::span<std::uint8_t> buffer)
{
    const std::size_t piece = std::min(buffer.size(), kCopyPieceSize);
    if (piece == 0)
        throw FormatError("No buffer to copy entry data through");
    file.seek(pos);
    std::uint64_t remaining = size;
    while (remaining > 0) {
        const auto n = std::size_t(std::min<std::uint64_t>(remaining, piece));
        file.read(buffer.data(), n);
        sink.write(buffer.data(), n);
        remaining -= n;
    }
}

void CopyEntryData(BundleFile &file, const TFileHeader &entry, ByteSink &sink, std::span<std::uint8_t> buffer)
{
    CopyFileData(file, entry.Offset, entry.Size > 0 ? std::uint64_t(entry.Size) : 0, sink, buffer);
}

void CopyEntryData(BundleFile &file, const TFileHeader &entry, ByteSink &sink)
{
    std::vector<std::uint8_t> buffer(kCopyPieceSize);
    CopyEntryData(file, entry, sink, buffer);
}

} // namespace tv
