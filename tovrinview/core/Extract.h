// Writing every entry of a bundle into a directory tree, unchanged. The
// extract window shows the progress; the work itself is here, free of any GUI.
#pragma once

#include "Bundle.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tv {

// Extraction copies through one buffer of kCopyPieceSize bytes, but in
// pieces of whole 4 KiB pages (the largest such piece that fits it), so each
// write fills the new file's pages completely; that saves the kernel a second
// visit to every boundary page (measurably faster on a warm cache).
constexpr std::size_t kExtractPieceSize = kCopyPieceSize / 4096 * 4096;
static_assert(kExtractPieceSize == 61440 && kExtractPieceSize <= kCopyPieceSize);

enum class ExtractOutcome {
    Written,
    SkippedUnsafeName, // the name would lead outside the target, names no file or holds a zero byte
    SkippedNegativeSize, // only a damaged bundle has one
    SkippedBundleItself, // writing it would overwrite the bundle while it is read
};

struct ExtractSummary {
    std::size_t written = 0;
    std::size_t skippedUnsafeNames = 0;
    std::size_t skippedNegativeSizes = 0;
    std::size_t skippedBundleItself = 0;
    std::uint64_t bytesWritten = 0; // of the written entries together
    std::size_t skipped() const { return skippedUnsafeNames + skippedNegativeSizes + skippedBundleItself; }
};

// Why an entry was not written, in the words of the run's report: "a name
// that leads outside the folder, names no file or holds a zero byte", "a
// negative size (the bundle is damaged)", "the path of the bundle itself";
// empty for Written.
std::string_view skipReason(ExtractOutcome outcome);

// What a run says about the entries it skipped, lines joined by lineBreak:
// "Some entries were not extracted:" and one line per reason with its count
// ("1 entry with a negative size (the bundle is damaged)"). Empty when
// nothing was skipped.
std::string skipReport(const ExtractSummary &summary, std::string_view lineBreak);
// One of its lines: "1 entry with <skipReason>", "3 entries with ...".
std::string skipCountText(std::size_t count, ExtractOutcome outcome);

// Both are called on the thread that runs ExtractAllEntries, in entry order.
struct ExtractProgress {
    // For each entry that is written, once every entry before it is done and
    // before its own file is whole. When the run fails, the entry that failed
    // is the last one announced here and not done.
    std::function<void(std::size_t index, const BundleEntry &entry)> writing;
    // After every entry, written (its file whole and closed) or skipped, in order.
    std::function<void(std::size_t index, ExtractOutcome outcome)> done;
};

struct ExtractOptions {
    // Let the kernel copy each entry from the bundle to its file
    // (copy_file_range) where the system allows it; off, or where it
    // refuses, the bytes go through the buffer. Same files either way.
    bool kernelCopy = true;
    // Threads that copy the entries' bytes while the calling thread goes on
    // making the next files; 0 copies each entry at once on the calling
    // thread. Same files either way.
    unsigned copyThreads = 2;
};

// Writes each entry below `target` (a directory path; a "/" is added when
// missing) at the place extractRelativePath gives its name, making missing
// directories first; an existing file is replaced (once every entry before
// it is whole, as it may be one of them through a link or a repeated name).
// Entry bytes that pass through this process move through one buffer of
// kCopyPieceSize bytes per copying thread, kExtractPieceSize bytes at a time.
// Entries of size 0 become empty files; unsafe names and negative sizes are
// skipped and counted.
//
// Where the system allows it the kernel copies an entry whose bytes all lie
// inside the bundle straight into its file, so no byte passes through this
// process; on any refusal (another file system, no such call) that entry and
// the rest of the run go through the buffer. An entry that runs past the end
// of the bundle always takes the buffer, so such a file keeps the same
// bytes either way.
//
// Directories are made only for entries that are written, so a bundle with
// nothing to write leaves the disk as it was. The first failure (a directory
// or file that cannot be made, a read past the end of the bundle, a write
// error) throws FileError; the files written before it stay, the failing
// entry's file keeps the bytes written into it, and nothing is left of the
// entries after it (the files and folders made ahead for them go again).
// So the disk is as a run that wrote one entry after the other leaves it,
// except that on a disk filling up the copy that meets the full disk first
// is a matter of timing.
ExtractSummary ExtractAllEntries(const BundleFile &file, std::span<const BundleEntry> entries, std::string_view target,
                                 const ExtractProgress &progress = {}, const ExtractOptions &options = {});

// Makes `path` and every missing directory above it. Returns 0, or the
// system's error number of the first directory that could not be made (an
// existing file in the way is left for the caller's next step to meet). A
// path holding a zero byte throws FileError and makes nothing.
int makeDirectories(const std::string &path);
// Why a directory could not be made: "Cannot create directory "DIR". <reason>".
std::string directoryErrorText(std::string_view directory, int error);

} // namespace tv
