// Writing LAB bundles, in either layout: the header, the entry table, the
// name table and each entry's bytes. Pure file work, no window code.
#pragma once

#include "AtomicFile.h"
#include "Bundle.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// The version of the older layout's files, and what a new bundle of the
// newer layout stores at 4 (no reader here uses it).
constexpr std::uint32_t kLabVersion = 0x00010000;

// Where the bytes of one entry to write come from.
struct EntryBytes {
    enum class From { memory, file, bundle };
    From from = From::memory;
    std::vector<std::uint8_t> bytes; // memory
    std::string path; // file: read when the entry is written
    std::int64_t offset = 0; // bundle: where in the source bundle
    std::uint64_t size = 0; // file and bundle: how many bytes

    static EntryBytes inMemory(std::vector<std::uint8_t> b);
    static EntryBytes fromFile(std::string path, std::uint64_t size);
    static EntryBytes fromBundle(std::int64_t offset, std::uint64_t size);
    std::uint64_t length() const { return from == From::memory ? bytes.size() : size; }
};

struct NewEntry {
    std::string name; // code-page bytes, as stored (before the newer layout's exclusive-or)
    EntryBytes data;
    std::int32_t spare = 0;
};

struct BundlePlan {
    LabLayout layout = LabLayout::newer;
    // Newer layout: the value at 4; older layout: the version.
    std::uint32_t value4 = kLabVersion;
    // Newer layout only: the value at 12; empty for the name table's size.
    std::optional<std::uint32_t> value12;
    std::vector<NewEntry> entries; // in table order; the data follows in the same order
};

// The header, entry table and name table of a plan, and the size of the
// whole bundle. Every offset, size and count must fit the format's signed
// 32-bit fields and the names the reader's limit; otherwise FormatError
// says what would not fit, before anything is written.
struct BundleHead {
    std::vector<std::uint8_t> bytes;
    std::uint64_t totalSize = 0;
};
BundleHead layOutBundle(const BundlePlan &plan);

struct WriteProgress {
    // Bytes of entry data written so far, of `total`.
    std::function<void(std::uint64_t done, std::uint64_t total)> bytes;
};

// Writes the whole bundle into `out` (not committed). Entry bytes from the
// source bundle or from files are copied by the kernel where it can
// (copy_file_range), else through one buffer. A file whose size is no
// longer the planned one fails the write: it changed while being packed.
void WriteBundle(const BundlePlan &plan, AtomicFile &out, const BundleFile *source = nullptr,
                 const WriteProgress &progress = {});

// Copies n bytes of the open file `fd` from `pos` to the end of `out`, by
// the kernel where it can (copy_file_range), else through a buffer. Returns
// how many the file held: fewer than n only when it ended. A read error
// throws FileError naming `what`.
std::uint64_t copyIntoFile(int fd, std::int64_t pos, std::uint64_t n, AtomicFile &out, const std::string &what);

// A name refused for a bundle; what() is the reason, naming the path or
// the name as given.
class EntryNameError : public FormatError {
public:
    using FormatError::FormatError;
};

// The bundle name of a file at `relativePath` (UTF-8, "/" between folders)
// below the packed folder: "\" between folders, in the code page. Refused
// with EntryNameError: a path that is no valid UTF-8 or holds a character
// the code page cannot hold, a path holding "\" (read as a folder by the
// games), and a name that extraction would refuse or put elsewhere.
std::string packedEntryName(std::string_view relativePath);

// An entry name as a person types it (UTF-8, "/" or "\" between folders)
// in the bundle's bytes, "\" between folders; refused with EntryNameError
// like packedEntryName, and for a name extraction would refuse.
std::string typedEntryName(std::string_view typed);

// How two names compare when the games and tovrin look one up: letters of
// the code page without regard to case, "/" and "\" alike.
std::string foldedEntryName(std::string_view rawName);

} // namespace tv
