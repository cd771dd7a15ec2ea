// pakvel-export: the pictures of a LEC file's costumes as PNG files.
//
// Costumes are decoded by the browser's decoder into colour numbers rather
// than screen colours: a costume may map colour 0 (its background) and a
// drawn colour to the same palette entry, and only the number tells them
// apart. The PNG files are indexed with the costume's
// colours as their palette, so every pixel keeps exactly the colour the
// browser shows, and colour 0 alone is transparent.
#include "export.h"
#include "export_jobs.h"
#include "text_export.h"

#include <algorithm>

namespace {

// Decoded pictures waiting for the helpers: a few hundred costumes keep
// every helper busy.
constexpr std::size_t max_pending_picture_bytes = 32u << 20;

// Creating files in one folder takes the system's lock on it for part of
// the work only: two threads keep it busy.
constexpr unsigned writer_threads = 2;

// The costume's pictures, or null with the reason it was refused. Its
// room's palette, when it has one, replaces `colours` first, as the
// browser does.
shared_costume decode_entry(const lec_data &file, const costume_entry &entry, room_palette &colours, std::string &why)
{
    const unsigned char *const data = file.data.get();
    if (entry.palette != no_block) {
        palette_result room = decode_palette_block(data, file.size, entry.palette);
        if (!room.ok()) {
            why = room.error;
            return nullptr;
        }
        colours = room.value;
    }
    costume_data_result decoded = decode_costume_data(data, file.size, entry.costume);
    if (!decoded.ok()) {
        why = decoded.error;
        return nullptr;
    }
    return std::make_shared<const costume_data>(std::move(decoded.value));
}

// Decodes the costumes in file order and queues each one's files for the
// helpers; stops once a file has failed. False when a costume or its sheet
// was refused.
bool walk_costumes(export_run &run, const lec_data &file, std::vector<costume_result> &results)
{
    bool ok = true;
    // A costume of a room without a palette keeps the colours of the
    // costume before it, as in the browser; black before the first.
    room_palette colours{};
    const int costume_count = int(file.index.costumes.size());
    for (int c = 0; c < costume_count && !run.writer.failed(); ++c) {
        ++run.totals.costumes;
        costume_result &result = results.emplace_back();
        manifest_costume &info = result.info;
        info.costume = c;
        std::string why;
        const shared_costume costume = decode_entry(file, file.index.costumes[std::size_t(c)], colours, why);
        if (!costume) {
            std::fprintf(run.err, "%s: costume %d: %s\n", export_program_name, c, why.c_str());
            info.error = why;
            ++run.totals.costumes_refused;
            ok = false;
            continue;
        }
        const auto palette = std::make_shared<const std::vector<rgb8>>(costume_colors(*costume, colours));
        info.decoded = true;
        info.mode = mode_name(costume->mode);
        info.colors = costume->color_count;
        info.palette = *palette;
        if (!queue_pictures(run, c, costume, palette, result))
            ok = false;
        if (run.settings.animations)
            queue_animations(run, c, costume, palette, result);
    }
    return ok;
}

int failed_with(std::FILE *err, const std::string &error)
{
    std::fprintf(err, "%s: %s\n", export_program_name, error.c_str());
    return export_failed;
}

void count_texts(const text_export_result &texts, export_totals &totals)
{
    if (!texts.scripts_found)
        return;
    totals.texts = int(texts.texts);
    totals.scripts = int(texts.scripts);
    totals.scripts_refused = int(texts.refused.size());
}

// --texts-only: texts.po and charmap.txt, no pictures and no manifest.
int export_only_texts(const lec_data &file, const std::string &dir, const export_settings &settings, output_dir &out,
                      std::FILE *err, export_totals &totals)
{
    text_export_result texts;
    std::string error;
    if (!export_texts(file, settings.lec_path, dir, out, err, texts, error))
        return failed_with(err, error);
    count_texts(texts, totals);
    totals.texts = std::max(totals.texts, 0);
    totals.complete = true;
    return texts.refused.empty() ? export_ok : export_failed;
}

}   // namespace

int export_loaded_file(const lec_data &file, const std::string &lec_name, const std::string &dir,
                       const export_settings &settings, std::FILE *err, export_totals &totals)
{
    totals = export_totals{};
    std::string error;
    output_dir out;
    if (!out.open(dir, error))
        return failed_with(err, error);
    text_export_result texts;
    if (settings.texts_only)
        return export_only_texts(file, dir, settings, out, err, totals);

    std::vector<costume_result> results;
    file_writer writer(out, settings.threads ? writer_threads : 1);
    // Decoding goes on here while the helpers encode and queue the costumes
    // before; the pool is emptied before the writer finishes.
    // What waits is bounded by what the costumes' pictures take: encoding
    // the animations costs more than decoding, so without a tighter bound
    // the queue would fill up with decoded costumes.
    task_pool pool(settings.threads ? encoder_helpers() : 0, max_pending_picture_bytes);
    export_run run{settings, pool, writer, err, totals};
    const bool walked = walk_costumes(run, file, results);
    std::vector<room_result> rooms;
    const bool rooms_walked = !settings.rooms || walk_rooms(run, file, rooms);
    pool.wait();

    export_outcome outcome = gather_outcome(results, err, totals);
    if (settings.rooms)
        gather_rooms(rooms, err, totals, outcome);
    if (!writer.finish(error))
        return failed_with(err, error);
    const bool fonts_ok = !settings.fonts || export_font_files(file, dir, settings, outcome, totals, err, error);
    if (!error.empty())
        return failed_with(err, error);
    if (settings.texts && !export_texts(file, settings.lec_path, dir, out, err, texts, error))
        return failed_with(err, error);
    count_texts(texts, totals);
    outcome.texts_entry = texts.manifest_entry;
    // The manifest last, once every picture it lists is on the disk.
    if (!write_manifest(out, lec_name, int(file.index.costumes.size()), outcome, error))
        return failed_with(err, error);
    totals.complete = true;
    return walked && rooms_walked && fonts_ok && outcome.ok && texts.refused.empty() ? export_ok : export_failed;
}
