#include "Extract.h"

#include "ExtractPaths.h"
#include "ScopeExit.h"
#include "SystemCalls.h"
#include "SystemPath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tv {

namespace {

// Makes one directory; true when it is there now. Those it made go to `made`.
bool madeOrThere(const std::string &dir, std::vector<std::string> *made)
{
    if (::mkdir(systemPath(dir), 0777) == 0) {
        if (made)
            made->push_back(dir);
        return true;
    }
    return errno == EEXIST;
}

// The kernel copies at most this much a call: it caps a call near 2 GiB anyway.
constexpr std::uint64_t kKernelPiece = std::uint64_t(1) << 30;

} // namespace

std::string_view skipReason(ExtractOutcome outcome)
{
    switch (outcome) {
    case ExtractOutcome::SkippedUnsafeName:
        return "a name that leads outside the folder, names no file or holds a zero byte";
    case ExtractOutcome::SkippedNegativeSize:
        return "a negative size (the bundle is damaged)";
    case ExtractOutcome::SkippedBundleItself:
        return "the path of the bundle itself";
    case ExtractOutcome::Written:
        break;
    }
    return {};
}

std::string skipReport(const ExtractSummary &summary, std::string_view lineBreak)
{
    if (summary.skipped() == 0)
        return {};
    std::string text = "Some entries were not extracted:";
    auto line = [&](std::size_t n, ExtractOutcome reason) {
        if (n == 0)
            return;
        text.append(lineBreak);
        text += skipCountText(n, reason);
    };
    line(summary.skippedUnsafeNames, ExtractOutcome::SkippedUnsafeName);
    line(summary.skippedNegativeSizes, ExtractOutcome::SkippedNegativeSize);
    line(summary.skippedBundleItself, ExtractOutcome::SkippedBundleItself);
    return text;
}

std::string skipCountText(std::size_t count, ExtractOutcome outcome)
{
    return std::to_string(count) + (count == 1 ? " entry with " : " entries with ") + std::string(skipReason(outcome));
}

std::string directoryErrorText(std::string_view directory, int error)
{
    return "Cannot create directory \"" + std::string(directory) + "\". " + std::strerror(error);
}

namespace {

// makeDirectories, noting the directories it made, top down.
int makeDirectoriesNoting(const std::string &path, std::vector<std::string> *made)
{
    std::string dir = path;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir.empty())
        return ENOENT;
    // The usual case is a directory whose parent exists: one call.
    if (madeOrThere(dir, made))
        return 0;
    if (errno != ENOENT)
        return errno;

    // Walk up to the deepest existing ancestor, then make the rest top down.
    std::vector<std::size_t> missing{dir.size()};
    for (;;) {
        std::size_t end = missing.back();
        std::size_t slash = dir.rfind('/', end - 1);
        while (slash != std::string::npos && slash > 0 && dir[slash - 1] == '/')
            --slash;
        if (slash == std::string::npos || slash == 0)
            break; // reached the top (relative start or the root)
        const std::string parent = dir.substr(0, slash);
        if (madeOrThere(parent, made))
            break;
        if (errno != ENOENT)
            return errno;
        missing.push_back(slash);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!madeOrThere(dir.substr(0, *it), made))
            return errno;
    }
    return 0;
}

} // namespace

int makeDirectories(const std::string &path) { return makeDirectoriesNoting(path, nullptr); }

namespace {

// One entry from the moment it is met until its done() is called. A
// written entry's file is made first, in entry order; then a copy fills it.
struct Slot {
    std::size_t index = 0;
    ExtractOutcome outcome = ExtractOutcome::Written;
    // The rest only for written entries.
    std::string path;
    std::unique_ptr<OutputFile> out; // the copy closes it
    bool fresh = false; // made by this run (O_EXCL): nobody loses it if it goes again
    bool announced = false; // progress.writing called
    std::vector<std::string> madeDirectories; // for this entry, top down
    // Set when the copy ends, under the run's lock (skipped entries: at once).
    bool finished = false;
    std::exception_ptr error;
};

// The copies of one run. The calling thread makes the folders and files in
// entry order and calls every progress function; `workers` threads copy the
// bytes into the files already made, so making files and filling them
// overlap (each waits on the file system at other moments). Without
// workers the calling thread copies each entry at once.
class CopyRun {
public:
    CopyRun(const BundleFile &file, bool kernelCopy, unsigned workers) : m_file(file), m_kernelCopy(kernelCopy)
    {
        try {
            for (unsigned i = 0; i < workers; ++i)
                m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            // No more threads to be had: those there are (or none) do it all.
        }
    }
    ~CopyRun()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_cutoff = 0; // what is still queued is only closed
        }
        m_workReady.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }
    CopyRun(const CopyRun &) = delete;
    CopyRun &operator=(const CopyRun &) = delete;

    // Fills the file of `slot` with `size` bytes of the bundle from `offset`.
    void copy(Slot &slot, std::int64_t offset, std::uint64_t size, bool insideBundle)
    {
        const Job job{&slot, offset, size, insideBundle};
        if (m_threads.empty()) {
            finish(job, copyGuarded(job, m_ownBuffer));
            return;
        }
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back(job);
        }
        m_workReady.notify_one();
    }

    bool failed()
    {
        const std::lock_guard lock(m_mutex);
        return m_cutoff != kNoCutoff;
    }
    bool finishedWithoutError(const Slot &slot)
    {
        const std::lock_guard lock(m_mutex);
        return slot.finished && !slot.error;
    }
    // Waits until the copy of `slot` ends, or any copy failed.
    void waitFor(const Slot &slot)
    {
        std::unique_lock lock(m_mutex);
        m_copyDone.wait(lock, [&] { return slot.finished || m_cutoff != kNoCutoff; });
    }
    // Drops the copies of the entries after `index` (those before it still
    // run) and waits until no copy runs or waits.
    void settle(std::size_t index)
    {
        std::unique_lock lock(m_mutex);
        m_cutoff = std::min(m_cutoff, index);
        m_copyDone.wait(lock, [&] { return m_queue.empty() && m_running == 0; });
    }

private:
    static constexpr std::size_t kNoCutoff = std::size_t(-1);
    struct Job {
        Slot *slot;
        std::int64_t offset;
        std::uint64_t size;
        bool insideBundle;
    };

    void work()
    {
        std::vector<std::uint8_t> buffer;
        for (;;) {
            Job job{};
            bool drop = false;
            {
                std::unique_lock lock(m_mutex);
                m_workReady.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                job = m_queue.front();
                m_queue.pop_front();
                drop = job.slot->index > m_cutoff;
                ++m_running;
            }
            std::exception_ptr error;
            if (drop)
                job.slot->out.reset();
            else
                error = copyGuarded(job, buffer);
            finish(job, error, true);
        }
    }

    void finish(const Job &job, std::exception_ptr error, bool worker = false)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (worker)
                --m_running;
            job.slot->finished = true;
            job.slot->error = error;
            if (error)
                m_cutoff = std::min(m_cutoff, job.slot->index);
        }
        m_copyDone.notify_all();
    }

    std::exception_ptr copyGuarded(const Job &job, std::vector<std::uint8_t> &buffer) noexcept
    {
        try {
            copyEntry(job, buffer);
        } catch (...) {
            job.slot->out.reset();
            return std::current_exception();
        }
        return nullptr;
    }

    void copyEntry(const Job &job, std::vector<std::uint8_t> &buffer)
    {
        OutputFile &out = *job.slot->out;
        std::uint64_t copied = 0;
        if (job.size > 0 && job.offset >= 0 && m_kernelCopy.load(std::memory_order_relaxed)) {
            bool refused = false;
            loff_t from = job.offset;
            if (job.insideBundle)
                copied =
                    copyInKernel(m_file.nativeHandle(), &from, out.nativeHandle(), job.size, kKernelPiece, refused);
            if (refused)
                m_kernelCopy.store(false, std::memory_order_relaxed);
        }
        if (copied < job.size) {
            if (buffer.empty())
                buffer.resize(kCopyPieceSize);
            CopyFileData(m_file, job.offset + std::int64_t(copied), job.size - copied, out,
                         std::span(buffer).first(kExtractPieceSize));
        }
        out.close();
        job.slot->out.reset();
    }

    const BundleFile &m_file;
    std::atomic<bool> m_kernelCopy;
    std::vector<std::uint8_t> m_ownBuffer;

    std::mutex m_mutex;
    std::condition_variable m_workReady, m_copyDone;
    std::deque<Job> m_queue;
    std::size_t m_running = 0;
    std::size_t m_cutoff = kNoCutoff; // the first entry whose copy failed
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// Entries met ahead of the first one not yet done, at most: each written
// one holds an open file until its copy ends.
constexpr std::size_t kMaxEntriesAhead = 64;

} // namespace

ExtractSummary ExtractAllEntries(const BundleFile &file, std::span<const BundleEntry> entries, std::string_view target,
                                 const ExtractProgress &progress, const ExtractOptions &options)
{
    // An empty target would silently mean the current directory.
    if (target.empty())
        throw FileError("No folder to extract to: " + std::string(std::strerror(ENOENT)));
    const std::string base = withTrailingSeparator(target);

    ExtractSummary summary;
    // The directory made for the entry before; entries of one folder usually
    // follow one another, so most need no directory work at all.
    std::string lastDirectory;
    std::int64_t bundleSize = -1; // learnt at the first entry written
    // An entry whose path is the bundle (extracting into the folder that
    // holds it, or a link to it there) would empty the bundle while it is
    // read: every later entry would be lost with it.
    struct stat bundleStat {};
    const bool bundleKnown = ::fstat(file.nativeHandle(), &bundleStat) == 0;
    const auto isBundle = [&](const std::string &path) {
        struct stat there {};
        return bundleKnown && ::stat(systemPath(path), &there) == 0 && there.st_dev == bundleStat.st_dev &&
               there.st_ino == bundleStat.st_ino;
    };

    // The folder of lastDirectory, open: each file is made relative to it,
    // so the system does not walk the whole path again for every file.
    int directoryFd = -1;
    const ScopeExit closeDirectory([&directoryFd] {
        if (directoryFd >= 0)
            ::close(directoryFd);
    });

    // The entries met and not yet done, in order (a deque keeps each in its
    // place while a copy refers to it). Declared before the run, so the
    // run's threads end before the slots go.
    std::deque<Slot> slots;
    CopyRun run(file, options.kernelCopy, options.copyThreads);

    // Calls the progress functions of the entries at the front, in entry
    // order: a written entry is announced once every entry before it is
    // done, and is done once its file is whole.
    const auto report = [&] {
        while (!slots.empty()) {
            Slot &s = slots.front();
            const ExtractOutcome outcome = s.outcome;
            const std::size_t index = s.index;
            if (outcome == ExtractOutcome::Written) {
                if (!s.announced) {
                    s.announced = true;
                    if (progress.writing)
                        progress.writing(index, entries[index]);
                }
                if (!run.finishedWithoutError(s))
                    return;
                ++summary.written;
                summary.bytesWritten += std::uint64_t(entries[index].record.Size);
            } else if (outcome == ExtractOutcome::SkippedUnsafeName) {
                ++summary.skippedUnsafeNames;
            } else if (outcome == ExtractOutcome::SkippedNegativeSize) {
                ++summary.skippedNegativeSizes;
            } else {
                ++summary.skippedBundleItself;
            }
            slots.pop_front();
            if (progress.done)
                progress.done(index, outcome);
        }
    };

    // Ends the run at its first failure as if the entries had been written
    // one after the other: the entries before it are done, its own file
    // keeps what was written, and what was made for entries after it goes
    // again. `index` is where this thread met `error`; a copy may have
    // failed before it, and then that failure is the one reported.
    bool ended = false;
    const auto fail = [&](std::size_t index, std::exception_ptr error) {
        ended = true;
        run.settle(index);
        std::size_t first = index;
        for (const Slot &s : slots) {
            if (s.index < first && s.error) {
                first = s.index;
                error = s.error;
                break;
            }
        }
        report(); // every entry before `first` is whole; `first` is announced
        for (auto s = slots.rbegin(); s != slots.rend() && s->index > first; ++s) {
            if (s->fresh)
                ::unlink(systemPath(s->path));
            for (auto d = s->madeDirectories.rbegin(); d != s->madeDirectories.rend(); ++d)
                ::rmdir(systemPath(*d));
        }
        if (!error)
            throw FileError("Cannot extract: " + std::string(std::strerror(EIO)));
        std::rethrow_exception(error);
    };

    std::size_t i = 0;
    try {
        for (; i < entries.size(); ++i) {
            const BundleEntry &entry = entries[i];
            const auto relative = extractRelativePath(entry.name);
            if (!relative || entry.record.Size < 0) {
                Slot &skipped = slots.emplace_back();
                skipped.index = i;
                skipped.outcome = !relative ? ExtractOutcome::SkippedUnsafeName : ExtractOutcome::SkippedNegativeSize;
                skipped.finished = true;
                report();
                continue;
            }
            Slot slot;
            slot.index = i;
            const std::string directory = entryDirectory(base, *relative);
            int directoryError = 0;
            if (directory != lastDirectory) {
                directoryError = makeDirectoriesNoting(directory, &slot.madeDirectories);
                lastDirectory = directoryError == 0 ? directory : std::string();
                if (directoryFd >= 0)
                    ::close(directoryFd);
                directoryFd =
                    directoryError == 0 ? openRetrying(systemPath(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            }
            slot.path = directory + relative->file;
            // Most files are new: made with O_EXCL, such a file cannot be the
            // bundle nor a file another copy of this run writes, and needs no
            // look first. One already there (or a link) takes the road below,
            // which checks it and then replaces it.
            const int fresh = directoryFd >= 0
                                  ? openAtRetrying(directoryFd, systemPath(relative->file),
                                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666)
                                  : -1;
            if (fresh >= 0) {
                slot.fresh = true;
                slot.out = std::make_unique<OutputFile>(slot.path, fresh);
                slots.push_back(std::move(slot));
            } else {
                if (isBundle(slot.path)) {
                    slot.outcome = ExtractOutcome::SkippedBundleItself;
                    slot.finished = true;
                    slots.push_back(std::move(slot));
                    report();
                    continue;
                }
                // The file may be one that a copy of this run still writes
                // (the same name twice, or a link): those copies end first.
                for (const Slot &s : slots)
                    run.waitFor(s);
                if (run.failed())
                    fail(i, nullptr);
                report();
                const std::string path = slot.path;
                slots.push_back(std::move(slot));
                report(); // announces it, the only entry left
                try {
                    slots.back().out = std::make_unique<OutputFile>(path);
                } catch (const FileError &) {
                    // A directory that could not be made fails the file too; its
                    // own reason says more than "No such file or directory".
                    if (directoryError != 0)
                        throw FileError(directoryErrorText(directory, directoryError));
                    throw;
                }
            }
            if (bundleSize < 0)
                bundleSize = file.size();
            const EntryRecord &rec = entry.record;
            report();
            run.copy(slots.back(), rec.Offset, std::uint64_t(rec.Size),
                     std::int64_t(rec.Offset) + rec.Size <= bundleSize);
            report();
            while (slots.size() >= kMaxEntriesAhead && !run.failed()) {
                run.waitFor(slots.front());
                report();
            }
            if (run.failed())
                fail(i + 1, nullptr);
        }
        for (const Slot &s : slots)
            run.waitFor(s);
        if (run.failed())
            fail(entries.size(), nullptr);
        report();
    } catch (...) {
        if (ended)
            throw;
        fail(i, std::current_exception());
    }
    return summary;
}

} // namespace tv
