// manifest.json as pakvel-export writes it, read back for the import: the
// costumes' modes, colours and palettes, and every picture's file, slot,
// size and place. Keys it does not know are passed over, so a newer
// export's manifest still reads. Pure: text in, values or the reason out.
#pragma once

#include "outcome.h"
#include "palette.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A manifest larger than this is refused before it is parsed.
constexpr std::size_t max_manifest_bytes = std::size_t(256) << 20;

struct manifest_costume_entry {
    int costume = 0;
    bool decoded = false;   // false: the export refused it (an "error" and no "mode")
    std::string mode;   // "MI2" or "DOTT"
    int colors = 0;
    std::vector<rgb8> palette;
};

struct manifest_picture_entry {
    std::string file;   // a plain file name inside the manifest's folder
    int costume = 0, table = 0, image = 0;
    int width = 0, height = 0, x = 0, y = 0;
};

// A room's picture: its background (object -1) or an object's in one state.
struct manifest_room_picture {
    std::string file;
    int object = -1, state = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

struct manifest_room_entry {
    int number = 0;
    bool decoded = false;   // false: the export refused it (an "error" only)
    int width = 0, height = 0;
    int transparent = -1;
    std::vector<manifest_room_picture> pictures;   // the background first, when it was written
};

struct import_manifest {
    int costume_count = 0;
    std::vector<manifest_costume_entry> costumes;
    std::vector<manifest_picture_entry> images;
    std::vector<manifest_room_entry> rooms;   // empty without "rooms" (an export with --no-rooms)
};

outcome<import_manifest> read_manifest(std::string_view text);
