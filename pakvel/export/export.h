// pakvel-export: every picture of every costume of a LEC file as PNG files,
// a sprite sheet per costume and a manifest, through the same reader and
// decoder as the browser, without a screen. The pieces below work without a screen and are
// tested one by one; run_export is the whole command.
#pragma once

#include "costume_data.h"
#include "lec_file.h"
#include "palette.h"
#include "picture_names.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

// Exit codes, as the bundle viewer's command line has them.
constexpr int export_ok = 0;
constexpr int export_failed = 1;
constexpr int export_usage = 2;

// A sheet is refused beyond this many pixels (one byte each while it is put
// together): what a costume's bitmaps may take bounds the sheet as well.
constexpr std::uint64_t max_sheet_pixels = max_costume_bitmap_bytes;

// One valid slot of the decoded costume and its place on the sheet.
struct sheet_cell {
    int table = 0;
    int image = 0;
    int sheet_x = 0;
    int sheet_y = 0;
    const costume_picture *record = nullptr;
    int picture = 0;   // index in the costume's pictures: slots naming one picture share it
};

// The sheet of the decoded costume: one row per table that holds a valid
// image, tables in order, each row's images side by side in slot order.
struct sheet_plan {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::vector<sheet_cell> cells;

    bool fits() const { return width * height <= max_sheet_pixels; }
};

sheet_plan plan_sheet(const costume_data &costume);

// Colour numbers (one byte per pixel, 0 = background) of the planned sheet.
// The plan must fit, and the costume it was planned from must still live.
std::vector<std::uint8_t> compose_sheet(const sheet_plan &plan);

// The costume's colours in colour-number order in a room's palette: the PNG palette.
std::vector<rgb8> costume_colors(const costume_data &costume, const room_palette &palette);

// Indexed PNG files of colour numbers with a given palette, colour 0 fully
// transparent and every other colour opaque. One encoder per thread: it
// keeps its compressor and buffers from one picture to the next, which is
// most of the cost of a small sprite.
struct png_source {
    int width = 0;
    int height = 0;
    const std::uint8_t *const *rows = nullptr;   // used when set
    const std::uint8_t *pixels = nullptr;   // else: rows `width` bytes apart
    const std::uint8_t *row(int y) const { return rows ? rows[y] : pixels + std::size_t(y) * std::size_t(width); }
};

class png_encoder {
public:
    // Sprites are small and flat: the fastest level loses little.
    explicit png_encoder(int level = 1);
    ~png_encoder();
    png_encoder(const png_encoder &) = delete;
    png_encoder &operator=(const png_encoder &) = delete;

    // `row(y)` gives row y's `width` colour numbers, each below the palette
    // size. False with `error` set when the picture cannot be written.
    bool encode(const png_source &source, const std::vector<rgb8> &palette, std::vector<std::uint8_t> &out,
                std::string &error);

private:
    struct libdeflate_compressor *compressor_ = nullptr;
    std::vector<std::uint8_t> scanlines_, packed_;
};

// The output folder. A name that is a link never leads the writing outside
// it, and a file that cannot be written whole is removed.
class output_dir {
public:
    output_dir() = default;
    ~output_dir();
    output_dir(const output_dir &) = delete;
    output_dir &operator=(const output_dir &) = delete;

    // Creates the folder (and its parents) when missing.
    bool open(const std::string &path, std::string &error);
    // Replaces `name` (a plain file name) with `data`.
    bool write(const std::string &name, std::span<const std::uint8_t> data, std::string &error);

private:
    int fd_ = -1;
    std::string path_;
};

// Runs tasks on helper threads while the caller goes on. Each task names
// the bytes it holds; when more than `max_pending_bytes` wait, `submit`
// waits too, so that decoding cannot run far ahead of encoding. Without
// helpers, `submit` runs the task at once.
class task_pool {
public:
    explicit task_pool(unsigned helpers, std::size_t max_pending_bytes = 128u << 20);
    ~task_pool();
    task_pool(const task_pool &) = delete;
    task_pool &operator=(const task_pool &) = delete;

    void submit(std::function<void()> task, std::size_t bytes = 0);
    // Returns when every submitted task has run.
    void wait();

private:
    struct pending {
        std::function<void()> task;
        std::size_t bytes = 0;
    };
    void work();

    std::mutex mutex_;
    std::condition_variable wake_, room_, idle_;
    std::deque<pending> queue_;
    std::size_t pending_bytes_ = 0, running_ = 0;
    const std::size_t max_pending_bytes_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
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

// Helper threads for encoding on this machine: one per core, as the calling
// thread mostly decodes; none with one core.
unsigned encoder_helpers();

// Frame times --frame-ms accepts: GIF keeps hundredths of a second in 16 bits.
constexpr int min_frame_ms = 1;
constexpr int max_frame_ms = 655350;

struct export_settings {
    bool threads = true;   // encode on every core while decoding goes on
    bool animations = true;   // each costume's animation records as sheets, GIF files and descriptions
    int frame_ms = 100;   // how long each animation frame shows
};

// What one run wrote: for the summary line and the benchmark.
struct export_totals {
    int costumes = 0;
    int costumes_with_images = 0;
    int costumes_refused = 0;
    int images = 0;
    int sheets = 0;
    std::uint64_t png_bytes = 0;
    int animations = 0;   // records written
    std::uint64_t animation_bytes = 0;   // of their sheets, GIF files and descriptions
    bool complete = false;   // every file, the manifest last, was written
};

// Exports a loaded file into `dir`. Messages go to `err`; the result is an
// exit code.
int export_loaded_file(const lec_data &file, const std::string &lec_name, const std::string &dir,
                       const export_settings &settings, std::FILE *err, export_totals &totals);

// The whole command line: `pakvel-export FILE.LEC DIR`. Returns the exit code.
int run_export(int argc, char **argv, std::FILE *out, std::FILE *err);
