// The stages of one export, shared by the files that hold them: the walk
// decodes the costumes in file order and queues each one's PNG files and
// animations for the helper threads; once every task has run, the outcome
// is reported in costume order and makes the manifest.
#pragma once

#include "anim_export.h"
#include "export.h"
#include "font_export.h"
#include "manifest.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr char export_program_name[] = "pakvel-export";

inline const char *mode_name(int mode)
{
    return mode == MODE_DOTT ? "DOTT" : "MI2";
}

// One PNG to make: a distinct picture of a costume, or its sheet, and the
// names it is written under. Encoded and written by a helper thread; the
// outcome is read once every task has run.
struct png_task {
    int width = 0;
    int height = 0;
    const std::uint8_t *pixels = nullptr;   // colour numbers, rows `width` apart
    // Else a costume's sheet, put together by the helper that encodes it.
    std::unique_ptr<const sheet_plan> sheet;
    std::shared_ptr<const void> owner;   // holds `pixels` (or the sheet's pictures); let go once encoded
    int transparent = 0;   // the colour number written transparent, -1: none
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

// What every stage of one run works with.
struct export_run {
    const export_settings &settings;
    task_pool &pool;
    file_writer &writer;
    std::FILE *err;
    export_totals &totals;
};

using shared_costume = std::shared_ptr<const costume_data>;
using shared_palette = std::shared_ptr<const std::vector<rgb8>>;

// Queues one PNG file's encoding and writing.
void queue_png(export_run &run, const std::shared_ptr<png_task> &task, const shared_palette &palette);

// Queues a decoded costume's distinct pictures and its sheet. False, with
// the message given, when the sheet is too large to be written.
bool queue_pictures(export_run &run, int number, const shared_costume &costume, const shared_palette &palette,
                    costume_result &result);

// Queues the playing, drawing and encoding of the costume's animation records.
void queue_animations(export_run &run, int number, const shared_costume &costume, const shared_palette &palette,
                      costume_result &result);

// What the manifest and the messages need of one room with pictures.
struct room_result {
    manifest_room info;
    std::shared_ptr<const png_task> background;
    struct object_cell {
        manifest_room_object numbers;
        std::shared_ptr<const png_task> task;
    };
    std::vector<object_cell> objects;
};

// Decodes the rooms in file order and queues the PNG files of each one that
// holds pictures; stops once a file has failed. False when a room was refused.
bool walk_rooms(export_run &run, const lec_data &file, std::vector<room_result> &results);

// What the manifest lists once every task has run.
struct export_outcome {
    std::vector<manifest_costume> costumes;
    std::vector<manifest_image> images;
    std::optional<std::vector<manifest_room>> rooms;   // none: left out of the export
    std::vector<manifest_font> fonts;   // none: no "fonts" in the manifest
    bool ok = true;   // false: a picture, a sheet, an animation or a room's picture failed
    std::string texts_entry;   // the manifest's "texts" member; empty: none
};

// Reports each room picture that failed and counts what was written; the
// rooms' manifest entries go into `outcome`.
void gather_rooms(std::vector<room_result> &results, std::FILE *err, export_totals &totals, export_outcome &outcome);

// Reports each picture, sheet and animation that failed, in costume order,
// and counts what was written. The costumes' manifest entries are moved out
// of `results`.
export_outcome gather_outcome(std::vector<costume_result> &results, std::FILE *err, export_totals &totals);

// The charsets' glyphs and sheets under fonts/ (font_export.h), numbered by
// the index file the settings name; their manifest entries go into
// `result`. False when a charset was refused; `error` set when a file
// could not be written.
bool export_font_files(const lec_data &file, const std::string &dir, const export_settings &settings,
                       export_outcome &result, export_totals &totals, std::FILE *err, std::string &error);

// manifest.json, written once every file it lists is on the disk.
bool write_manifest(output_dir &out, const std::string &lec_name, int costumes_in_file, const export_outcome &outcome,
                    std::string &error);
