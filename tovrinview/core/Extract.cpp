#include "Extract.h"

#include "ExtractPaths.h"
#include "SystemPath.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace tv {

namespace {

bool madeOrThere(const std::string &dir)
{
    return ::mkdir(systemPath(dir), 0777) == 0 || errno == EEXIST;
}

} // namespace

int makeDirectories(const std::string &path)
{
    std::string dir = path;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir.empty())
        return ENOENT;
    // The usual case is a directory whose parent exists: one call.
    if (madeOrThere(dir))
        return 0;
    if (errno != ENOENT)
        return errno;

    // Walk up to the deepest existing ancestor, then make the rest top down.
    std::vector<std::size_t> missing{dir.size()};
    for (;;) {
        std::size_t end = missing.back();
        std::size_t slash = dir.rfind('/', end - 1);
        while (slash != std::string::npos && slash > 0 && dir[slash - 1] == '/')
            --slash;
        if (slash == std::string::npos || slash == 0)
            break; // reached the top (relative start or the root)
        const std::string parent = dir.substr(0, slash);
        if (madeOrThere(parent))
            break;
        if (errno != ENOENT)
            return errno;
        missing.push_back(slash);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!madeOrThere(dir.substr(0, *it)))
            return errno;
    }
    return 0;
}

ExtractSummary ExtractAllEntries(BundleFile &file, std::span<const BundleEntry> entries, std::string_view target,
                                 const ExtractProgress &progress)
{
    // An empty target would silently mean the current directory.
    if (target.empty())
        throw FileError("No folder to extract to: " + std::string(std::strerror(ENOENT)));
    const std::string base = withTrailingSeparator(target);

    ExtractSummary summary;
    std::vector<std::uint8_t> buffer(kCopyPieceSize);
    // The directory made for the entry before; entries of one folder usually
    // follow one another, so most need no directory work at all.
    std::string lastDirectory;

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BundleEntry &entry = entries[i];
        ExtractOutcome outcome = ExtractOutcome::Written;
        const auto relative = extractRelativePath(entry.name);
        if (!relative) {
            outcome = ExtractOutcome::SkippedUnsafeName;
            ++summary.skippedUnsafeNames;
        } else if (entry.record.Size < 0) {
            outcome = ExtractOutcome::SkippedNegativeSize;
            ++summary.skippedNegativeSizes;
        } else {
            const std::string directory = relative->directory.empty() ? base : base + relative->directory + '/';
            int directoryError = 0;
            if (directory != lastDirectory) {
                directoryError = makeDirectories(directory);
                lastDirectory = directoryError == 0 ? directory : std::string();
            }
            if (progress.writing)
                progress.writing(i, entry);

            const std::string path = directory + relative->file;
            std::unique_ptr<OutputFile> out;
            try {
                out = std::make_unique<OutputFile>(path);
            } catch (const FileError &) {
                // A directory that could not be made fails the file too; its
                // own reason says more than "No such file or directory".
                if (directoryError != 0)
                    throw FileError("Cannot create directory \"" + directory + "\". " +
                                    std::strerror(directoryError));
                throw;
            }
            CopyEntryData(file, entry.record, *out, std::span(buffer).first(kExtractPieceSize));
            out->close();
            ++summary.written;
        }
        if (progress.done)
            progress.done(i, outcome);
    }
    return summary;
}

} // namespace tv
