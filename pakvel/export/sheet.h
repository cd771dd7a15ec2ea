// A costume's sprite sheet: its valid pictures, one row per table, and the
// colours its PNG files are written in.
#pragma once

#include "costume_data.h"
#include "palette.h"

#include <cstdint>
#include <vector>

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
// The same into `sheet`, whose memory is used again when it is large enough.
void compose_sheet_into(const sheet_plan &plan, std::vector<std::uint8_t> &sheet);

// The costume's colours in colour-number order in a room's palette: the PNG palette.
std::vector<rgb8> costume_colors(const costume_data &costume, const room_palette &palette);
