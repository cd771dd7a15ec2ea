// LAB bundles: the header, the entry records, the names and the copy of an
// entry's bytes. Pure file work; the windows only call into it.
#pragma once

#include "Errors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tv {

// Writers of these bundles store the name table's file position plus this
// amount, so it is taken off again (modulo 2^32) before the position is used.
// A stored value of exactly this amount puts the names at position 0.
constexpr std::uint32_t kNameTableBias = 0x13D0F;

// What the newer layout stores every name byte exclusive-or'ed with.
constexpr std::uint8_t kLabNameXor = 0x96;

constexpr std::size_t kLabHeaderSize = 20;
constexpr std::size_t kEntryRecordSize = 16;

// Bundles that start "LABN" come in two layouts. The newer one: a 20-byte
// header whose last field is the name table's position (plus the bias),
// records from offset 20, names stored exclusive-or 0x96. The older one: a
// 16-byte header (magic, version, entry count, name table size), records
// from offset 16, then the name table right after them with plain names.
// The records are the same 16 bytes in both.
enum class LabLayout { newer, older };

constexpr std::size_t kOlderLabHeaderSize = 16;

// "newer" or "older", as the command line prints it.
const char *labLayoutName(LabLayout layout);
// Entry data moves through one buffer of this size, never more at a time.
constexpr std::size_t kCopyPieceSize = 65535;

// The 20 bytes at the start of a bundle, as stored. Only the older layout's
// reader relies on the name table's size (the newer one finds the names by
// NameTableOffset); in the older layout NameTableOffset already belongs to
// the first record.
struct LABHeader {
    std::array<std::uint8_t, 4> Magic{};
    std::int32_t Version = 0;
    std::int32_t EntryCount = 0;
    std::int32_t NameTableSize = 0;
    std::int32_t NameTableOffset = 0; // stored value, bias not yet taken off
};

// One 16-byte record of the entry table.
struct EntryRecord {
    std::int32_t NameOffset = 0;
    std::int32_t Offset = 0;
    std::int32_t Size = 0;
    std::int32_t Spare = 0;
    bool operator==(const EntryRecord &) const = default;
};

// An entry as the reader delivers it: its record and its decoded name, kept
// as the bundle's 8-bit code-page bytes (convert for display only).
struct BundleEntry {
    EntryRecord record;
    std::string name;
};

LABHeader parseLabHeader(std::span<const std::uint8_t, kLabHeaderSize> bytes);
EntryRecord parseEntryRecord(std::span<const std::uint8_t, kEntryRecordSize> bytes);
bool hasLabMagic(const LABHeader &header);

// File position of the name table: the stored value minus the bias, with
// 32-bit wrap-around.
std::int32_t nameTablePosition(std::int32_t storedNameTableOffset);

// The refusal of a file that does not start with "LABN": the sentence, a note
// that depends on what the first four bytes look like, and the pointer to the
// readme. Box: as the window's message box shows it, each part ended by
// "\r\n" but the last (an empty note leaves an empty line); OneLine: the
// parts that are not empty apart by spaces, for a terminal.
enum class MessageLayout { Box, OneLine };
std::string notABundleMessage(std::span<const std::uint8_t, 4> firstBytes, MessageLayout layout = MessageLayout::Box);

// Shown when an action meets an entry of no size. The slips ("That's is
// odd.") are the original program's words, kept on purpose: users and
// scripts know the text, so do not correct it (nor kTgaEntrySizeMessage).
inline constexpr const char *kEntrySizeMessage = "Hmm..the filesize is lesser or equal to 0. That's is odd.";
inline bool entrySizeAcceptable(const EntryRecord &entry) { return entry.Size >= 1; }

// A bundle opened for reading. Every failing operation throws FileError with
// the system's text; reading fewer bytes than asked for is an error too.
class BundleFile {
public:
    BundleFile() = default;
    ~BundleFile();
    BundleFile(const BundleFile &) = delete;
    BundleFile &operator=(const BundleFile &) = delete;

    void open(const std::string &path);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    std::int64_t size() const;
    std::int64_t position() const { return m_pos; }
    void seek(std::int64_t pos);
    // The checks of seek without the move: throws unless the file is open
    // and pos is not before its start.
    void checkPosition(std::int64_t pos) const;
    // Exactly n bytes from the current position, which then moves past them.
    void read(void *buffer, std::size_t n);
    // Up to n bytes at pos without moving the current position; fewer only
    // at the end of the file.
    std::size_t readAt(std::int64_t pos, void *buffer, std::size_t n) const;
    // Exactly n bytes at pos without moving the current position; a file
    // that ends before them throws FileError.
    void readAllAt(std::int64_t pos, void *buffer, std::size_t n) const;

    // The open file descriptor (-1 when closed), for copies the kernel makes
    // between two files; it stays owned by this object.
    int nativeHandle() const { return m_fd; }

private:
    int m_fd = -1;
    std::int64_t m_pos = 0;
};

// Reads the header at position 0. A file shorter than the header is an
// error, except a file of 16 to 19 bytes that starts "LABN": that can be a
// whole older-layout bundle without entries, and the bytes it lacks read as 0.
LABHeader ReadLABHeader(BundleFile &file);

// Names have no length limit of their own, but a damaged table can point
// many entries at one endless run of bytes; all names of a bundle together
// may hold at most this many bytes (real bundles hold a few MiB), so such a
// table ends in an error instead of eating all memory and time.
constexpr std::size_t kMaxNameBytes = 64u << 20;
inline constexpr const char *kNamesTooLongMessage =
    "The names of this bundle are too long (over 64 MiB together); the bundle is damaged.";

// Reads zero-ended names through a window of the file, so that names lying
// near one another cost one read between them.
class EntryNameReader {
public:
    explicit EntryNameReader(const BundleFile &file, std::size_t windowSize = 64 * 1024);

    // nameXor: what every stored name byte is exclusive-or'ed with
    // (kLabNameXor in the newer layout, 0 for the older layout's plain names).
    explicit EntryNameReader(const BundleFile &file, std::size_t windowSize, std::uint8_t nameXor);

    // The name at pos: every byte up to the next zero byte, each stored
    // exclusive-or the reader's value. No length limit; a name the file ends
    // inside of, or a negative position, is an error. A name longer than
    // maxLength bytes is an error too (see kMaxNameBytes).
    std::string ReadEntryName(std::int64_t pos, std::size_t maxLength = kMaxNameBytes);
    // The same, but false instead of the error when the file ends inside the name.
    bool TryReadEntryName(std::int64_t pos, std::string &name, std::size_t maxLength = kMaxNameBytes);

private:
    void fill(std::int64_t pos);

    const BundleFile &m_file;
    std::uint8_t m_xor = kLabNameXor;
    std::vector<std::uint8_t> m_window;
    std::int64_t m_windowPos = 0;
    std::size_t m_windowLen = 0;
};

// The layout the entry table is read in. A file that the newer layout's
// reading takes whole is newer, unless its name table would lie before the
// file's start and it fits the older layout: then the newer reading would
// give names from the entry data and sizes of 0, so it is older. A file
// the newer reading fails on is older when it fits that layout: the table
// and the name table within the file, every name offset inside the name
// table and its name ended there. A file that fits neither gives newer:
// ForEachEntry then reads it up to its failure and says in words why.
// Reads the entry table and checks where the names end (at most the
// reader's name limit); it keeps nothing.
LabLayout DetectLabLayout(BundleFile &file, const LABHeader &header);

// Appends the entries of the table to `out`, in table order, and returns
// the layout. On a failure part-way it throws, and `out` holds every entry
// completed before it. A bundle damaged or of an unknown layout throws
// FormatError with the reason in words.
LabLayout ReadEntries(BundleFile &file, const LABHeader &header, std::vector<BundleEntry> &out,
                      std::size_t nameWindowSize = 64 * 1024);

// The same, handing each entry to `take` as soon as it is read, so that a
// caller that needs one entry at a time (a listing) holds no more in memory.
// On a failure part-way it throws after `take` had every entry before it.
LabLayout ForEachEntry(BundleFile &file, const LABHeader &header, const std::function<void(BundleEntry &&)> &take,
                       std::size_t nameWindowSize = 64 * 1024);

// Where copied entry bytes go.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const std::uint8_t *data, std::size_t n) = 0;
};

// Appends to a byte vector (a memory stream that starts empty).
class MemorySink : public ByteSink {
public:
    explicit MemorySink(std::vector<std::uint8_t> &bytes) : m_bytes(bytes) {}
    void write(const std::uint8_t *data, std::size_t n) override { m_bytes.insert(m_bytes.end(), data, data + n); }

private:
    std::vector<std::uint8_t> &m_bytes;
};

// A file created empty (an existing one is replaced). Errors throw FileError
// with the path and the system's text; the destructor closes quietly, so a
// failed copy keeps the bytes already written.
class OutputFile : public ByteSink {
public:
    // `mode` before the umask: 0666 for the user's files, TempFiles::kFileMode
    // for the scratch files no one else may read.
    explicit OutputFile(const std::string &path, unsigned mode = 0666);
    // Takes over `fd`, a file already made at `path`.
    OutputFile(std::string path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    ~OutputFile() override;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void write(const std::uint8_t *data, std::size_t n) override;
    void close();

    const std::string &path() const { return m_path; }
    // The open file descriptor (-1 after close), owned by this object.
    int nativeHandle() const { return m_fd; }

private:
    std::string m_path;
    int m_fd = -1;
};

class AtomicFile;

// A file saved as writeOutputFile saves it, made piece by piece: a new file
// beside `path` (through a link: the file it points at) that commit() puts
// in its place, not flushed to disk; without a commit nothing stays. Errors
// throw FileError worded as OutputFile's.
class SavedFile : public ByteSink {
public:
    SavedFile(const std::string &path, unsigned mode = 0666);
    ~SavedFile() override;
    SavedFile(const SavedFile &) = delete;
    SavedFile &operator=(const SavedFile &) = delete;

    void write(const std::uint8_t *data, std::size_t n) override;
    // `n` bytes at `offset` of the new file.
    void writeAt(std::uint64_t offset, const std::uint8_t *data, std::size_t n);
    void commit();

private:
    static std::string behindLink(const std::string &path);

    std::string m_path;
    std::unique_ptr<AtomicFile> m_file;
};

// The whole of an output file in one go, in a new file beside `path` that
// then takes its place (through a link: the file it points at), so that a
// failure leaves what was there and nothing half written; throws FileError
// worded as OutputFile's.
void writeOutputFile(const std::string &path, std::span<const std::uint8_t> bytes, unsigned mode = 0666);
// The same with the entry's bytes, copied straight from the bundle.
void copyEntryToFile(const BundleFile &file, const EntryRecord &entry, const std::string &path, unsigned mode = 0666);

// Copies the entry's Size bytes from its Offset to the sink, in pieces of at
// most kCopyPieceSize bytes through `buffer` (which must hold one piece). A
// position before the file start or a read past its end throws FileError;
// bytes already handed to the sink stay there. A Size below 1 copies nothing.
// Reads at the entry's place without moving the file's current position.
void CopyEntryData(const BundleFile &file, const EntryRecord &entry, ByteSink &sink, std::span<std::uint8_t> buffer);
// The same with a buffer of its own.
void CopyEntryData(const BundleFile &file, const EntryRecord &entry, ByteSink &sink);
// The entry's bytes in memory. Room is reserved up front only for bytes the
// bundle really holds, so a damaged Size fails as a read past the end of the
// file (FileError), not as a request for memory the entry never had.
std::vector<std::uint8_t> readEntryBytes(const BundleFile &file, const EntryRecord &entry);
// The same for `size` bytes from any position (also beyond 2 GiB).
void CopyFileData(const BundleFile &file, std::int64_t pos, std::uint64_t size, ByteSink &sink,
                  std::span<std::uint8_t> buffer);

} // namespace tv
