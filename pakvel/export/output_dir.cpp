#include "output_dir.h"

#include "os_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

bool output_dir::open(const std::string &path, std::string &error)
{
    path_ = path;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        error = "Cannot create the directory " + path + ": " + ec.message();
        return false;
    }
    fd_ = unique_fd(open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd_.valid()) {
        error = "Cannot open the directory " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool output_dir::write(const std::string &name, std::span<const std::uint8_t> data, std::string &error)
{
    const std::filesystem::path shown = std::filesystem::path(path_) / name;
    auto fail = [&](int code) {
        error = "Cannot write " + shown.string() + ": " + std::strerror(code);
        return false;
    };
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.')
        return fail(EINVAL);

    // The file is always made anew. An old entry of that name, whatever it
    // is, is removed first: a link is never followed out of the folder, and
    // a file linked elsewhere keeps its content.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    unique_fd file(openat_retrying(fd_.get(), name.c_str(), flags, 0644));
    if (!file.valid() && errno == EEXIST) {
        if (::unlinkat(fd_.get(), name.c_str(), 0) != 0 && errno != ENOENT)
            return fail(errno);
        file = unique_fd(openat_retrying(fd_.get(), name.c_str(), flags, 0644));
    }
    if (!file.valid())
        return fail(errno);
    // A file cut short is not left behind.
    const auto discard = [&](int code) {
        ::unlinkat(fd_.get(), name.c_str(), 0);
        return fail(code);
    };

    if (const int code = write_all(file.get(), data.data(), data.size()); code != 0) {
        file.close();
        return discard(code);
    }
    if (const int code = file.close(); code != 0)
        return discard(code);
    return true;
}

file_writer::file_writer(output_dir &dir, unsigned threads)
    : dir_(dir), writers_(std::max(threads, 1u), max_queued_bytes)
{
}

bool file_writer::put(std::string name, std::shared_ptr<const std::vector<std::uint8_t>> data)
{
    if (failed())
        return false;
    const std::size_t bytes = data->size();
    writers_.submit(
        [this, name = std::move(name), data = std::move(data)] {
            // Nothing after a failed file is started: the disk is full or
            // the folder taken away, and the files before it stand alone.
            if (failed())
                return;
            std::string error;
            bool ok = false;
            try {
                ok = dir_.write(name, *data, error);
            } catch (const std::bad_alloc &) {
                error = "Cannot write " + name + ": Not enough memory";
            }
            std::lock_guard lock(mutex_);
            if (!ok && !failed_) {
                failed_ = true;
                error_ = error;
            }
        },
        bytes);
    return true;
}

bool file_writer::failed() const
{
    std::lock_guard lock(mutex_);
    return failed_;
}

bool file_writer::finish(std::string &error)
{
    writers_.wait();
    std::lock_guard lock(mutex_);
    error = error_;
    return !failed_;
}
