#include "SystemPath.h"

#include "Errors.h"

#include <cstdlib>

namespace tv {

std::string printablePath(std::string_view path)
{
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\0')
            out += "\xE2\x90\x80"; // U+2400 in UTF-8
        else
            out += c;
    }
    return out;
}

std::string quotedPath(std::string_view path) { return "\"" + printablePath(path) + "\""; }

std::string realPath(const std::string &path)
{
    char *real = ::realpath(systemPath(path), nullptr);
    if (!real)
        return {};
    std::string out(real);
    std::free(real);
    return out;
}

const char *systemPath(const std::string &path)
{
    if (holdsZeroByte(path))
        throw FileError("Cannot use the path " + quotedPath(path) +
                        ": it holds a zero byte, which no file name can hold.");
    return path.c_str();
}

} // namespace tv
