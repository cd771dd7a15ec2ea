// Making and changing bundles on disk: a bundle from a folder tree, and a
// bundle with entries replaced, added or removed. Every result is written
// beside its target and renamed over it (see AtomicFile), so a failure or a
// kill at any moment leaves the old file or the whole new one. No window code.
#pragma once

#include "AtomicFile.h"
#include "BundleWriter.h"
#include "OpenBundle.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tv {

// ---- packing a folder --------------------------------------------------------

struct PackScan {
    BundlePlan plan; // the files in byte order of their entry names
    std::size_t skippedLinks = 0;
    std::size_t skippedSpecial = 0; // devices, pipes, sockets
    std::size_t skippedOutput = 0; // the output bundle itself, found inside the folder
    std::uint64_t dataBytes = 0;
};

// Every regular file below `folder`, named as packedEntryName names it.
// Symbolic links and special files are skipped and counted, as is the file
// at `outputPath` (and scratch files of AtomicFile). A refused name, or
// two names that differ only in letter case, throws FormatError naming the
// files; a folder that cannot be read throws FileError.
PackScan ScanFolder(const std::string &folder, LabLayout layout, const std::string &outputPath = {});

// ScanFolder, then the bundle written to `outputPath`.
PackScan PackFolder(const std::string &folder, const std::string &outputPath, LabLayout layout,
                    const WriteProgress &progress = {});

// ---- changing a bundle ---------------------------------------------------------

// A bundle as it was read for a change.
struct BundleContents {
    LabLayout layout = LabLayout::newer;
    std::uint32_t value4 = 0;
    std::optional<std::uint32_t> value12; // newer layout: the value at 12, kept as it was
    std::vector<BundleEntry> entries;
};

struct EditRequest {
    std::string bundlePath;
    // Where the result goes; empty: over the bundle itself (kept once as
    // BUNDLE.bak), the file behind a link when the path is one.
    std::string outputPath;
    // The bundle as the caller saw it (a window that opened it earlier);
    // a bundle that differs now is refused, nothing written.
    std::optional<FileStamp> expected;
    WriteProgress progress;
};

struct EditResult {
    std::string writtenPath;
    // The copy of the original that this change made; empty when none was
    // made (a result written elsewhere, or a .bak already there).
    std::string backupPath;
    std::size_t entryCount = 0;
};

// The entries of the bundle, each as a range of its bytes, in table order,
// to be changed in place; `read` is the bundle as read. Throws to refuse.
using EntryChange = std::function<void(std::vector<NewEntry> &entries, const BundleContents &read)>;

// Reads the bundle, lets `change` edit its entry list, and writes the result:
// the same layout, the header's unused values as they were, every entry's
// bytes copied unchanged unless replaced. Refused with FileError or
// FormatError, nothing changed: a bundle that changed on disk since
// `expected` (or while it was copied), one another tovrin change holds, an
// entry that lies outside the bundle's bytes, a file source that is the
// bundle itself, a result that would not fit the format, any write failure.
EditResult EditBundle(const EditRequest &request, const EntryChange &change);

// The bytes of a file on disk as an entry's data; FileError when it is no
// regular file or cannot be read.
EntryBytes fileEntryBytes(const std::string &path);

// The three changes people make. Names compare as foldedEntryName does.
// `index` is the entry's place in the table; `expectedName` its raw name,
// checked again against the bundle as it is read for the change.
EditResult ReplaceEntry(const EditRequest &request, std::size_t index, const std::string &expectedName,
                        EntryBytes data);
// Appends an entry; refuses a name that is already there.
EditResult AddEntry(const EditRequest &request, const std::string &name, EntryBytes data);
// Removes the entries at the given places of the table.
EditResult RemoveEntries(const EditRequest &request, const std::vector<std::size_t> &indices);

// The name of the copy that the first in-place change keeps: beside the
// bundle's own file, also when `bundlePath` is a link to it.
std::string backupPathFor(const std::string &bundlePath);

// Reads the header and the entries of a bundle whose file is open (see
// OpenBundle::openFile) as a change reads them; a table that fails part-way
// refuses the change.
BundleContents ReadBundleContents(OpenBundle &bundle);

} // namespace tv
