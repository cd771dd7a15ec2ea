// A file replaced whole or not at all: the new bytes go into a scratch file
// beside the target (a name no one can guess, created exclusively), are
// synced, and only then renamed over the target. Until then
// the target is as it was; a staged file never committed is removed.
#pragma once

#include "os_file.h"

#include <signal.h>

#include <cstdint>
#include <span>
#include <string>

class staged_file {
public:
    staged_file() = default;
    ~staged_file();
    staged_file(const staged_file &) = delete;
    staged_file &operator=(const staged_file &) = delete;

    // Writes `bytes` into a new scratch file beside `target` (with the
    // target's permissions, when it exists) and syncs it. A read-back would
    // come from the page cache and prove nothing more than the write did;
    // the bytes are checked in memory before they are staged.
    bool stage(const std::string &target, std::span<const std::uint8_t> bytes, std::string &error);
    // Renames the scratch file over the target and syncs the folder.
    bool commit(std::string &error);
    // Removes the scratch file, when there is one.
    void discard();

    const std::string &target() const { return target_; }

private:
    std::string target_;
    std::string temp_;
    int slot_ = -1;   // where the signal handler finds temp_'s name
    unique_fd fd_;
};

// From now on SIGINT, SIGTERM and SIGHUP (unless ignored) first remove every
// staged file not yet committed, then end the program as the signal would
// (status 128 + the signal, as a shell reports it).
void remove_staged_files_on_signals();

// While one lives, those signals wait, and arrive when it goes: the steps
// in between (keeping the originals, renaming two files) happen all or not
// at all. Only for a program with one thread, as this command is by then.
class signals_held {
public:
    signals_held();
    ~signals_held();
    signals_held(const signals_held &) = delete;
    signals_held &operator=(const signals_held &) = delete;

private:
    sigset_t before_;
};

// Keeps `path` as `path.bak` unless that exists already (it is then the
// untouched original of an earlier change): a hard link where the file
// system allows it, else a copy written whole. False with the reason.
bool keep_backup(const std::string &path, std::string &error);

// The folder part of a path ("." for a bare name).
std::string folder_of(const std::string &path);
