// pakvel-export: every picture of every costume of a LEC file as PNG files,
// a sprite sheet per costume and a manifest, through the same reader and
// decoder as the browser, without a screen. The pieces below work without a screen and are
// tested one by one; run_export is the whole command.
#pragma once

#include "lec_file.h"
#include "output_dir.h"
#include "png_encoder.h"
#include "sheet.h"
#include "task_pool.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Exit codes, as the bundle viewer's command line has them.
constexpr int export_ok = 0;
constexpr int export_failed = 1;
constexpr int export_usage = 2;

// Frame times --frame-ms accepts: GIF keeps hundredths of a second in 16 bits.
constexpr int min_frame_ms = 1;
constexpr int max_frame_ms = 655350;

struct export_settings {
    bool threads = true;   // encode on every core while decoding goes on
    bool animations = true;   // each costume's animation records as sheets, GIF files and descriptions
    bool rooms = true;   // each room's background and object pictures
    int frame_ms = 100;   // how long each animation frame shows
    bool fonts = true;   // each charset's glyphs under fonts/
    std::string index;   // the index file (numbers the charsets and scripts); empty: none
    bool texts = true;   // the scripts' texts as texts.po (text_export.h)
    bool texts_only = false;   // nothing but texts.po and charmap.txt
    std::string lec_path;   // where the index file is looked for beside it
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
    int rooms = 0;   // rooms whose background was written
    int rooms_refused = 0;
    int object_pictures = 0;
    int charsets = 0, glyphs = 0;   // written under fonts/
    int texts = -1;   // texts written to texts.po; -1: the file has no scripts, or texts were left out
    int scripts = 0, scripts_refused = 0;
    bool complete = false;   // every file, the manifest last, was written
};

// Exports a loaded file into `dir`. Messages go to `err`; the result is an
// exit code.
int export_loaded_file(const lec_data &file, const std::string &lec_name, const std::string &dir,
                       const export_settings &settings, std::FILE *err, export_totals &totals);

// The whole command line: `pakvel-export FILE.LEC DIR`. Returns the exit code.
int run_export(int argc, char **argv, std::FILE *out, std::FILE *err);
