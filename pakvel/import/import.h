// pakvel-import: edited costume pictures (the PNG files and manifest that
// pakvel-export wrote) put back into the LEC file and, when pictures move,
// its index file. The pieces below work without a screen and are tested
// one by one; run_import is the whole command.
#pragma once

#include "lec_file.h"
#include "manifest_reader.h"
#include "picture_import.h"
#include "png_reader.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr char import_program_name[] = "pakvel-import";

// Exit codes, as the export has them.
constexpr int import_ok = 0;
constexpr int import_failed = 1;
constexpr int import_usage = 2;

// Colour slots of an edited picture. `png` as read; `palette` the costume's
// colours; `before` the picture's slots today (same size), or empty: where
// a colour stands for several slots, the one the pixel had is kept. A
// refusal names `file`, the pixel, its colour and the nearest slots.
outcome<std::vector<std::uint8_t>> png_slots(const png_picture &png, const std::vector<rgb8> &palette,
                                             const std::vector<std::uint8_t> &before, const std::string &file);

// One changed picture as the report names it.
struct changed_picture {
    std::string file;   // the first slot's file showing it
    int costume = 0, table = 0, image = 0;
    std::vector<std::string> shared_with;   // other slots' files showing the same stored picture
    placed_picture placed;
};

// What the manifest and the PNG files beside it change in the LEC file:
// the changes, and the report's names for them, or the refusal (the whole
// message for standard error; nothing is written then, exit code 1).
struct collected_changes {
    std::vector<picture_change> changes;
    std::vector<changed_picture> report;   // one per change, in the same order
    // Each costume as decoded while its pictures were compared, for the
    // costumes with a change (else null), by costume number; its changed
    // pictures keep no pixels.
    std::vector<std::shared_ptr<const costume_data>> decoded;
};
outcome<collected_changes> collect_changes(const lec_data &file, const import_manifest &manifest,
                                           const std::string &dir, const std::string &lec_name,
                                           const std::function<void(std::size_t)> &progress = {});

// The whole command line. Returns the exit code.
int run_import(int argc, char **argv, std::FILE *out, std::FILE *err);
