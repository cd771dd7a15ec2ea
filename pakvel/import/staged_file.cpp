#include "staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::string reason(int code)
{
    return std::strerror(code);
}

bool sync_folder(const std::string &folder, std::string &error)
{
    const unique_fd dir(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid() || ::fsync(dir.get()) != 0) {
        error = "Cannot sync the folder " + folder + ": " + reason(errno);
        return false;
    }
    return true;
}

std::string file_name_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}   // namespace

std::string folder_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

staged_file::~staged_file()
{
    discard();
}

void staged_file::discard()
{
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
    fd_.close();
}

bool staged_file::stage(const std::string &target, std::span<const std::uint8_t> bytes, std::string &error)
{
    discard();
    target_ = target;
    std::string pattern = folder_of(target) + "/." + file_name_of(target) + ".pakvel-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "Cannot write beside " + target + ": " + reason(errno);
        return false;
    }
    fd_ = unique_fd(fd);
    temp_ = name.data();
    // The new file keeps the permissions of the one it replaces.
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0)
        ::fchmod(fd, info.st_mode & 07777);
    else
        ::fchmod(fd, 0644);

    int code = write_all(fd, bytes.data(), bytes.size());
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    if (code == 0)
        code = fd_.close();
    if (code != 0) {
        error = "Cannot write " + target + ": " + reason(code);
        discard();
        return false;
    }
    return true;
}

bool staged_file::commit(std::string &error)
{
    if (temp_.empty()) {
        error = "Nothing was staged for " + target_;
        return false;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        error = "Cannot replace " + target_ + ": " + reason(errno);
        discard();
        return false;
    }
    temp_.clear();
    return sync_folder(folder_of(target_), error);
}

bool keep_backup(const std::string &path, std::string &error)
{
    const std::string backup = path + ".bak";
    struct stat info {};
    if (::lstat(backup.c_str(), &info) == 0)
        return true;
    if (::link(path.c_str(), backup.c_str()) == 0)
        return sync_folder(folder_of(path), error);
    // No hard links here: a copy, written whole.
    const unique_fd in(open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid() || ::fstat(in.get(), &info) != 0) {
        error = "Cannot read " + path + " to keep it as " + backup + ": " + reason(errno);
        return false;
    }
    std::vector<std::uint8_t> bytes(std::size_t(info.st_size));
    if (const int code = read_all(in.get(), bytes.data(), bytes.size()); code != 0) {
        error = "Cannot read " + path + " to keep it as " + backup + ": " + reason(code);
        return false;
    }
    staged_file copy;
    return copy.stage(backup, bytes, error) && copy.commit(error);
}
