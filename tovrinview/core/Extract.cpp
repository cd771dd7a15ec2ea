#include "Extract.h"

#include "ExtractPaths.h"
#include "ScopeExit.h"
#include "SystemCalls.h"
#include "SystemPath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tv {

namespace {

bool madeOrThere(const std::string &dir) { return ::mkdir(systemPath(dir), 0777) == 0 || errno == EEXIST; }

// The kernel copies at most this much a call: it caps a call near 2 GiB anyway.
constexpr std::uint64_t kKernelPiece = std::uint64_t(1) << 30;

} // namespace

std::string_view skipReason(ExtractOutcome outcome)
{
    switch (outcome) {
    case ExtractOutcome::SkippedUnsafeName:
        return "a name that leads outside the folder, names no file or holds a zero byte";
    case ExtractOutcome::SkippedNegativeSize:
        return "a negative size (the bundle is damaged)";
    case ExtractOutcome::SkippedBundleItself:
        return "the path of the bundle itself";
    case ExtractOutcome::Written:
        break;
    }
    return {};
}

std::string skipReport(const ExtractSummary &summary, std::string_view lineBreak)
{
    if (summary.skipped() == 0)
        return {};
    std::string text = "Some entries were not extracted:";
    auto line = [&](std::size_t n, ExtractOutcome reason) {
        if (n == 0)
            return;
        text.append(lineBreak);
        text += skipCountText(n, reason);
    };
    line(summary.skippedUnsafeNames, ExtractOutcome::SkippedUnsafeName);
    line(summary.skippedNegativeSizes, ExtractOutcome::SkippedNegativeSize);
    line(summary.skippedBundleItself, ExtractOutcome::SkippedBundleItself);
    return text;
}

std::string skipCountText(std::size_t count, ExtractOutcome outcome)
{
    return std::to_string(count) + (count == 1 ? " entry with " : " entries with ") + std::string(skipReason(outcome));
}

std::string directoryErrorText(std::string_view directory, int error)
{
    return "Cannot create directory \"" + std::string(directory) + "\". " + std::strerror(error);
}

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

ExtractSummary ExtractAllEntries(const BundleFile &file, std::span<const BundleEntry> entries, std::string_view target,
                                 const ExtractProgress &progress, const ExtractOptions &options)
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
    bool kernelCopy = options.kernelCopy;
    std::int64_t bundleSize = -1; // learnt at the first entry written
    // An entry whose path is the bundle (extracting into the folder that
    // holds it, or a link to it there) would empty the bundle while it is
    // read: every later entry would be lost with it.
    struct stat bundleStat {};
    const bool bundleKnown = ::fstat(file.nativeHandle(), &bundleStat) == 0;
    const auto isBundle = [&](const std::string &path) {
        struct stat there {};
        return bundleKnown && ::stat(systemPath(path), &there) == 0 && there.st_dev == bundleStat.st_dev &&
               there.st_ino == bundleStat.st_ino;
    };

    // The folder of lastDirectory, open: each file is made relative to it,
    // so the system does not walk the whole path again for every file.
    int directoryFd = -1;
    const ScopeExit closeDirectory([&directoryFd] {
        if (directoryFd >= 0)
            ::close(directoryFd);
    });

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
            const std::string directory = entryDirectory(base, *relative);
            int directoryError = 0;
            if (directory != lastDirectory) {
                directoryError = makeDirectories(directory);
                lastDirectory = directoryError == 0 ? directory : std::string();
                if (directoryFd >= 0)
                    ::close(directoryFd);
                directoryFd =
                    directoryError == 0 ? openRetrying(systemPath(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            }
            const std::string path = directory + relative->file;
            // Most files are new: made with O_EXCL, such a file cannot be the
            // bundle and needs no look first. One already there (or a link)
            // takes the road below, which checks it and then replaces it.
            const int fresh = directoryFd >= 0
                                  ? openAtRetrying(directoryFd, systemPath(relative->file),
                                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666)
                                  : -1;
            if (fresh < 0 && isBundle(path)) {
                ++summary.skippedBundleItself;
                if (progress.done)
                    progress.done(i, ExtractOutcome::SkippedBundleItself);
                continue;
            }
            if (progress.writing)
                progress.writing(i, entry);

            std::unique_ptr<OutputFile> out;
            try {
                out = fresh >= 0 ? std::make_unique<OutputFile>(path, fresh) : std::make_unique<OutputFile>(path);
            } catch (const FileError &) {
                // A directory that could not be made fails the file too; its
                // own reason says more than "No such file or directory".
                if (directoryError != 0)
                    throw FileError(directoryErrorText(directory, directoryError));
                throw;
            }
            const TFileHeader &rec = entry.record;
            const auto size = std::uint64_t(rec.Size);
            std::uint64_t copied = 0;
            if (kernelCopy && size > 0 && rec.Offset >= 0) {
                if (bundleSize < 0)
                    bundleSize = file.size();
                bool refused = false;
                loff_t from = rec.Offset;
                if (std::int64_t(rec.Offset) + rec.Size <= bundleSize)
                    copied = copyInKernel(file.nativeHandle(), &from, out->nativeHandle(), size, kKernelPiece, refused);
                if (refused)
                    kernelCopy = false;
            }
            const auto piece = std::span(buffer).first(kExtractPieceSize);
            if (copied == 0)
                CopyEntryData(file, rec, *out, piece);
            else if (copied < size)
                CopyFileData(file, std::int64_t(rec.Offset) + std::int64_t(copied), size - copied, *out, piece);
            out->close();
            ++summary.written;
            summary.bytesWritten += size;
        }
        if (progress.done)
            progress.done(i, outcome);
    }
    return summary;
}

} // namespace tv
