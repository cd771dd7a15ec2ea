// What the helper threads are given of each costume: its PNG files (each
// distinct picture once, whatever number of slots name it, and the sheet)
// and its animation records. The costume's decoded pictures are shared by
// all of them and go once the last is done.
#include "export_jobs.h"

#include <cstdio>
#include <map>
#include <new>

namespace {

// One encoder for each thread, kept from one picture to the next.
png_encoder &thread_png_encoder()
{
    thread_local png_encoder encoder;
    return encoder;
}

// A sheet is put together on the helper that encodes it, in memory that
// thread keeps: a new buffer for every costume's sheet was faulted in page
// by page each time.
const std::uint8_t *compose_on_this_thread(const sheet_plan &plan)
{
    thread_local std::vector<std::uint8_t> sheet;
    // A rare huge sheet is not kept for the rest of the run.
    constexpr std::size_t kept_bytes = 16u << 20;
    if (sheet.capacity() > kept_bytes)
        std::vector<std::uint8_t>().swap(sheet);
    compose_sheet_into(plan, sheet);
    return sheet.data();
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
        source.pixels = task.sheet ? compose_on_this_thread(*task.sheet) : task.pixels;
        auto bytes = std::make_shared<std::vector<std::uint8_t>>();
        outcome<done> encoded = encoder.encode(source, palette, *bytes, task.transparent);
        task.ok = encoded.ok();
        task.error = std::move(encoded.error);
        task.sheet.reset();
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

// A task per distinct picture: slots naming one picture share its bitmap,
// and so its PNG bytes. Each slot is listed in `result` with its task.
std::vector<std::shared_ptr<png_task>> picture_tasks(int number, const shared_costume &costume, const sheet_plan &plan,
                                                     costume_result &result)
{
    const costume_data &cd = *costume;
    std::vector<std::shared_ptr<png_task>> tasks;
    std::map<int, std::size_t> task_of;
    for (const sheet_cell &cell : plan.cells) {
        const costume_picture &img = *cell.record;
        const auto [at, added] = task_of.emplace(cell.picture, tasks.size());
        if (added) {
            auto task = std::make_shared<png_task>();
            task->width = img.width;
            task->height = img.height;
            task->pixels = img.pixels.data();
            task->owner = costume;
            tasks.push_back(std::move(task));
        }
        tasks[at->second]->names.push_back(image_file_name(number, cell.table, cell.image, "png"));
        result.cells.push_back(
            costume_result::cell{manifest_image{number, cell.table, cell.image, img.width, img.height, img.x, img.y,
                                                mode_name(cd.mode), cd.color_count, cell.sheet_x, cell.sheet_y},
                                 tasks[at->second]});
    }
    return tasks;
}

// The sheet's task: it keeps the costume, whose pictures the plan names,
// until the sheet is encoded. The plan must fit.
std::shared_ptr<png_task> sheet_task(int number, const shared_costume &costume, const sheet_plan &plan)
{
    auto sheet = std::make_shared<png_task>();
    sheet->width = int(plan.width);
    sheet->height = int(plan.height);
    sheet->sheet = std::make_unique<const sheet_plan>(plan);
    sheet->owner = costume;
    sheet->names.push_back(sheet_file_name(number));
    return sheet;
}

std::string sheet_too_large(const sheet_plan &plan)
{
    char text[200];
    std::snprintf(text, sizeof text, "the sheet would take %llu x %llu pixels, at most %llu are allowed",
                  static_cast<unsigned long long>(plan.width), static_cast<unsigned long long>(plan.height),
                  static_cast<unsigned long long>(max_sheet_pixels));
    return text;
}

}   // namespace

void queue_png(export_run &run, const std::shared_ptr<png_task> &task, const shared_palette &palette)
{
    const std::size_t bytes = std::size_t(task->width) * std::size_t(task->height);
    run.pool.submit([task, palette, &writer = run.writer] { run_png_task(*task, *palette, writer); }, bytes);
}

bool queue_pictures(export_run &run, int number, const shared_costume &costume, const shared_palette &palette,
                    costume_result &result)
{
    const sheet_plan plan = plan_sheet(*costume);
    manifest_costume &info = result.info;
    info.images = plan.cells.size();
    info.sheet_width = plan.width;
    info.sheet_height = plan.height;

    std::vector<std::shared_ptr<png_task>> tasks = picture_tasks(number, costume, plan, result);
    bool ok = true;
    if (!plan.cells.empty()) {
        ++run.totals.costumes_with_images;
        if (plan.fits()) {
            result.sheet = tasks.emplace_back(sheet_task(number, costume, plan));
        } else {
            info.error = sheet_too_large(plan);
            std::fprintf(run.err, "%s: costume %d: %s\n", export_program_name, number, info.error.c_str());
            ok = false;
        }
    }

    for (const std::shared_ptr<png_task> &task : tasks)
        queue_png(run, task, palette);
    return ok;
}

void queue_animations(export_run &run, int number, const shared_costume &costume, const shared_palette &palette,
                      costume_result &result)
{
    // What waits is counted by the pictures the task keeps until it is done.
    std::size_t bytes = 0;
    for (const costume_picture &picture : costume->pictures)
        bytes += picture.pixels.size();
    const auto animated = std::make_shared<costume_animations>();
    result.animations = animated;
    run.pool.submit(
        [animated, palette, &writer = run.writer, frame_ms = run.settings.frame_ms, number, costume] {
            try {
                export_animations(*costume, number, *palette, frame_ms, thread_png_encoder(), writer, *animated);
            } catch (const std::bad_alloc &) {
                animated->errors.push_back(manifest_animation_error{-1, "Not enough memory"});
            }
        },
        bytes);
}
