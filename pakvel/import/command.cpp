// pakvel-import's command line: its options, the files it finds and reads,
// the writing, and the report.
#include "import.h"
#include "font_changes.h"
#include "ProgressBar.h"
#include "room_changes.h"
#include "staged_file.h"
#include "text_changes.h"
#include "task_pool.h"
#include "ToolsVersion.h"
#include "cli_arguments.h"

#include <CLI/CLI.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

namespace {

const char usage_line[] = "usage: pakvel-import [--index INDEX] [-o OUTDIR] [--dry-run] [-v] FILE.LEC DIR\n";

void print_help(std::FILE *out)
{
    std::fprintf(out,
                 "%s"
                 "Puts the pictures of DIR (as pakvel-export wrote them: manifest.json, the\n"
                 "c<costume>_t<table>_i<image>.png files and the rooms' r<room>_background.png\n"
                 "and r<room>_o<object>_s<state>.png files) back into FILE.LEC. A picture whose PNG\n"
                 "is missing or shows what the file holds is left as it is; x and y come from\n"
                 "the manifest. A changed picture is written in place when it fits there, else\n"
                 "at the end of its costume; then the index file (FILE's stem with .000, beside\n"
                 "it) is changed too. Each file changed in place is first kept as NAME.bak.\n"
                 "Options:\n"
                 "  --index INDEX  the index file, when it is not found beside FILE.LEC\n"
                 "  -o OUTDIR      write both files into OUTDIR, leaving the originals alone\n"
                 "  --dry-run      say what would change, write nothing\n"
                 "  -v             one line for each changed picture\n"
                 "  -h, --help     show this text and end\n"
                 "  --version      show the version and end\n"
                 "Refused, nothing written (exit code 1): a LEC file the manifest does not\n"
                 "describe, an index file that does not match it, a colour that is not in the\n"
                 "costume's palette, one stored picture edited differently in two files, a\n"
                 "costume that would pass 64 KB, a damaged PNG file. Wrong arguments: exit code 2.\n",
                 usage_line);
}

struct import_request {
    std::string lec, dir, index, out_dir;
    bool dry_run = false;
    bool verbose = false;
    std::optional<int> answered;
};

import_request parse_arguments(int argc, char **argv, std::FILE *out, std::FILE *err)
{
    import_request request;
    // The help and the messages are the program's own, as before.
    CLI::App app{"", import_program_name};
    app.set_help_flag();
    app.allow_extras();
    bool help = false, version = false;
    std::vector<std::string> paths;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    app.add_flag("--dry-run", request.dry_run);
    app.add_flag("-v,--verbose", request.verbose);
    app.add_option("--index", request.index)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    CLI::Option *out_dir = app.add_option("-o", request.out_dir)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("paths", paths);

    auto usage = [&](const std::string &why) {
        std::fprintf(err, "%s: %s\n%s", import_program_name, why.c_str(), usage_line);
        request.answered = import_usage;
        return request;
    };
    std::vector<std::string> args = cli_arguments(argc, argv);
    try {
        app.parse(args);
    } catch (const CLI::ArgumentMismatch &) {
        // An option that takes a path came last, without one.
        return usage(std::string(std::string_view(argv[argc - 1]) == "--index" ? "--index" : "-o") + " wants a path");
    } catch (const CLI::ParseError &e) {
        return usage(e.what());
    }
    if (help) {
        print_help(out);
        request.answered = import_ok;
        return request;
    }
    if (version) {
        std::fprintf(out, "%s %s\n", import_program_name, TOOLS_VERSION);
        request.answered = import_ok;
        return request;
    }
    for (const std::string &extra : app.remaining())
        if (extra != "--")
            return usage("unknown option " + extra);
    // A path given as its own argument must not be empty ("--index=" alone
    // stands for no index, as before).
    for (int i = 1; i + 1 < argc; ++i)
        if ((std::string_view(argv[i]) == "--index" || std::string_view(argv[i]) == "-o") && argv[i + 1][0] == '\0')
            return usage(std::string(argv[i]) + " wants a path");
    if (out_dir->count() > 0 && request.out_dir.empty())
        return usage("-o wants a path");
    if (paths.size() != 2) {
        std::fprintf(err, "%s", usage_line);
        request.answered = import_usage;
        return request;
    }
    request.lec = paths[0];
    request.dir = paths[1];
    return request;
}

std::string file_name_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An index file as stored, and decoded for reading.
struct index_bytes {
    std::string path;
    std::vector<std::uint8_t> decoded;
    bool xor_coded = true;
};

outcome<index_bytes> read_index(const std::string &path)
{
    index_bytes index;
    index.path = path;
    const unique_fd fd(open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0)
        return failure{path + ": cannot open the index file: " + std::strerror(errno)};
    if (std::uint64_t(info.st_size) > max_lec_file_bytes)
        return failure{path + ": the file is too large for an index file"};
    index.decoded.resize(std::size_t(info.st_size));
    if (const int code = read_all(fd.get(), index.decoded.data(), index.decoded.size()); code != 0)
        return failure{path + ": cannot read the index file: " + std::strerror(code)};
    index.xor_coded = !starts_plain(index.decoded.data(), index.decoded.size(), "RNAM");
    if (index.xor_coded)
        xor_decode(index.decoded.data(), index.decoded.size());
    if (!starts_plain(index.decoded.data(), index.decoded.size(), "RNAM"))
        return failure{path + ": not an index file: it begins with neither RNAM nor RNAM XOR-coded"};
    return {std::move(index), {}};
}

outcome<std::string> read_text_file(const std::string &path)
{
    const unique_fd fd(open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0)
        return failure{path + ": " + std::strerror(errno)};
    if (std::uint64_t(info.st_size) > max_manifest_bytes)
        return failure{path + ": larger than a manifest can be"};
    std::string text(std::size_t(info.st_size), '\0');
    if (const int code = read_all(fd.get(), text.data(), text.size()); code != 0)
        return failure{path + ": " + std::strerror(code)};
    return {std::move(text), {}};
}

// The decoded bytes coded back as the file was stored, where they lie: they
// are not read again, and a copy of tens of megabytes costs more than the rest
// of the writing.
std::span<const std::uint8_t> stored_bytes(std::uint8_t *decoded, std::size_t size, bool xor_coded)
{
    if (xor_coded)
        xor_decode(decoded, size);   // the coding is its own inverse
    return {decoded, size};
}

bool same_file(const std::string &a, const std::string &b)
{
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A progress bar once the work left is more than a second, as tovrin shows it.
class import_progress {
public:
    import_progress(std::FILE *out, std::size_t total) : out_(out), total_(total) {}
    void update(std::size_t done)
    {
        using clock = std::chrono::steady_clock;
        if (!bar_ && !given_up_ && done > 0) {
            const double elapsed = std::chrono::duration<double>(clock::now() - start_).count();
            if (elapsed >= 0.25) {
                const double left = elapsed / double(done) * double(total_ - std::min(done, total_));
                if (left > 1.0)
                    bar_ = std::make_unique<tvcli::ProgressBar>(out_, total_, true);
                else
                    given_up_ = true;
            }
        }
        if (bar_)
            bar_->update(done, "reading the pictures");
    }
    void finish()
    {
        if (bar_)
            bar_->finish();
    }

private:
    std::FILE *out_;
    std::size_t total_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::unique_ptr<tvcli::ProgressBar> bar_;
    bool given_up_ = false;
};

void report_pictures(std::FILE *out, const std::vector<changed_picture> &report, bool dry_run)
{
    for (const changed_picture &p : report) {
        std::fprintf(out, "%s: costume %d, table %d, image %d: ", p.file.c_str(), p.costume, p.table, p.image);
        if (p.placed.moved())
            std::fprintf(out, "%s to byte %zu of the costume (%zu bytes, %zu before)", dry_run ? "would move" : "moved",
                         p.placed.new_offset, p.placed.new_length, p.placed.old_length);
        else
            std::fprintf(out, "%s in place (%zu bytes, %zu before)", dry_run ? "would be written" : "written",
                         p.placed.new_length, p.placed.old_length);
        if (!p.shared_with.empty()) {
            std::fprintf(out, "; also shown by");
            for (std::size_t i = 0; i < p.shared_with.size(); ++i)
                std::fprintf(out, "%s %s", i == 0 ? "" : ",", p.shared_with[i].c_str());
        }
        std::fprintf(out, "\n");
    }
}

void print_summary(std::FILE *out, const import_result &result, const std::string &lec, bool dry_run)
{
    int moved = 0;
    for (const placed_picture &p : result.pictures)
        moved += p.moved() ? 1 : 0;
    const int pictures = int(result.pictures.size());
    const bool shrank = result.grown < 0;
    std::fprintf(out, "%s%d picture%s changed in %d costume%s: %d in place, %d moved; %s %s by %llu bytes\n",
                 dry_run ? "dry run, nothing written: " : "", pictures, pictures == 1 ? "" : "s",
                 result.costumes_touched, result.costumes_touched == 1 ? "" : "s", pictures - moved, moved,
                 file_name_of(lec).c_str(),
                 shrank ? (dry_run ? "would shrink" : "shrank") : (dry_run ? "would grow" : "grew"),
                 static_cast<unsigned long long>(shrank ? -result.grown : result.grown));
}

void report_room_pictures(std::FILE *out, const std::vector<changed_room_picture> &report, bool dry_run)
{
    for (const changed_room_picture &p : report) {
        std::fprintf(out, "%s: room %d, ", p.file.c_str(), p.room);
        if (p.object < 0)
            std::fprintf(out, "background: ");
        else
            std::fprintf(out, "object %d state %d: ", p.object, p.state);
        std::fprintf(out, "%zu of %zu strips %s (SMAP %zu bytes, %zu before)\n", p.strips_changed, p.strips,
                     dry_run ? "would be coded again" : "coded again", p.new_bytes, p.old_bytes);
    }
}

void print_room_summary(std::FILE *out, const std::vector<changed_room_picture> &report, std::int64_t grown,
                        const std::string &lec, bool dry_run)
{
    std::vector<int> rooms;
    std::size_t strips = 0;
    for (const changed_room_picture &p : report) {
        if (std::find(rooms.begin(), rooms.end(), p.room) == rooms.end())
            rooms.push_back(p.room);
        strips += p.strips_changed;
    }
    const char *how = grown < 0 ? (dry_run ? "would shrink" : "shrank") : (dry_run ? "would grow" : "grew");
    std::fprintf(out, "%s%zu room picture%s changed in %zu room%s, %zu strip%s coded again; %s %s by %lld bytes\n",
                 dry_run ? "dry run, nothing written: " : "", report.size(), report.size() == 1 ? "" : "s",
                 rooms.size(), rooms.size() == 1 ? "" : "s", strips, strips == 1 ? "" : "s", file_name_of(lec).c_str(),
                 how, static_cast<long long>(grown < 0 ? -grown : grown));
}

// Writes what changed (everything, into OUTDIR with -o); each file in place
// is first kept as .bak. Nothing replaces anything until every new file is
// on the disk whole. The buffers are coded for storing where they lie, so
// nothing may read them afterwards.
outcome<done> write_files(const import_request &request, lec_data &file, index_bytes *index, import_result &result,
                          bool lec_changed, std::FILE *out)
{
    struct target {
        std::string path;
        std::span<const std::uint8_t> bytes;
    };
    std::vector<target> targets;
    const bool to_folder = !request.out_dir.empty();
    auto place = [&](const std::string &source) {
        return to_folder ? request.out_dir + "/" + file_name_of(source) : source;
    };
    if (lec_changed || to_folder)
        targets.push_back(
            {place(request.lec), stored_bytes(lec_changed ? result.lec.data() : file.data.get(),
                                              lec_changed ? result.lec.size() : file.size, file.xor_coded)});
    if (index && (result.index_changed || to_folder))
        targets.push_back(
            {place(index->path),
             stored_bytes(result.index_changed ? result.index.data() : index->decoded.data(),
                          result.index_changed ? result.index.size() : index->decoded.size(), index->xor_coded)});
    if (to_folder) {
        std::error_code ec;
        std::filesystem::create_directories(request.out_dir, ec);
        if (ec)
            return failure{"Cannot make the folder " + request.out_dir + ": " + ec.message()};
        for (const target &t : targets)
            if (same_file(t.path, request.lec) || (index && same_file(t.path, index->path)))
                return failure{request.out_dir + " is where the files are: leave out -o to change them in place"};
    }

    std::vector<std::unique_ptr<staged_file>> staged;
    std::string error;
    for (const target &t : targets) {
        staged.push_back(std::make_unique<staged_file>());
        if (!staged.back()->stage(t.path, t.bytes, error))
            return failure{error};
    }
    {
        // A stop asked for from here on waits until both files are replaced:
        // the LEC file and its index never stay half changed as a pair.
        const signals_held held;
        if (!to_folder)
            for (const target &t : targets)
                if (!keep_backup(t.path, error))
                    return failure{error};
        for (std::size_t i = 0; i < staged.size(); ++i)
            if (!staged[i]->commit(error))
                return failure{i == 0 ? error
                                      : error + " (" + targets[0].path + " was changed already; its original is " +
                                            targets[0].path + ".bak)"};
    }
    for (const target &t : targets)
        std::fprintf(out, "%s written%s\n", t.path.c_str(),
                     to_folder ? "" : (" (the original kept as " + file_name_of(t.path) + ".bak)").c_str());
    return {};
}

// Work items on helper threads, one per core; what one of them throws (no
// memory left) is thrown here once all have ended.
void on_helpers(std::size_t count, const std::function<void(std::size_t)> &work)
{
    std::exception_ptr failure;
    std::mutex failure_lock;
    {
        const unsigned cores = std::thread::hardware_concurrency();
        task_pool pool(cores > 1 ? std::min(cores, 8u) : 0);
        for (std::size_t k = 0; k < count; ++k)
            pool.submit([&, k] {
                try {
                    work(k);
                } catch (...) {
                    const std::lock_guard lock(failure_lock);
                    if (!failure)
                        failure = std::current_exception();
                }
            });
        pool.wait();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// The exit code, or the refusal: its message for standard error, nothing
// written.
outcome<int> import_files(const import_request &request, std::FILE *out, std::FILE *err)
{
    // The manifest is read and parsed on a thread of its own meanwhile; what
    // is wrong with it is said after what is wrong with the LEC and index
    // files, as before.
    // A folder of texts alone (pakvel-export --texts-only) has no manifest.
    const bool pictures = !texts_alone(request.dir);
    std::future<outcome<import_manifest>> parsed =
        std::async(std::launch::async | std::launch::deferred, [&]() -> outcome<import_manifest> {
            if (!pictures)
                return {};
            const std::string path = request.dir + "/manifest.json";
            const outcome<std::string> text = read_text_file(path);
            if (!text.ok())
                return failure{text.error};
            outcome<import_manifest> manifest = read_manifest(text.value);
            if (!manifest.ok())
                manifest.error = path + ": " + manifest.error;
            return manifest;
        });
    outcome<lec_data> read = read_lec_file(request.lec.c_str());
    if (!read.ok())
        return failure{request.lec + ": " + read.error};
    lec_data file = std::move(read.value);

    const std::string index_path = request.index.empty() ? find_index_beside(request.lec) : request.index;
    std::optional<index_bytes> index;
    if (!index_path.empty()) {
        outcome<index_bytes> read_one = read_index(index_path);
        if (!read_one.ok())
            return failure{read_one.error};
        index = std::move(read_one.value);
    }

    const outcome<import_manifest> manifest = parsed.get();
    if (!manifest.ok())
        return failure{manifest.error};

    import_progress progress(err, manifest.value.images.size());
    outcome<collected_changes> collecting;
    if (pictures)
        collecting = collect_changes(file, manifest.value, request.dir, file_name_of(request.lec),
                                     [&](std::size_t done) { progress.update(done); });
    progress.finish();
    if (!collecting.ok())
        return failure{collecting.error};
    collected_changes &collected = collecting.value;
    outcome<text_changes> texts_found = collect_text_changes(file, index ? index->decoded.data() : nullptr,
                                                             index ? index->decoded.size() : 0, request.dir);
    if (!texts_found.ok())
        return failure{texts_found.error};
    text_changes &texts = texts_found.value;
    outcome<room_changes> rooms_found =
        collect_room_changes(file, manifest.value, request.dir, file_name_of(request.lec));
    if (!rooms_found.ok())
        return failure{rooms_found.error};
    room_changes &rooms = rooms_found.value;
    const bool rooms_changed = !rooms.report.empty();

    outcome<collected_fonts> fonts_found;
    if (pictures)
        fonts_found = collect_font_changes(file, index ? &index->decoded : nullptr, request.dir);
    if (!fonts_found.ok())
        return failure{fonts_found.error};
    collected_fonts &fonts = fonts_found.value;
    lec_pair_view view{file.data.get(), file.size, &file.index, index ? index->decoded.data() : nullptr,
                       index ? index->decoded.size() : 0};
    outcome<import_result> applied = apply_picture_changes(view, collected.changes, collected.decoded, on_helpers, [&] {
        // Texts keep their blocks for the report; the rooms' and charsets' go as they are.
        std::vector<block_replacement> other = texts.blocks;
        for (std::vector<block_replacement> *more : {&rooms.blocks, &fonts.blocks})
            for (block_replacement &b : *more)
                other.push_back(std::move(b));
        return other;
    }());
    if (!applied.ok()) {
        if (!index && applied.error.starts_with("pictures that no longer fit"))
            return failure{request.lec + ": " + applied.error + " beside it; give it with --index"};
        return failure{request.lec + ": " + applied.error};
    }
    import_result &result = applied.value;
    for (std::size_t i = 0; i < collected.report.size(); ++i)
        collected.report[i].placed = result.pictures[i];

    if (request.verbose) {
        report_pictures(out, collected.report, request.dry_run);
        report_room_pictures(out, rooms.report, request.dry_run);
        for (const std::string &line : fonts.report)
            std::fprintf(out, "%s\n", line.c_str());
        report_texts(out, texts, request.dry_run);
    }
    const bool others_changed = rooms_changed || fonts.charsets_changed > 0 || !texts.blocks.empty();
    const bool changed = !collected.changes.empty() || others_changed;
    if (changed && result.lec.empty())
        return failure{request.lec + ": the changed blocks were not written into the file"};
    if (!changed && request.out_dir.empty()) {
        std::fprintf(out, "nothing changed\n");
        return {import_ok, {}};
    }
    if (!collected.changes.empty() || !others_changed)
        print_summary(out, result, request.lec, request.dry_run);
    if (rooms_changed)
        print_room_summary(out, rooms.report, result.grown, request.lec, request.dry_run);
    if (fonts.charsets_changed > 0)
        std::fprintf(out, "%d glyph%s changed in %d charset%s\n", fonts.glyphs_changed,
                     fonts.glyphs_changed == 1 ? "" : "s", fonts.charsets_changed,
                     fonts.charsets_changed == 1 ? "" : "s");
    if (!texts.blocks.empty())
        print_text_summary(out, texts, request.dry_run);
    if (request.dry_run)
        return {import_ok, {}};
    if (outcome<done> written = write_files(request, file, index ? &*index : nullptr, result, changed, out);
        !written.ok())
        return failure{written.error};
    return {import_ok, {}};
}

}   // namespace

int run_import(int argc, char **argv, std::FILE *out, std::FILE *err)
{
    const import_request request = parse_arguments(argc, argv, out, err);
    if (request.answered)
        return *request.answered;
    const outcome<int> imported = import_files(request, out, err);
    if (!imported.ok()) {
        std::fflush(out);
        std::fprintf(err, "%s: %s\n", import_program_name, imported.error.c_str());
        return import_failed;
    }
    return imported.value;
}
