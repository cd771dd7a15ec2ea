#include "TempFiles.h"

#include "Errors.h"
#include "SystemPath.h"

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
        // A base holding a zero byte would put the directory at its cut-off start.
        systemPath(templ);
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
    return ::lstat(systemPath(m_dir + '/' + name), &st) == 0;
}

bool TempFiles::remove(const char *name)
{
    if (!exists(name))
        return true;
    return ::unlink(systemPath(m_dir + '/' + name)) == 0;
}

bool TempFiles::removeDirectory()
{
    if (m_dir.empty())
        return true;
    if (::rmdir(systemPath(m_dir)) != 0 && errno != ENOENT)
        return false;
    m_dir.clear();
    return true;
}

} // namespace tv
