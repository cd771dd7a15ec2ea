// Path rules of "Save file..." and "Extract all": where an entry's raw
// name (Windows-1252 bytes, backslash-separated) lands on a Linux disk.
// Pure text work; creating directories and files is the caller's job.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tv {

// A raw name split at its last backslash: `directory` up to and including
// that backslash (empty without one), `file` the rest.
struct EntryNameParts {
    std::string_view directory;
    std::string_view file;
};
EntryNameParts splitEntryName(std::string_view rawName);

// Where an entry goes below the extraction target, as UTF-8 relative
// path pieces joined by "/": `directory` is empty or "a/b", `file` is one
// name. path() is the whole relative path.
struct RelativeEntryPath {
    std::string directory;
    std::string file;
    std::string path() const { return directory.empty() ? file : directory + '/' + file; }
};

// Maps a raw entry name to its place below the target, or nothing when the
// entry must be skipped. Both "\" and "/" separate elements (a Linux file
// system would read a "/" as one anyway); empty and "." elements are
// dropped, so leading separators and doubled ones stay below the target; a
// leading drive ("C:") is dropped too. Skipped: a name with a ".." element
// anywhere, a name whose last element is empty or "." (no file name), and a
// name holding a zero byte anywhere (the system would read the path only up
// to it: "a\0one.txt" would become "a", and "..\0x" would become "..").
// Also skipped: a name whose place no Linux file system can hold (an element over
// kMaxPathElementBytes or a whole relative path over kMaxRelativePathBytes
// in UTF-8).
std::optional<RelativeEntryPath> extractRelativePath(std::string_view rawName);

// NAME_MAX of Linux file systems, and room for the target in front of the
// relative path within PATH_MAX (4096).
inline constexpr std::size_t kMaxPathElementBytes = 255;
inline constexpr std::size_t kMaxRelativePathBytes = 3072;

// The subdirectory below the chosen folder that one extraction fills: the
// file name of the bundle path (after its last "/" or "\") up to its first
// full stop. DATA000.LAB gives DATA000; ".hidden.lab" gives "" (entries go
// straight into the chosen folder). Never holds a separator, never ".".
std::string extractSubdirName(std::string_view bundlePath);

// The chosen folder with one "/" at its end: "/out" -> "/out/", while "/"
// and "/out/" stay as they are. An empty path stays empty, so it can never
// turn into the root.
std::string withTrailingSeparator(std::string_view folder);

// The folder that an entry's file goes in below `base` (a folder path ending
// in "/"), for extraction and conversion alike; made before the file.
std::string entryDirectory(std::string_view base, const RelativeEntryPath &relative);

// The directory that receives the entries: the chosen folder, a separator,
// and the subdirectory named after the bundle (with its own separator when
// it is not empty). Ends with "/" unless the folder is empty.
std::string extractTarget(std::string_view chosenFolder, std::string_view bundlePath);

} // namespace tv
