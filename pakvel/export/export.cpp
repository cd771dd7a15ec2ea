// pakvel-export: the pictures of a LEC file's costumes as PNG files.
//
// Costumes are decoded by the browser's decoder into colour numbers rather
// than screen colours: a costume may map colour 0 (its background) and a
// drawn colour to the same palette entry, and only the number tells them
// apart. The PNG files are indexed with the costume's
// colours as their palette, so every pixel keeps exactly the colour the
// browser shows, and colour 0 alone is transparent.
#include "export.h"
#include "anim_export.h"
#include "manifest.h"
#include "ToolsVersion.h"

#include <libdeflate.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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
const char usage_line[] = "usage: pakvel-export [--no-animations] [--frame-ms N] FILE.LEC DIR\n";

// Messages of the reader and the decoder end in a newline of their own.
std::string without_newline(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

const char *mode_name(int mode)
{
    return mode == MODE_DOTT ? "DOTT" : "MI2";
}

bool parse_frame_ms(std::string_view text, int &ms)
{
    int value = 0;
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || code != std::errc{} || end != text.data() + text.size() || value < min_frame_ms ||
        value > max_frame_ms)
        return false;
    ms = value;
    return true;
}

}   // namespace

// ---- the sheet ----

sheet_plan plan_sheet(const costume_data &costume)
{
    sheet_plan plan;
    for (int t = 0; t < max_tables; ++t) {
        std::uint64_t x = 0;
        std::uint64_t row_height = 0;
        const costume_table &table = costume.tables[std::size_t(t)];
        for (int i = 0; i < table.image_count; ++i) {
            const costume_picture *picture = costume.image(t, i);
            if (!picture || !picture->valid)
                continue;
            const costume_picture &img = *picture;
            plan.cells.push_back(sheet_cell{t, i, int(x), int(plan.height), &img, table.picture[std::size_t(i)]});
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
        const costume_picture &img = *cell.record;
        for (int y = 0; y < img.height; ++y)
            std::memcpy(sheet.data() + (std::size_t(cell.sheet_y) + std::size_t(y)) * std::size_t(plan.width) +
                            std::size_t(cell.sheet_x),
                        img.pixels.data() + std::size_t(y) * img.width, img.width);
    }
    return sheet;
}

std::vector<rgb8> costume_colors(const costume_data &costume, const room_palette &palette)
{
    std::vector<rgb8> colors;
    for (int m = 0; m < costume.color_count; ++m)
        colors.push_back(palette[costume.color_map[std::size_t(m)]]);
    return colors;
}

// ---- PNG ----

namespace {

void put_be32(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t value)
{
    out[at] = std::uint8_t(value >> 24);
    out[at + 1] = std::uint8_t(value >> 16);
    out[at + 2] = std::uint8_t(value >> 8);
    out[at + 3] = std::uint8_t(value);
}

// A chunk's length, type and data are in `out` from `start` on; its CRC
// (over type and data) goes after them.
void close_chunk(std::vector<std::uint8_t> &out, std::size_t start)
{
    put_be32(out, start, std::uint32_t(out.size() - start - 8));
    const std::uint32_t crc = libdeflate_crc32(0, out.data() + start + 4, out.size() - start - 4);
    out.resize(out.size() + 4);
    put_be32(out, out.size() - 4, crc);
}

// `width` colour numbers below 2^Bits, packed Bits to a byte's part.
template <int Bits>
void pack_row(const std::uint8_t *from, std::size_t width, std::uint8_t *to)
{
    constexpr int per_byte = 8 / Bits;
    constexpr unsigned mask = (1u << Bits) - 1;
    std::size_t x = 0;
    for (; x + per_byte <= width; x += per_byte) {
        unsigned byte = 0;
        for (int i = 0; i < per_byte; ++i)
            byte = (byte << Bits) | (from[x + std::size_t(i)] & mask);
        *to++ = std::uint8_t(byte);
    }
    if (x < width) {
        unsigned byte = 0;
        int i = 0;
        for (; x < width; ++x, ++i)
            byte = (byte << Bits) | (from[x] & mask);
        *to = std::uint8_t(byte << (Bits * (per_byte - i)));
    }
}

std::size_t open_chunk(std::vector<std::uint8_t> &out, const char (&type)[5])
{
    const std::size_t start = out.size();
    out.insert(out.end(), {0, 0, 0, 0});
    out.insert(out.end(), type, type + 4);
    return start;
}

}   // namespace

png_encoder::png_encoder(int level) : compressor_(libdeflate_alloc_compressor(level))
{
}

png_encoder::~png_encoder()
{
    libdeflate_free_compressor(compressor_);
}

bool png_encoder::encode(const png_source &source, const std::vector<rgb8> &palette, std::vector<std::uint8_t> &out,
                         std::string &error)
{
    out.clear();
    // PNG chunks hold at most 2^31 - 1 bytes; the picture limits keep a
    // sprite or a sheet far below that.
    constexpr std::uint64_t max_pixels = std::uint64_t(1) << 30;
    if (source.width < 1 || source.height < 1 || palette.empty() || palette.size() > 256 ||
        std::uint64_t(source.width) * std::uint64_t(source.height) > max_pixels) {
        error = "a picture of " + std::to_string(source.width) + " x " + std::to_string(source.height) + " pixels in " +
                std::to_string(palette.size()) + " colours cannot be written as PNG";
        return false;
    }
    if (!compressor_) {
        error = "Not enough memory";
        return false;
    }
    const std::size_t colors = palette.size();
    const int bits = colors <= 2 ? 1 : colors <= 4 ? 2 : colors <= 16 ? 4 : 8;
    const std::size_t width = std::size_t(source.width), height = std::size_t(source.height);
    const std::size_t row_bytes = (width * std::size_t(bits) + 7) / 8;

    try {
        // Each row: filter type 0 (none; filters do not help indexed
        // pictures), then the pixels packed to the bit depth, first pixel in
        // the high bits.
        scanlines_.resize((row_bytes + 1) * height);
        for (std::size_t y = 0; y < height; ++y) {
            std::uint8_t *to = scanlines_.data() + y * (row_bytes + 1);
            *to++ = 0;
            const std::uint8_t *from = source.row(int(y));
            switch (bits) {
            case 8: std::memcpy(to, from, width); break;
            case 4: pack_row<4>(from, width, to); break;
            case 2: pack_row<2>(from, width, to); break;
            default: pack_row<1>(from, width, to); break;
            }
        }

        const std::size_t bound = libdeflate_zlib_compress_bound(compressor_, scanlines_.size());
        if (packed_.size() < bound)
            packed_.resize(bound);
        const std::size_t packed =
            libdeflate_zlib_compress(compressor_, scanlines_.data(), scanlines_.size(), packed_.data(), bound);
        if (packed == 0) {
            error = "the compressed picture does not fit its buffer";
            return false;
        }

        // Signature, IHDR, PLTE, tRNS, IDAT and IEND: 8 + 5 x 12 + 13 + 3 x colours + 1 bytes besides the data.
        out.reserve(82 + 3 * colors + packed);
        const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        out.insert(out.end(), std::begin(signature), std::end(signature));

        std::size_t chunk = open_chunk(out, "IHDR");
        out.resize(out.size() + 8);
        put_be32(out, chunk + 8, std::uint32_t(width));
        put_be32(out, chunk + 12, std::uint32_t(height));
        // Bit depth, colour type 3 (palette), deflate, filtering method 0, no interlace.
        out.insert(out.end(), {std::uint8_t(bits), 3, 0, 0, 0});
        close_chunk(out, chunk);

        chunk = open_chunk(out, "PLTE");
        for (const rgb8 &c : palette)
            out.insert(out.end(), {c.r, c.g, c.b});
        close_chunk(out, chunk);

        // Colour 0 transparent; the colours after it, not listed, opaque.
        chunk = open_chunk(out, "tRNS");
        out.push_back(0);
        close_chunk(out, chunk);

        chunk = open_chunk(out, "IDAT");
        out.insert(out.end(), packed_.data(), packed_.data() + packed);
        close_chunk(out, chunk);

        close_chunk(out, open_chunk(out, "IEND"));
    } catch (const std::bad_alloc &) {
        error = "Not enough memory";
        out.clear();
        return false;
    }
    return true;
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

task_pool::task_pool(unsigned helpers, std::size_t max_pending_bytes) : max_pending_bytes_(max_pending_bytes)
{
    for (unsigned i = 0; i < helpers; ++i)
        threads_.emplace_back([this] { work(); });
}

task_pool::~task_pool()
{
    wait();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

void task_pool::submit(std::function<void()> task, std::size_t bytes)
{
    if (threads_.empty()) {
        task();
        return;
    }
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.empty() || pending_bytes_ + bytes <= max_pending_bytes_; });
    pending_bytes_ += bytes;
    queue_.push_back(pending{std::move(task), bytes});
    wake_.notify_one();
}

void task_pool::wait()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void task_pool::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        pending next = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        next.task();
        next.task = nullptr;   // what it holds goes before the room is given back
        lock.lock();
        --running_;
        pending_bytes_ -= next.bytes;
        room_.notify_all();
        if (queue_.empty() && running_ == 0)
            idle_.notify_all();
    }
}

unsigned encoder_helpers()
{
    // The writer has a thread of its own.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? std::min(cores, 8u) : 0;
}

// ---- the export ----

namespace {

// One PNG to make: a distinct picture of a costume, or its sheet, and the
// names it is written under. Encoded and written by a helper thread; the
// outcome is read once every task has run.
struct png_task {
    int width = 0;
    int height = 0;
    const std::uint8_t *pixels = nullptr;   // colour numbers, rows `width` apart
    std::shared_ptr<const void> owner;   // holds `pixels`; let go once encoded
    std::vector<std::string> names;
    bool ok = false;
    bool skipped = false;   // a file had failed before: nothing more is written
    std::string error;
    std::size_t png_bytes = 0;
};

// What the manifest and the messages need of one costume.
struct costume_result {
    manifest_costume info;
    struct cell {
        manifest_image numbers;
        std::shared_ptr<const png_task> task;
    };
    std::vector<cell> cells;
    std::shared_ptr<const png_task> sheet;
    std::shared_ptr<const costume_animations> animations;   // none when left out
};

// Decoded pictures waiting for the helpers: a few hundred costumes keep
// every helper busy.
constexpr std::size_t max_pending_picture_bytes = 32u << 20;

// Creating files in one folder takes the system's lock on it for part of
// the work only: two threads keep it busy.
constexpr unsigned writer_threads = 2;

// One encoder for each thread, kept from one picture to the next.
png_encoder &thread_png_encoder()
{
    thread_local png_encoder encoder;
    return encoder;
}

void run_png_task(png_task &task, const std::vector<rgb8> &palette, file_writer &writer)
{
    if (writer.failed()) {
        task.skipped = true;
        return;
    }
    try {
        png_encoder &encoder = thread_png_encoder();
        png_source source;
        source.width = task.width;
        source.height = task.height;
        source.pixels = task.pixels;
        auto bytes = std::make_shared<std::vector<std::uint8_t>>();
        task.ok = encoder.encode(source, palette, *bytes, task.error);
        task.owner.reset();
        if (!task.ok)
            return;
        task.png_bytes = bytes->size();
        const std::shared_ptr<const std::vector<std::uint8_t>> shared = std::move(bytes);
        for (const std::string &name : task.names)
            if (!writer.put(name, shared))
                break;
    } catch (const std::bad_alloc &) {
        task.ok = false;
        task.error = "Not enough memory";
    }
}

}   // namespace

int export_loaded_file(const lec_data &file, const std::string &lec_name, const std::string &dir,
                       const export_settings &settings, std::FILE *err, export_totals &totals)
{
    totals = export_totals{};
    std::string error;
    output_dir out;
    if (!out.open(dir, error)) {
        std::fprintf(err, "%s: %s\n", program_name, error.c_str());
        return export_failed;
    }

    bool failed = false;
    std::vector<costume_result> results;
    file_writer writer(out, settings.threads ? writer_threads : 1);
    // Decoding goes on here while the helpers encode and queue the costumes
    // before; the pool is emptied before the writer finishes.
    // What waits is bounded by what the costumes' pictures take: encoding
    // the animations costs more than decoding, so without a tighter bound
    // the queue would fill up with decoded costumes.
    task_pool pool(settings.threads ? encoder_helpers() : 0, max_pending_picture_bytes);

    const unsigned char *const data = file.data.get();
    const int costume_count = int(file.index.costumes.size());
    // A costume of a room without a palette keeps the colours of the
    // costume before it, as in the browser; black before the first.
    room_palette colours{};
    for (int c = 0; c < costume_count && !writer.failed(); ++c) {
        ++totals.costumes;
        costume_result &result = results.emplace_back();
        manifest_costume &costume = result.info;
        costume.costume = c;
        const costume_entry &entry = file.index.costumes[std::size_t(c)];
        // The palette first, as the browser does.
        std::string why;
        if (entry.palette != no_block) {
            palette_result room = decode_palette_block(data, file.size, entry.palette);
            if (room.ok())
                colours = room.value;
            else
                why = room.error;
        }
        costume_data_result decoded;
        if (why.empty()) {
            decoded = decode_costume_data(data, file.size, entry.costume);
            why = decoded.error;
        }
        if (!why.empty()) {
            why = without_newline(why);
            std::fprintf(err, "%s: costume %d: %s\n", program_name, c, why.c_str());
            costume.error = why;
            ++totals.costumes_refused;
            failed = true;
            continue;
        }
        // One copy of the pictures, shared by their PNG tasks and the
        // animations; it goes once the last of them is done.
        const auto costume_value = std::make_shared<const costume_data>(std::move(decoded.value));
        const costume_data &cd = *costume_value;

        const auto palette = std::make_shared<const std::vector<rgb8>>(costume_colors(cd, colours));
        const sheet_plan plan = plan_sheet(cd);
        costume.decoded = true;
        costume.mode = mode_name(cd.mode);
        costume.colors = cd.color_count;
        costume.palette = *palette;
        costume.images = plan.cells.size();

        // Slots naming one picture share its bitmap, and so its PNG bytes.
        std::vector<std::shared_ptr<png_task>> tasks;
        std::map<int, std::size_t> task_of;
        for (const sheet_cell &cell : plan.cells) {
            const auto [at, added] = task_of.emplace(cell.picture, tasks.size());
            if (added) {
                auto task = std::make_shared<png_task>();
                const costume_picture &img = *cell.record;
                task->width = img.width;
                task->height = img.height;
                task->pixels = img.pixels.data();
                task->owner = costume_value;
                tasks.push_back(std::move(task));
            }
            tasks[at->second]->names.push_back(image_file_name(c, cell.table, cell.image, "png"));
            const costume_picture &img = *cell.record;
            result.cells.push_back(
                costume_result::cell{manifest_image{c, cell.table, cell.image, img.width, img.height, img.x, img.y,
                                                    mode_name(cd.mode), cd.color_count, cell.sheet_x, cell.sheet_y},
                                     tasks[at->second]});
        }
        if (!plan.cells.empty()) {
            ++totals.costumes_with_images;
            if (plan.fits()) {
                auto sheet = std::make_shared<png_task>();
                sheet->width = int(plan.width);
                sheet->height = int(plan.height);
                auto pixels = std::make_shared<const std::vector<std::uint8_t>>(compose_sheet(plan));
                sheet->pixels = pixels->data();
                sheet->owner = std::move(pixels);
                sheet->names.push_back(sheet_file_name(c));
                result.sheet = sheet;
                tasks.push_back(std::move(sheet));
            } else {
                char too_large[200];
                std::snprintf(too_large, sizeof too_large,
                              "the sheet would take %llu x %llu pixels, at most %llu are allowed",
                              static_cast<unsigned long long>(plan.width), static_cast<unsigned long long>(plan.height),
                              static_cast<unsigned long long>(max_sheet_pixels));
                std::fprintf(err, "%s: costume %d: %s\n", program_name, c, too_large);
                costume.error = too_large;
                failed = true;
            }
        }
        costume.sheet_width = plan.width;
        costume.sheet_height = plan.height;

        for (std::shared_ptr<png_task> &task : tasks) {
            const std::size_t bytes = std::size_t(task->width) * std::size_t(task->height);
            pool.submit([task, palette, &writer] { run_png_task(*task, *palette, writer); }, bytes);
        }

        // The records are played, drawn and encoded on a helper thread too,
        // from the costume's pictures, which the task keeps until it is done.
        if (settings.animations) {
            std::size_t bytes = 0;
            for (const costume_picture &picture : cd.pictures)
                bytes += picture.pixels.size();
            const auto animated = std::make_shared<costume_animations>();
            result.animations = animated;
            pool.submit(
                [animated, palette, &writer, frame_ms = settings.frame_ms, c, costume_value] {
                    try {
                        export_animations(*costume_value, c, *palette, frame_ms, thread_png_encoder(), writer,
                                          *animated);
                    } catch (const std::bad_alloc &) {
                        animated->errors.push_back(manifest_animation_error{-1, "Not enough memory"});
                    }
                },
                bytes);
        }
    }
    pool.wait();

    // The outcome of every picture, in costume order.
    std::vector<manifest_costume> costumes;
    std::vector<manifest_image> image_list;
    costumes.reserve(results.size());
    for (costume_result &result : results) {
        const int c = result.info.costume;
        for (const costume_result::cell &cell : result.cells) {
            if (cell.task->skipped)
                continue;
            if (!cell.task->ok) {
                std::fprintf(err, "%s: costume %d, table %d, image %d: %s\n", program_name, c, cell.numbers.table,
                             cell.numbers.image, cell.task->error.c_str());
                failed = true;
                continue;
            }
            ++totals.images;
            totals.png_bytes += cell.task->png_bytes;
            image_list.push_back(cell.numbers);
        }
        if (result.sheet && !result.sheet->skipped) {
            if (!result.sheet->ok) {
                std::fprintf(err, "%s: costume %d, sheet: %s\n", program_name, c, result.sheet->error.c_str());
                failed = true;
            } else {
                result.info.sheet = result.sheet->names.front();
                ++totals.sheets;
                totals.png_bytes += result.sheet->png_bytes;
            }
        }
        if (result.animations && !result.animations->skipped) {
            const costume_animations &animated = *result.animations;
            for (const manifest_animation_error &e : animated.errors) {
                std::fprintf(err, "%s: costume %d: %s\n", program_name, c, e.error.c_str());
                failed = true;
            }
            result.info.animations = animated.written;
            result.info.animation_errors = animated.errors;
            totals.animations += int(animated.written.size());
            totals.animation_bytes += animated.bytes;
        }
        costumes.push_back(std::move(result.info));
    }

    if (!writer.finish(error)) {
        std::fprintf(err, "%s: %s\n", program_name, error.c_str());
        return export_failed;
    }
    // The manifest last, once every picture it lists is on the disk.
    const std::string text = manifest_text(lec_name, costume_count, costumes, image_list);
    if (!out.write("manifest.json", std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()),
                   error)) {
        std::fprintf(err, "%s: %s\n", program_name, error.c_str());
        return export_failed;
    }
    totals.complete = true;
    return failed ? export_failed : export_ok;
}

int run_export(int argc, char **argv, std::FILE *out, std::FILE *err)
{
    std::vector<std::string> paths;
    export_settings settings;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options_done && arg == "--no-animations") {
            settings.animations = false;
            continue;
        }
        if (!options_done && (arg == "--frame-ms" || arg.starts_with("--frame-ms="))) {
            std::string_view value;
            if (arg != "--frame-ms")
                value = arg.substr(std::strlen("--frame-ms="));
            else if (i + 1 < argc)
                value = argv[++i];
            if (!parse_frame_ms(value, settings.frame_ms)) {
                std::fprintf(err, "%s: --frame-ms wants a whole number of milliseconds from %d to %d, not \"%.*s\"\n%s",
                             program_name, min_frame_ms, max_frame_ms, int(value.size()), value.data(), usage_line);
                return export_usage;
            }
            continue;
        }
        if (!options_done && (arg == "-h" || arg == "--help")) {
            std::fprintf(out,
                         "%s"
                         "Writes every picture of every costume in FILE.LEC into DIR (made when missing):\n"
                         "  c<costume>_t<table>_i<image>.png  each picture, colour 0 transparent\n"
                         "  c<costume>_sheet.png              the costume's tables, one row each\n"
                         "  c<costume>_a<record>.png          an animation record's frames in one row\n"
                         "  c<costume>_a<record>.gif          the same frames as a looping GIF\n"
                         "  c<costume>_a<record>.json         the sheet's frames and loop, as Aseprite\n"
                         "                                    describes a sprite sheet (Array layout)\n"
                         "  manifest.json                     every picture's numbers, offsets and\n"
                         "                                    place on its sheet; every animation's\n"
                         "                                    frames, frame size and anchor\n"
                         "Options:\n"
                         "  --no-animations   write the pictures and sheets only\n"
                         "  --frame-ms N      show each animation frame N ms (default 100; the GIF\n"
                         "                    keeps the nearest 10 ms)\n"
                         "Exit codes: 0 done, 1 a file could not be read or written, or a costume\n"
                         "was refused (the others are still written), 2 wrong arguments.\n"
                         "  -h, --help  show this text and end\n"
                         "  --version   show the version and end\n",
                         usage_line);
            return export_ok;
        }
        if (!options_done && arg == "--version") {
            std::fprintf(out, "%s %s\n", program_name, TOOLS_VERSION);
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

    outcome<lec_data> read = read_lec_file(lec.c_str());
    if (!read.ok()) {
        std::fprintf(err, "%s: %s: %s\n", program_name, lec.c_str(), read.error.c_str());
        return export_failed;
    }
    lec_data file = std::move(read.value);

    export_totals totals;
    const std::string lec_name = std::filesystem::path(lec).filename().string();
    const int code = export_loaded_file(file, lec_name, dir, settings, err, totals);
    file = lec_data{};
    if (!totals.complete)
        return code;
    if (settings.animations)
        std::fprintf(out, "%d images, %d sheets and %d animations of %d costumes written to %s", totals.images,
                     totals.sheets, totals.animations, totals.costumes, dir.c_str());
    else
        std::fprintf(out, "%d images and %d sheets of %d costumes written to %s", totals.images, totals.sheets,
                     totals.costumes, dir.c_str());
    if (totals.costumes_refused > 0)
        std::fprintf(out, " (%d costumes refused)", totals.costumes_refused);
    std::fprintf(out, "\n");
    return code;
}
