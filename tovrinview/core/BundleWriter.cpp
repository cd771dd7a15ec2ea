/*
 * Lays out a LAB bundle as bytes, streams its entries into an AtomicFile, and turns paths or typed
 * text into entry names. WriteBundle first has layOutBundle build the finished header, entry table
 * and name table, so sizes and offsets are settled before entry data moves. It then checks the
 * ranges taken from the source bundle, writes the head and passes the entries through one Copier
 * in table order. That order must match layOutBundle's, because the stored offsets are running
 * sums. The name functions stand apart: they yield code-page bytes, or a folded form for
 * comparing.
 */
#include "BundleWriter.h"

#include "CodePage.h"
#include "ExtractPaths.h"
#include "ScopeExit.h"
#include "SystemCalls.h"
#include "SystemPath.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

namespace {

// Held in 64 bits so that counts and running sums are compared at full width before they are cut
// down to a 32-bit field.
constexpr std::uint64_t kMaxField = std::uint64_t(INT32_MAX);
// Entry bytes that the kernel cannot copy go through a buffer this large.
constexpr std::size_t kWriteBuffer = std::size_t(1) << 20;
// The kernel copies at most this much a call, so progress moves on a big
// entry and the disk can start on one piece while the next is copied.
constexpr std::uint64_t kKernelPiece = std::uint64_t(16) << 20;
// How much is written before the disk is asked to start on it.
constexpr std::uint64_t kWriteBackStep = std::uint64_t(16) << 20;

// Lowest byte first, whatever the machine's own order: 0x00010000 goes out as 00 00 01 00.
void putLE32(std::vector<std::uint8_t> &b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

[[noreturn]] void wouldNotFit(const std::string &what)
{
    throw FormatError("The bundle would not fit the LAB format: " + what + " (its fields hold at most 2 GiB).");
}

// Carries one progress count and one buffer across the entries of a write. It keeps references to
// the output and the progress object, so both must outlive it.
class Copier {
public:
    Copier(AtomicFile &out, std::uint64_t total, const WriteProgress &progress)
        : m_out(out), m_total(total), m_progress(progress)
    {
    }

    // Runs once per stretch, from write() or from the kernel copy's callback. A new path that
    // writes must call it exactly once too, or the count drifts from the total.
    void advance(std::uint64_t n)
    {
        m_done += n;
        if (m_progress.bytes)
            m_progress.bytes(m_done, m_total);
        // The disk starts on each stretch while the next is copied, so the
        // flush before the rename has little left to wait for.
        if (m_done - m_writeBackFrom >= kWriteBackStep) {
            m_out.startWriteBack();
            m_writeBackFrom = m_done;
        }
    }

    void write(const std::uint8_t *data, std::size_t n)
    {
        m_out.write(data, n);
        advance(n);
    }

    // n bytes of `fd` from `pos` (the file's own position when negative).
    // Returns how many the file held; fewer than n only when it ended.
    std::uint64_t copy(int fd, std::int64_t pos, std::uint64_t n, const std::string &what)
    {
        std::uint64_t done = 0;
        loff_t at = pos;
        if (m_kernel && n > 0) {
            bool refused = false;
            // With a given position the kernel works from `at` and leaves the descriptor's own
            // position alone. With a null pointer it reads at that position and moves it, which is
            // where read() below picks up.
            done = copyInKernel(fd, pos >= 0 ? &at : nullptr, m_out.nativeHandle(), n, kKernelPiece, refused,
                                [this](std::uint64_t k) { advance(k); });
            // One refusal turns the kernel path off for the later entries as well, so they do not
            // each try it in vain.
            if (refused)
                m_kernel = false;
        }
        // The buffer is allocated only once it is needed, then kept. A kernel copy that stopped
        // short without refusing also lands here, and the read below finds out whether the file
        // has really ended.
        if (done < n && m_buffer.empty())
            m_buffer.resize(kWriteBuffer);
        while (done < n) {
            const auto want = std::size_t(std::min<std::uint64_t>(n - done, m_buffer.size()));
            // Adding `done` skips what the kernel already copied: with pos 100 and 40 bytes done,
            // reading resumes at 140.
            const ssize_t got = pos >= 0 ? ::pread(fd, m_buffer.data(), want, off_t(pos) + off_t(done))
                                         : ::read(fd, m_buffer.data(), want);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw FileError("Cannot read " + what + ": " + std::strerror(errno));
            }
            // End of file is no error here; the short count goes back to the caller, which
            // decides.
            if (got == 0)
                break;
            write(m_buffer.data(), std::size_t(got));
            done += std::uint64_t(got);
        }
        return done;
    }

private:
    AtomicFile &m_out;
    std::uint64_t m_total;
    std::uint64_t m_done = 0;
    std::uint64_t m_writeBackFrom = 0;
    const WriteProgress &m_progress;
    bool m_kernel = true;
    std::vector<std::uint8_t> m_buffer;
};

void copyFileEntry(Copier &copier, const NewEntry &entry)
{
    const std::string &path = entry.data.path;
    const std::string what = quotedPath(path);
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, so a file
    // swapped for a link is not packed.
    const int fd = openRetrying(systemPath(path), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw FileError("Cannot open file " + what + ". " + std::strerror(errno));
    const ScopeExit closer([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw FileError("Cannot read " + what + ": " + std::strerror(errno));
    const std::string changed = "The file " + what + " changed while it was being packed; nothing was written.";
    // The offsets in the head were computed from the planned size, so a file of any other length
    // would shift the entries after it. The check after the copy catches a file that shrinks in
    // between.
    if (!S_ISREG(st.st_mode) || std::uint64_t(st.st_size) != entry.data.size)
        throw FileError(changed);
    if (copier.copy(fd, 0, entry.data.size, what) != entry.data.size)
        throw FileError(changed);
}

} // namespace

EntryBytes EntryBytes::inMemory(std::vector<std::uint8_t> b)
{
    EntryBytes e;
    e.from = From::memory;
    e.bytes = std::move(b);
    return e;
}

// Does not touch the disk: `size` is the caller's promise, which copyFileEntry checks when the
// entry is written.
EntryBytes EntryBytes::fromFile(std::string path, std::uint64_t size)
{
    EntryBytes e;
    e.from = From::file;
    e.path = std::move(path);
    e.size = size;
    return e;
}

// The range is taken as given; WriteBundle checks it against the source's size.
EntryBytes EntryBytes::fromBundle(std::int64_t offset, std::uint64_t size)
{
    EntryBytes e;
    e.from = From::bundle;
    e.offset = offset;
    e.size = size;
    return e;
}

// Works in two passes: the first refuses bad names and sums their lengths, which fixes where the
// data starts; the second writes the records with their offsets.
BundleHead layOutBundle(const BundlePlan &plan)
{
    const bool newer = plan.layout == LabLayout::newer;
    const std::uint64_t count = plan.entries.size();
    if (count > kMaxField)
        wouldNotFit(std::to_string(count) + " entries are too many");
    // These constants must agree with what is pushed below, 20 header bytes for the newer layout
    // or 16 for the older, and 16 for each record; otherwise the stored positions miss their
    // targets.
    const std::uint64_t headerSize = newer ? kLabHeaderSize : kOlderLabHeaderSize;
    const std::uint64_t tableEnd = headerSize + count * kEntryRecordSize;

    std::uint64_t nameBytes = 0;
    for (const NewEntry &e : plan.entries) {
        if (holdsZeroByte(e.name))
            throw FormatError("The entry name " + quotedName(e.name) + " holds a zero byte, which ends a name.");
        // Stored exclusive-or 96 hex, this byte would become the zero byte
        // that ends the name.
        if (newer && e.name.find(char(kLabNameXor)) != std::string::npos)
            throw FormatError("The entry name " + quotedName(e.name) +
                              " holds \"\u2013\" (96 hex), which a name of the newer layout cannot hold "
                              "(stored, it would end the name); the older layout can.");
        nameBytes += e.name.size();
    }
    // The reader refuses names beyond its limit, so such a bundle is not written.
    if (nameBytes > kMaxNameBytes)
        throw FormatError("The entry names are too long together (over 64 MiB); the bundle would not be readable.");
    // One ending zero byte per name: "a" and "bc" make 3 + 2 = 5 bytes, with the names at offsets
    // 0 and 2.
    const std::uint64_t nameTableSize = nameBytes + count;
    const std::uint64_t nameTablePos = tableEnd;
    if (nameTablePos > kMaxField)
        wouldNotFit("the name table would start past 2 GiB");

    BundleHead head;
    std::vector<std::uint8_t> &out = head.bytes;
    out.reserve(std::size_t(nameTablePos + nameTableSize));
    for (char c : {'L', 'A', 'B', 'N'})
        out.push_back(std::uint8_t(c));
    putLE32(out, plan.value4);
    putLE32(out, std::uint32_t(count));
    if (newer) {
        // A value12 carried over from a read bundle goes out as it is, even when the name table
        // now has another size.
        putLE32(out, plan.value12.value_or(std::uint32_t(nameTableSize)));
        // Only the newer layout stores the name table's position, with the bias added; the older
        // header holds just its size.
        putLE32(out, std::uint32_t(nameTablePos) + kNameTableBias);
    } else {
        putLE32(out, std::uint32_t(nameTableSize));
    }

    std::uint64_t dataAt = nameTablePos + nameTableSize;
    std::uint64_t nameAt = 0;
    for (const NewEntry &e : plan.entries) {
        const std::uint64_t size = e.data.length();
        if (size > kMaxField)
            wouldNotFit("the entry " + quotedName(e.name) + " is larger than 2 GiB");
        // Start and size are limited separately, so the last entry may end past 2 GiB. Checking
        // each start also keeps the 64-bit sum from overflowing.
        if (dataAt > kMaxField)
            wouldNotFit("the entry " + quotedName(e.name) + " would start past 2 GiB");
        putLE32(out, std::uint32_t(nameAt));
        putLE32(out, std::uint32_t(dataAt));
        putLE32(out, std::uint32_t(size));
        putLE32(out, std::uint32_t(e.spare));
        nameAt += e.name.size() + 1;
        dataAt += size;
    }
    for (const NewEntry &e : plan.entries) {
        // The newer layout masks the name's bytes but not the zero that ends it: "A" (41 hex) is
        // stored as D7, then 00.
        for (char c : e.name)
            out.push_back(newer ? std::uint8_t(std::uint8_t(c) ^ kLabNameXor) : std::uint8_t(c));
        out.push_back(0);
    }
    head.totalSize = dataAt;
    return head;
}

void WriteBundle(const BundlePlan &plan, AtomicFile &out, const BundleFile *source, const WriteProgress &progress)
{
    const BundleHead head = layOutBundle(plan);
    // Progress counts entry data alone; the head is written past the Copier.
    const std::uint64_t dataBytes = head.totalSize - head.bytes.size();
    std::int64_t sourceSize = -1;
    for (const NewEntry &e : plan.entries) {
        if (e.data.from != EntryBytes::From::bundle)
            continue;
        if (!source)
            throw FormatError("No bundle to copy the entry " + quotedName(e.name) + " from");
        if (sourceSize < 0)
            sourceSize = source->size();
        // The offset is tested first so that the subtraction cannot wrap. Doing this for all
        // entries before reserve() refuses a damaged bundle before any output.
        if (e.data.offset < 0 || std::uint64_t(e.data.offset) > std::uint64_t(sourceSize) ||
            e.data.size > std::uint64_t(sourceSize) - std::uint64_t(e.data.offset))
            throw FormatError("The entry " + quotedName(e.name) +
                              " lies outside the bundle's bytes; the bundle is damaged.");
    }

    out.reserve(head.totalSize);
    out.write(head.bytes.data(), head.bytes.size());
    Copier copier(out, dataBytes, progress);
    const std::vector<NewEntry> &entries = plan.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const NewEntry &e = entries[i];
        switch (e.data.from) {
        case EntryBytes::From::memory:
            copier.write(e.data.bytes.data(), e.data.bytes.size());
            break;
        case EntryBytes::From::file:
            copyFileEntry(copier, e);
            break;
        case EntryBytes::From::bundle: {
            // Entries that lie one after the other in the source go in one
            // copy: a bundle of many small entries then costs a few kernel
            // calls rather than one per entry.
            std::uint64_t run = e.data.size;
            // Offset 100 with size 50, then offset 150 with size 30, become one copy of 80 bytes.
            // The inner ++i consumes the joined entries, so the outer loop does not write them
            // again.
            while (i + 1 < entries.size() && entries[i + 1].data.from == EntryBytes::From::bundle &&
                   std::uint64_t(entries[i + 1].data.offset) == std::uint64_t(e.data.offset) + run) {
                run += entries[++i].data.size;
            }
            if (copier.copy(source->nativeHandle(), e.data.offset, run, "the bundle") != run)
                throw FileError("The bundle became shorter while it was being copied; nothing was written.");
            break;
        }
        }
    }
}

std::uint64_t copyIntoFile(int fd, std::int64_t pos, std::uint64_t n, AtomicFile &out, const std::string &what)
{
    // A named object, since Copier keeps a reference to it; its empty callback means no reports.
    const WriteProgress quiet;
    Copier copier(out, n, quiet);
    return copier.copy(fd, pos, n, what);
}

std::string packedEntryName(std::string_view relativePath)
{
    const std::string shown = quotedPath(relativePath);
    if (relativePath.find('\\') != std::string_view::npos) {
        throw EntryNameError(shown + ": its name holds \"\\\", which a bundle reads as a folder separator");
    }
    const CodePageText text = utf8ToWin1252(relativePath);
    if (!text.bytes) {
        throw EntryNameError(text.bad.starts_with('<')
                                 ? shown + ": its name is not UTF-8 text (byte " + text.bad + ")"
                                 : shown + ": its name holds \"" + text.bad +
                                       "\", which the bundle's code page (Windows-1252) cannot hold");
    }
    std::string name = *text.bytes;
    // Safe on single bytes because Windows-1252 has no multi-byte characters.
    std::replace(name.begin(), name.end(), '/', '\\');
    const auto place = extractRelativePath(name);
    if (!place) {
        throw EntryNameError(shown + ": its name would not be extracted again (too long, or no file name)");
    }
    // The round trip must give the same path back: "maps/a.txt" becomes "maps\a.txt" and has to
    // extract as "maps/a.txt".
    if (place->path() != relativePath) {
        throw EntryNameError(shown + ": its name would be extracted as \"" + place->path() + "\"");
    }
    return name;
}

std::string typedEntryName(std::string_view typed)
{
    const std::string shown = quotedPath(typed);
    const CodePageText text = utf8ToWin1252(typed);
    if (!text.bytes) {
        throw EntryNameError(text.bad.starts_with('<')
                                 ? "The entry name " + shown + " is not UTF-8 text"
                                 : "The entry name " + shown + " holds \"" + text.bad +
                                       "\", which the bundle's code page (Windows-1252) cannot hold");
    }
    // Unlike packedEntryName, this accepts "\" as typed and does not require the extracted path to
    // equal the input, only that there is one.
    std::string name = *text.bytes;
    std::replace(name.begin(), name.end(), '/', '\\');
    if (!extractRelativePath(name)) {
        throw EntryNameError("The entry name " + shown +
                             " would not be extracted (it leads outside the folder or names no file)");
    }
    return name;
}

// For comparing only, not for storing. It works on raw code-page bytes without the locale, so
// results are the same on every system.
std::string foldedEntryName(std::string_view rawName)
{
    std::string out(rawName);
    for (char &ch : out) {
        auto c = static_cast<std::uint8_t>(ch);
        if (c == '/')
            c = '\\';
        else if (c >= 'A' && c <= 'Z')
            c = std::uint8_t(c + 0x20);
        else if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
            c = std::uint8_t(c + 0x20);
        else if (c == 0x8A || c == 0x8C || c == 0x8E)
            c = std::uint8_t(c + 0x10);
        else if (c == 0x9F)
            c = 0xFF;
        ch = char(c);
    }
    return out;
}

} // namespace tv
