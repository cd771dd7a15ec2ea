// The one door through which a path reaches open(), mkdir() and the other C
// calls of the system. Those calls read a path up to its first zero byte, so
// a path holding one would silently name another file (its cut-off start);
// such a path is refused here instead.
#pragma once

#include <string>
#include <string_view>

namespace tv {

// `path` as a C string for the system, or FileError when it holds a zero
// byte. The pointer lives as long as `path` is unchanged.
const char *systemPath(const std::string &path);

// The file a path names, links and "." and ".." resolved (realpath); empty,
// with errno set, when it cannot be resolved (no such file, for one).
std::string realPath(const std::string &path);

// Whether `text` holds a zero byte, which no file name on disk can hold.
inline bool holdsZeroByte(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// `path` fit for a message: every zero byte shown as the control picture
// U+2400, the way the entry list shows it.
std::string printablePath(std::string_view path);
// The same in double quotes, as messages name files.
std::string quotedPath(std::string_view path);

} // namespace tv
