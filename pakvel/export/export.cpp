// pakvel-export: the pictures of a LEC file's costumes as PNG files.
//
// Costumes are decoded by the browser's decoder into bitmaps of colour
// numbers rather than screen colours: a costume may map colour 0 (its
// background) and a drawn colour to the same palette entry, and only the
// number tells them apart. The PNG files are indexed with the costume's
// colours as their palette, so every pixel keeps exactly the colour the
// browser shows, and colour 0 alone is transparent.
#include "export.h"

#include <png.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

namespace {

const char program_name[] = "pakvel-export";
const char usage_line[] = "usage: pakvel-export FILE.LEC DIR\n";

// Messages of the reader and the decoder end in a newline of their own.
std::string without_newline(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string sheet_file_name(int costume)
{
    return "c" + std::to_string(costume) + "_sheet.png";
}

const char *mode_name(int mode)
{
    return mode == MODE_DOTT ? "DOTT" : "MI2";
}

std::string hex_color(const rgb8 &c)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

// Sets the fatal error hook for as long as it lives, then puts back the one before.
class fatal_error_capture {
public:
    explicit fatal_error_capture(std::function<void(const char *)> hook)
        : previous_(set_fatal_error_hook(std::move(hook)))
    {
    }
    ~fatal_error_capture() { set_fatal_error_hook(std::move(previous_)); }
    fatal_error_capture(const fatal_error_capture &) = delete;
    fatal_error_capture &operator=(const fatal_error_capture &) = delete;

private:
    std::function<void(const char *)> previous_;
};

// ---- libpng glue ----

struct png_context {
    std::vector<std::uint8_t> *out = nullptr;
    char message[200] = {};
};

void png_fail(png_structp png, png_const_charp message)
{
    auto *context = static_cast<png_context *>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

void png_warn(png_structp, png_const_charp) {}

void png_append(png_structp png, png_bytep data, png_size_t length)
{
    auto *context = static_cast<png_context *>(png_get_io_ptr(png));
    bool stored = true;
    try {
        context->out->insert(context->out->end(), data, data + length);
    } catch (const std::bad_alloc &) {
        stored = false;
    }
    // Out of the handler first: the jump must not leave an exception behind.
    if (!stored)
        png_error(png, "Not enough memory");
}

void png_flush_nothing(png_structp) {}

// The libpng calls between the jump point and the end. Only pointers live
// here, so a jump back skips no destructor.
bool write_png_rows(png_structp png, png_infop info, const png_source &source, const png_color *palette,
                    int colors, int zlib_level)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // libpng refuses widths over a million unless told otherwise; sheets
    // of wide tables can pass that.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    const int bit_depth = colors <= 2 ? 1 : colors <= 4 ? 2 : colors <= 16 ? 4 : 8;
    png_set_IHDR(png, info, png_uint_32(source.width), png_uint_32(source.height), bit_depth,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, colors);
    png_byte transparent = 0;
    png_set_tRNS(png, info, &transparent, 1, nullptr);
    // Filters do not help indexed pictures.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, zlib_level);
    // Runs of one colour are what sprites are made of; looking for
    // longer matches costs a fifth more time and gains a tenth in size.
    png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    png_set_packing(png);   // one byte per pixel in, packed to the bit depth
    for (int y = 0; y < source.height; ++y)
        png_write_row(png, source.row(y));
    png_write_end(png, info);
    return true;
}

} // namespace

// ---- the sheet ----

sheet_plan plan_sheet()
{
    sheet_plan plan;
    for (int t = 0; t < max_tables; ++t) {
        std::uint64_t x = 0;
        std::uint64_t row_height = 0;
        const int count = std::min<int>(tables[t].image_count, max_images);
        for (int i = 0; i < count; ++i) {
            const image_record &img = images[t][i];
            if (!img.valid || !img.bitmap)
                continue;
            plan.cells.push_back(sheet_cell{t, i, int(x), int(plan.height), &img});
            x += img.width;
            row_height = std::max<std::uint64_t>(row_height, img.height);
        }
        // 256 slots of at most 65535 pixels: every position fits an int.
        plan.width = std::max(plan.width, x);
        plan.height += row_height;
    }
    return plan;
}

std::vector<std::uint8_t> compose_sheet(const sheet_plan &plan)
{
    std::vector<std::uint8_t> sheet(std::size_t(plan.width * plan.height), 0);
    for (const sheet_cell &cell : plan.cells) {
        const BITMAP *bmp = cell.record->bitmap;
        for (int y = 0; y < cell.record->height; ++y)
            std::memcpy(sheet.data() + (std::size_t(cell.sheet_y) + std::size_t(y)) * std::size_t(plan.width) +
                            std::size_t(cell.sheet_x),
                        bmp->line[y], cell.record->width);
    }
    return sheet;
}

std::vector<rgb8> costume_colors()
{
    std::vector<rgb8> colors;
    for (int m = 0; m < color_count; ++m)
        colors.push_back(costume_palette[costume_color_map[m]]);
    return colors;
}

// ---- PNG ----

bool encode_png(const png_source &source, const std::vector<rgb8> &palette, int zlib_level,
                std::vector<std::uint8_t> &out, std::string &error)
{
    if (source.width < 1 || source.height < 1 || palette.empty() || palette.size() > 256) {
        error = "a picture of " + std::to_string(source.width) + " x " + std::to_string(source.height) +
                " pixels in " + std::to_string(palette.size()) + " colours cannot be written as PNG";
        return false;
    }
    png_color colors[256];
    for (std::size_t m = 0; m < palette.size(); ++m)
        colors[m] = png_color{palette[m].r, palette[m].g, palette[m].b};

    out.clear();
    png_context context;
    context.out = &out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, png_fail, png_warn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        error = "Not enough memory";
        return false;
    }
    png_set_write_fn(png, &context, png_append, png_flush_nothing);
    const bool ok = write_png_rows(png, info, source, colors, int(palette.size()), zlib_level);
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        error = context.message;
        out.clear();
    }
    return ok;
}

// ---- the output folder ----

output_dir::~output_dir()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool output_dir::open(const std::string &path, std::string &error)
{
    path_ = path;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        error = "Cannot create the directory " + path + ": " + ec.message();
        return false;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error = "Cannot open the directory " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool output_dir::write(const std::string &name, const std::vector<std::uint8_t> &data, std::string &error)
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
    int fd = ::openat(fd_, name.c_str(), flags, 0644);
    if (fd < 0 && errno == EEXIST) {
        if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT)
            return fail(errno);
        fd = ::openat(fd_, name.c_str(), flags, 0644);
    }
    if (fd < 0)
        return fail(errno);
    // A file cut short is not left behind.
    const auto discard = [&](int code) {
        ::unlinkat(fd_, name.c_str(), 0);
        return fail(code);
    };

    const std::uint8_t *at = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : EIO;
            ::close(fd);
            return discard(code);
        }
        at += n;
        left -= std::size_t(n);
    }
    if (::close(fd) != 0)
        return discard(errno);
    return true;
}

// ---- the writer and the encoders ----

file_writer::file_writer(output_dir &dir) : dir_(dir), thread_([this] { run(); }) {}

file_writer::~file_writer()
{
    std::string ignored;
    finish(ignored);
}

bool file_writer::put(std::string name, std::shared_ptr<const std::vector<std::uint8_t>> data)
{
    std::unique_lock lock(mutex_);
    // Bounded, so that encoding cannot run far ahead of a slow disk.
    space_.wait(lock, [this] { return failed_ || queued_bytes_ < max_queued_bytes || queue_.empty(); });
    if (failed_)
        return false;
    queued_bytes_ += data->size();
    queue_.push_back(entry{std::move(name), std::move(data)});
    work_.notify_one();
    return true;
}

bool file_writer::failed() const
{
    std::lock_guard lock(mutex_);
    return failed_;
}

bool file_writer::finish(std::string &error)
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        work_.notify_one();
    }
    if (thread_.joinable())
        thread_.join();
    error = error_;
    return !failed_;
}

void file_writer::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        entry next = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        std::string error;
        bool ok = false;
        try {
            ok = dir_.write(next.name, *next.data, error);
        } catch (const std::bad_alloc &) {
            error = "Cannot write " + next.name + ": Not enough memory";
        }
        lock.lock();
        queued_bytes_ -= next.data->size();
        if (ok) {
            ++files_;
            bytes_ += next.data->size();
        } else {
            // Nothing after a failed file is written: the disk is full or
            // the folder taken away, and the files before it stand alone.
            failed_ = true;
            error_ = error;
            queue_.clear();
            queued_bytes_ = 0;
        }
        space_.notify_all();
    }
}

task_pool::task_pool(unsigned helpers)
{
    for (unsigned i = 0; i < helpers; ++i)
        threads_.emplace_back([this] { work(); });
}

task_pool::~task_pool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

void task_pool::run(std::size_t count, const std::function<void(std::size_t)> &task)
{
    if (threads_.empty() || count < 2) {
        for (std::size_t i = 0; i < count; ++i)
            task(i);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        task_ = &task;
        count_ = count;
        next_ = 0;
        running_ = 0;
        ++round_;
    }
    wake_.notify_all();
    // The caller works too.
    for (;;) {
        std::size_t i;
        {
            std::lock_guard lock(mutex_);
            if (next_ >= count_)
                break;
            i = next_++;
        }
        task(i);
    }
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0 && next_ >= count_; });
    task_ = nullptr;
}

void task_pool::work()
{
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (round_ != seen && task_ && next_ < count_); });
        if (stopping_)
            return;
        seen = round_;
        while (task_ && next_ < count_) {
            const std::size_t i = next_++;
            ++running_;
            const std::function<void(std::size_t)> *task = task_;
            lock.unlock();
            (*task)(i);
            lock.lock();
            --running_;
        }
        done_.notify_all();
    }
}

unsigned encoder_helpers()
{
    // The calling thread encodes too; the writer has a thread of its own.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? std::min(cores - 1, 7u) : 0;
}

// ---- the export ----

namespace {

// One PNG to make for the decoded costume: a distinct picture or the sheet.
struct png_job {
    const image_record *record = nullptr;   // none: the sheet
    std::shared_ptr<std::vector<std::uint8_t>> bytes = std::make_shared<std::vector<std::uint8_t>>();
    std::string error;
    bool ok = false;
};

} // namespace

int export_loaded_file(const std::string &lec_name, const std::string &dir, const export_settings &settings,
                       std::FILE *err, export_totals &totals)
{
    totals = export_totals{};
    std::string error;
    output_dir out;
    if (!out.open(dir, error)) {
        std::fprintf(err, "%s: %s\n", program_name, error.c_str());
        return export_failed;
    }

    std::string decoder_message;
    fatal_error_capture capture([&decoder_message](const char *message) { decoder_message = message; });

    using json = nlohmann::ordered_json;
    json costumes = json::array();
    json image_list = json::array();
    bool failed = false;
    file_writer writer(out);
    task_pool pool(settings.threads ? encoder_helpers() : 0);

    for (int c = 0; c < costume_count && !writer.failed(); ++c) {
        ++totals.costumes;
        json costume = {{"costume", c}};
        const costume_entry &entry = costume_list[c];
        decoder_message.clear();
        // The palette first, as the browser does: a costume of a room
        // without one keeps the colours of the costume before it.
        if (!decode_palette(entry.palette) || !decode_costume(entry.costume, costume_pixels::color_numbers)) {
            const std::string why = without_newline(decoder_message);
            std::fprintf(err, "%s: costume %d: %s\n", program_name, c, why.c_str());
            costume["error"] = why;
            costumes.push_back(std::move(costume));
            destroy_costume_bitmaps();
            ++totals.costumes_refused;
            failed = true;
            continue;
        }

        const std::vector<rgb8> palette = costume_colors();
        const sheet_plan plan = plan_sheet();
        json colors = json::array();
        for (const rgb8 &p : palette)
            colors.push_back(hex_color(p));
        costume["mode"] = mode_name(costume_mode);
        costume["colors"] = color_count;
        costume["palette"] = std::move(colors);
        costume["images"] = plan.cells.size();

        // Slots naming one picture share its bitmap, and so its PNG bytes.
        std::vector<png_job> jobs;
        std::map<const BITMAP *, std::size_t> job_of;
        for (const sheet_cell &cell : plan.cells)
            if (job_of.emplace(cell.record->bitmap, jobs.size()).second) {
                jobs.emplace_back();
                jobs.back().record = cell.record;
            }
        std::string sheet_refused;
        if (!plan.cells.empty()) {
            ++totals.costumes_with_images;
            if (plan.fits()) {
                jobs.emplace_back();
            } else {
                char why[200];
                std::snprintf(why, sizeof why, "the sheet would take %llu x %llu pixels, at most %llu are allowed",
                              static_cast<unsigned long long>(plan.width),
                              static_cast<unsigned long long>(plan.height),
                              static_cast<unsigned long long>(max_sheet_pixels));
                sheet_refused = why;
            }
        }
        pool.run(jobs.size(), [&](std::size_t i) {
            png_job &job = jobs[i];
            try {
                png_source source;
                std::vector<std::uint8_t> sheet;
                if (job.record) {
                    source.width = job.record->width;
                    source.height = job.record->height;
                    source.rows = job.record->bitmap->line;
                } else {
                    sheet = compose_sheet(plan);
                    source.width = int(plan.width);
                    source.height = int(plan.height);
                    source.pixels = sheet.data();
                }
                job.ok = encode_png(source, palette, settings.zlib_level, *job.bytes, job.error);
            } catch (const std::bad_alloc &) {
                job.ok = false;
                job.error = "Not enough memory";
            }
        });

        bool costume_ok = true;
        for (const sheet_cell &cell : plan.cells) {
            const png_job &job = jobs[job_of.at(cell.record->bitmap)];
            if (!job.ok) {
                std::fprintf(err, "%s: costume %d, table %d, image %d: %s\n", program_name, c, cell.table,
                             cell.image, job.error.c_str());
                costume_ok = false;
                continue;
            }
            const std::string name = image_file_name(c, cell.table, cell.image, "png");
            if (!writer.put(name, job.bytes))
                break;
            ++totals.images;
            totals.png_bytes += job.bytes->size();
            const image_record &img = *cell.record;
            image_list.push_back(json{{"file", name},
                                      {"costume", c},
                                      {"table", cell.table},
                                      {"image", cell.image},
                                      {"width", img.width},
                                      {"height", img.height},
                                      {"x", img.x},
                                      {"y", img.y},
                                      {"mode", mode_name(costume_mode)},
                                      {"colors", color_count},
                                      {"sheet", sheet_file_name(c)},
                                      {"sheet_x", cell.sheet_x},
                                      {"sheet_y", cell.sheet_y}});
        }

        json sheet = nullptr;
        if (!sheet_refused.empty()) {
            std::fprintf(err, "%s: costume %d: %s\n", program_name, c, sheet_refused.c_str());
            costume["error"] = sheet_refused;
            costume_ok = false;
        } else if (!plan.cells.empty()) {
            const png_job &job = jobs.back();
            if (!job.ok) {
                std::fprintf(err, "%s: costume %d, sheet: %s\n", program_name, c, job.error.c_str());
                costume_ok = false;
            } else if (writer.put(sheet_file_name(c), job.bytes)) {
                sheet = sheet_file_name(c);
                ++totals.sheets;
                totals.png_bytes += job.bytes->size();
            }
        }
        costume["sheet"] = std::move(sheet);
        costume["sheet_width"] = plan.width;
        costume["sheet_height"] = plan.height;
        costumes.push_back(std::move(costume));
        if (!costume_ok)
            failed = true;
        destroy_costume_bitmaps();
    }
    destroy_costume_bitmaps();

    if (!writer.failed()) {
        const json manifest = {{"file", lec_name},
                               {"costume_count", costume_count},
                               {"costumes", std::move(costumes)},
                               {"images", std::move(image_list)}};
        // File names need not be UTF-8; JSON must be.
        const std::string text = manifest.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
        writer.put("manifest.json", std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end()));
    }
    if (!writer.finish(error)) {
        std::fprintf(err, "%s: %s\n", program_name, error.c_str());
        return export_failed;
    }
    totals.complete = true;
    return failed ? export_failed : export_ok;
}

int run_export(int argc, char **argv, std::FILE *out, std::FILE *err)
{
    std::vector<std::string> paths;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options_done && (arg == "-h" || arg == "--help")) {
            std::fprintf(out,
                         "%s"
                         "Writes every picture of every costume in FILE.LEC into DIR (made when missing):\n"
                         "  c<costume>_t<table>_i<image>.png  each picture, colour 0 transparent\n"
                         "  c<costume>_sheet.png              the costume's tables, one row each\n"
                         "  manifest.json                     every picture's numbers, offsets and\n"
                         "                                    place on its sheet\n"
                         "Exit codes: 0 done, 1 a file could not be read or written, or a costume\n"
                         "was refused (the others are still written), 2 wrong arguments.\n",
                         usage_line);
            return export_ok;
        }
        if (!options_done && arg == "--") {
            options_done = true;
            continue;
        }
        if (!options_done && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(err, "%s: unknown option %s\n%s", program_name, argv[i], usage_line);
            return export_usage;
        }
        paths.emplace_back(arg);
    }
    if (paths.size() != 2) {
        std::fprintf(err, "%s", usage_line);
        return export_usage;
    }
    const std::string &lec = paths[0];
    const std::string &dir = paths[1];

    // Bitmaps made in the current depth (none are, with colour numbers)
    // would have 32 bits.
    set_color_depth(32);

    bool loaded = false;
    {
        fatal_error_capture capture([&](const char *message) {
            std::fprintf(err, "%s: %s: %s\n", program_name, lec.c_str(), without_newline(message).c_str());
        });
        loaded = load_lec_file(lec.c_str());
    }
    if (!loaded)
        return export_failed;

    export_totals totals;
    const std::string lec_name = std::filesystem::path(lec).filename().string();
    const int code = export_loaded_file(lec_name, dir, export_settings{}, err, totals);
    free_file_buffer();
    if (!totals.complete)
        return code;
    std::fprintf(out, "%d images and %d sheets of %d costumes written to %s", totals.images, totals.sheets,
                 totals.costumes, dir.c_str());
    if (totals.costumes_refused > 0)
        std::fprintf(out, " (%d costumes refused)", totals.costumes_refused);
    std::fprintf(out, "\n");
    return code;
}
