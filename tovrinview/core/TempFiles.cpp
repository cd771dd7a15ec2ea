#include "TempFiles.h"

#include "Errors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

TempFiles::TempFiles(std::string baseDir) : m_base(std::move(baseDir)) {}

TempFiles::~TempFiles()
{
    // A run that ends without its close step still leaves nothing behind.
    if (hasDirectory()) {
        remove(kTile);
        remove(kTgaImage);
        remove(kAudio);
        removeDirectory();
    }
}

std::string TempFiles::path(const char *name)
{
    if (m_dir.empty()) {
        std::string base = m_base;
        if (base.empty()) {
            const char *env = std::getenv("TMPDIR");
            base = (env && *env) ? env : "/tmp";
        }
        if (base.back() != '/')
            base += '/';
        std::string templ = base + "tovrinview-XXXXXX";
        // mkdtemp makes the directory with mode 0700.
        if (!::mkdtemp(templ.data()))
            throw FileError("Cannot create a temporary directory in \"" + base + "\": " + std::strerror(errno));
        m_dir = templ;
    }
    return m_dir + '/' + name;
}

bool TempFiles::exists(const char *name) const
{
    if (m_dir.empty())
        return false;
    struct stat st {};
    return ::lstat((m_dir + '/' + name).c_str(), &st) == 0;
}

bool TempFiles::remove(const char *name)
{
    if (!exists(name))
        return true;
    return ::unlink((m_dir + '/' + name).c_str()) == 0;
}

bool TempFiles::removeDirectory()
{
    if (m_dir.empty())
        return true;
    if (::rmdir(m_dir.c_str()) != 0 && errno != ENOENT)
        return false;
    m_dir.clear();
    return true;
}

} // namespace tv
