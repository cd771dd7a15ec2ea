#include "BundleEdit.h"

#include "CodePage.h"
#include "SystemPath.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

namespace fs = std::filesystem;

namespace {

bool byteLess(const std::string &a, const std::string &b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

std::string joinFolder(const std::string &folder, const std::string &relative)
{
    return folder.empty() || folder.back() == '/' ? folder + relative : folder + "/" + relative;
}

} // namespace

// ---- packing a folder --------------------------------------------------------

PackScan ScanFolder(const std::string &folder, LabLayout layout, const std::string &outputPath)
{
    PackScan scan;
    scan.plan.layout = layout;
    struct stat outStat {};
    const bool outputExists = !outputPath.empty() && ::stat(systemPath(outputPath), &outStat) == 0;
    struct stat top {};
    if (::stat(systemPath(folder), &top) != 0)
        throw FileError("Cannot read the folder " + quotedPath(folder) + ": " + std::strerror(errno));
    if (!S_ISDIR(top.st_mode))
        throw FileError("Cannot read the folder " + quotedPath(folder) + ": " + std::strerror(ENOTDIR));

    struct Found {
        std::string name;
        std::string relative;
        std::uint64_t size;
    };
    std::vector<Found> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(fs::path(folder), fs::directory_options::none, ec);
    const auto readFailed = [&](const std::error_code &err, const std::string &where) {
        throw FileError("Cannot read the folder " + quotedPath(where) + ": " + err.message());
    };
    if (ec)
        readFailed(ec, folder);
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            readFailed(ec, folder);
        const fs::directory_entry &entry = *it;
        const fs::file_status status = entry.symlink_status(ec);
        if (ec)
            readFailed(ec, entry.path().string());
        if (fs::is_directory(status))
            continue;
        if (fs::is_symlink(status)) {
            ++scan.skippedLinks;
            continue;
        }
        if (!fs::is_regular_file(status)) {
            ++scan.skippedSpecial;
            continue;
        }
        const std::string relative = entry.path().lexically_relative(fs::path(folder)).generic_string();
        struct stat st {};
        const std::string path = entry.path().string();
        if (::lstat(systemPath(path), &st) != 0)
            throw FileError("Cannot read " + quotedPath(path) + ": " + std::strerror(errno));
        if (outputExists && st.st_dev == outStat.st_dev && st.st_ino == outStat.st_ino) {
            ++scan.skippedOutput;
            continue;
        }
        // A scratch file of an earlier write that was killed.
        if (isAtomicTempName(entry.path().filename().string()))
            continue;
        std::string name;
        try {
            name = packedEntryName(relative);
        } catch (const EntryNameError &e) {
            throw FormatError("Cannot pack " + std::string(e.what()) + "; nothing was written.");
        }
        found.push_back({std::move(name), relative, std::uint64_t(st.st_size)});
    }

    // Two names that a lookup cannot tell apart would hide one of the files.
    std::map<std::string, const Found *> folded;
    for (const Found &f : found) {
        const auto [at, fresh] = folded.emplace(foldedEntryName(f.name), &f);
        if (!fresh)
            throw FormatError("Cannot pack " + quotedPath(at->second->relative) + " and " + quotedPath(f.relative) +
                              ": their entry names differ only in letter case; nothing was written.");
    }
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return byteLess(a.name, b.name); });
    for (Found &f : found) {
        scan.dataBytes += f.size;
        scan.plan.entries.push_back({std::move(f.name), EntryBytes::fromFile(joinFolder(folder, f.relative), f.size)});
    }
    return scan;
}

PackScan PackFolder(const std::string &folder, const std::string &outputPath, LabLayout layout,
                    const WriteProgress &progress)
{
    PackScan scan = ScanFolder(folder, layout, outputPath);
    layOutBundle(scan.plan); // the limits, before a file is made
    AtomicFile out(outputPath);
    WriteBundle(scan.plan, out, nullptr, progress);
    out.commit();
    return scan;
}

// ---- changing a bundle ---------------------------------------------------------

BundleContents ReadBundleContents(OpenBundle &bundle)
{
    bundle.readHeader();
    bundle.readTable();
    const LABHeader &header = bundle.header();
    BundleContents contents;
    contents.layout = bundle.layout();
    contents.entries = bundle.entries();
    contents.value4 = std::uint32_t(header.Version);
    // The older layout's value at 12 is the name table's size, written anew.
    if (contents.layout == LabLayout::newer)
        contents.value12 = std::uint32_t(header.NameTableSize);
    return contents;
}

std::string backupPathFor(const std::string &bundlePath)
{
    const std::string real = realPath(bundlePath);
    return (real.empty() ? bundlePath : real) + ".bak";
}

EntryBytes fileEntryBytes(const std::string &path)
{
    struct stat st {};
    if (::stat(systemPath(path), &st) != 0)
        throw FileError("Cannot open file " + quotedPath(path) + ". " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw FileError("Cannot use " + quotedPath(path) + ": it is not a regular file.");
    // A file named through a link is the file behind it: the writer opens
    // its sources without following links.
    const std::string real = realPath(path);
    if (real.empty())
        throw FileError("Cannot open file " + quotedPath(path) + ". " + std::strerror(errno));
    return EntryBytes::fromFile(real, std::uint64_t(st.st_size));
}

namespace {

// Where a change is written and whether it replaces the bundle.
struct Target {
    std::string path;
    bool inPlace = false;
};

Target targetOf(const EditRequest &request)
{
    Target t;
    if (!request.outputPath.empty()) {
        struct stat out {};
        struct stat in {};
        if (::stat(systemPath(request.outputPath), &out) != 0 || ::stat(systemPath(request.bundlePath), &in) != 0 ||
            out.st_dev != in.st_dev || out.st_ino != in.st_ino) {
            t.path = request.outputPath;
            return t;
        }
    }
    // The bundle's own file, also when the path is a link to it.
    t.path = realPath(request.bundlePath);
    if (t.path.empty())
        throw FileError("Cannot open file " + quotedPath(request.bundlePath) + ". " + std::strerror(errno));
    t.inPlace = true;
    return t;
}

// Keeps the original beside the bundle, once: a second name for the same
// bytes where the file system allows, else a copy. Returns whether a
// backup was made now.
bool keepBackup(const std::string &bundle, const BundleFile &source, const std::string &backup)
{
    struct stat st {};
    if (::lstat(systemPath(backup), &st) == 0 || errno != ENOENT)
        return false; // one is there already (or the name is taken)
    if (::link(systemPath(bundle), systemPath(backup)) == 0) {
        syncFolder(folderOf(backup));
        return true;
    }
    const int err = errno;
    if (err != EPERM && err != EOPNOTSUPP && err != EMLINK && err != EXDEV && err != ENOSYS)
        throw FileError("Cannot keep the original as " + quotedPath(backup) + ": " + std::strerror(err) +
                        "; nothing was written.");
    AtomicFile copy(backup);
    // The copy is the original: no wider to read than the bundle is.
    copy.keepPermissionsOf(source.nativeHandle());
    const auto size = std::uint64_t(source.size());
    copy.reserve(size);
    if (copyIntoFile(source.nativeHandle(), 0, size, copy, "the bundle") != size)
        throw FileError("The bundle became shorter while it was being copied; nothing was written.");
    copy.commit();
    return true;
}

void checkUnchanged(const std::string &path, const FileStamp &was, const BundleFile &source)
{
    const std::string refusal = "The bundle " + quotedPath(path) +
                                " has changed on disk since it was read; nothing was written. Open it again.";
    if (fileStampOf(source.nativeHandle()) != was)
        throw FileError(refusal);
    struct stat now {};
    if (::stat(systemPath(path), &now) != 0 || std::uint64_t(now.st_dev) != was.device ||
        std::uint64_t(now.st_ino) != was.inode)
        throw FileError(refusal);
}

} // namespace

EditResult EditBundle(const EditRequest &request, const EntryChange &change)
{
    const Target target = targetOf(request);
    OpenBundle bundle;
    bundle.openFile(target.inPlace ? target.path : request.bundlePath);
    const BundleFile &source = bundle.file();
    // One change at a time: a second tovrin changing the same bundle would
    // otherwise write its result over the first one's.
    if (target.inPlace && ::flock(source.nativeHandle(), LOCK_EX | LOCK_NB) != 0)
        throw FileError("The bundle " + quotedPath(request.bundlePath) +
                        " is being changed by another program; nothing was written.");
    const FileStamp stamp = bundle.stamp();
    if (request.expected && *request.expected != stamp)
        throw FileError("The bundle " + quotedPath(request.bundlePath) +
                        " has changed on disk since it was opened; nothing was written. Open it again.");

    const BundleContents read = ReadBundleContents(bundle);
    const std::int64_t size = source.size();
    std::vector<NewEntry> entries;
    entries.reserve(read.entries.size());
    for (const BundleEntry &e : read.entries) {
        const EntryRecord &r = e.record;
        if (r.Size < 0 || r.Offset < 0 || std::int64_t(r.Offset) + r.Size > size)
            throw FormatError("The entry " + quotedName(e.name) +
                              " lies outside the bundle's bytes; the bundle is damaged and is not changed.");
        entries.push_back({e.name, EntryBytes::fromBundle(r.Offset, std::uint64_t(r.Size)), r.Spare});
    }
    change(entries, read);

    for (const NewEntry &e : entries) {
        if (e.data.from != EntryBytes::From::file)
            continue;
        struct stat st {};
        if (::stat(systemPath(e.data.path), &st) == 0 && std::uint64_t(st.st_dev) == stamp.device &&
            std::uint64_t(st.st_ino) == stamp.inode)
            throw FileError("The file " + quotedPath(e.data.path) + " is the bundle itself; nothing was written.");
    }

    BundlePlan plan;
    plan.layout = read.layout;
    plan.value4 = read.value4;
    plan.value12 = read.value12;
    plan.entries = std::move(entries);
    layOutBundle(plan); // the limits, before a file is made

    AtomicFile out(target.path);
    WriteBundle(plan, out, &source, request.progress);
    checkUnchanged(target.inPlace ? target.path : request.bundlePath, stamp, source);

    EditResult result;
    result.writtenPath = target.path;
    result.entryCount = plan.entries.size();
    if (target.inPlace) {
        const std::string backup = backupPathFor(target.path);
        if (keepBackup(target.path, source, backup))
            result.backupPath = backup;
    }
    try {
        out.commit();
    } catch (...) {
        if (!result.backupPath.empty())
            ::unlink(result.backupPath.c_str());
        throw;
    }
    return result;
}

EditResult ReplaceEntry(const EditRequest &request, std::size_t index, const std::string &expectedName, EntryBytes data)
{
    return EditBundle(request, [&](std::vector<NewEntry> &entries, const BundleContents &) {
        if (index >= entries.size() || entries[index].name != expectedName)
            throw FormatError("The bundle has no entry " + quotedName(expectedName) +
                              " there any more; nothing was written.");
        entries[index].data = std::move(data);
    });
}

EditResult AddEntry(const EditRequest &request, const std::string &name, EntryBytes data)
{
    return EditBundle(request, [&](std::vector<NewEntry> &entries, const BundleContents &) {
        const std::string folded = foldedEntryName(name);
        for (const NewEntry &e : entries)
            if (foldedEntryName(e.name) == folded)
                throw FormatError("The bundle has an entry " + quotedName(e.name) + " already; nothing was written.");
        entries.push_back({name, std::move(data), 0});
    });
}

EditResult RemoveEntries(const EditRequest &request, const std::vector<std::size_t> &indices)
{
    return EditBundle(request, [&](std::vector<NewEntry> &entries, const BundleContents &) {
        std::vector<bool> drop(entries.size(), false);
        for (std::size_t i : indices) {
            if (i >= entries.size())
                throw FormatError("The bundle has fewer entries than expected; nothing was written.");
            drop[i] = true;
        }
        std::vector<NewEntry> kept;
        kept.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (!drop[i])
                kept.push_back(std::move(entries[i]));
        entries = std::move(kept);
    });
}

} // namespace tv
