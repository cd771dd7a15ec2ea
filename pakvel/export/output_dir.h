// Where the export's files go: the folder, and the threads that write into it.
#pragma once

#include "os_file.h"
#include "task_pool.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

// The output folder. A name that is a link never leads the writing outside
// it, and a file that cannot be written whole is removed.
class output_dir {
public:
    // Creates the folder (and its parents) when missing.
    bool open(const std::string &path, std::string &error);
    // Replaces `name` (a plain file name) with `data`.
    bool write(const std::string &name, std::span<const std::uint8_t> data, std::string &error);

private:
    unique_fd fd_;
    std::string path_;
};

// Writes queued files on threads of its own, so that encoding goes on while
// the disk works; creating files costs the system about as much as the
// encoding, so more than one thread can help. Once a file has failed no
// other is started.
class file_writer {
public:
    explicit file_writer(output_dir &dir, unsigned threads = 1);
    file_writer(const file_writer &) = delete;
    file_writer &operator=(const file_writer &) = delete;

    // False once a file has failed.
    bool put(std::string name, std::shared_ptr<const std::vector<std::uint8_t>> data);
    bool failed() const;
    // Waits for every queued file; false with the failed file's message.
    bool finish(std::string &error);

private:
    // Bounded, so that encoding cannot run far ahead of a slow disk.
    static constexpr std::size_t max_queued_bytes = 64u << 20;

    output_dir &dir_;
    mutable std::mutex mutex_;
    bool failed_ = false;
    std::string error_;
    task_pool writers_;   // last: its threads use everything above, and it waits for them when it goes
};
