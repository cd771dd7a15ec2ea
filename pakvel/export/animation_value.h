// The played frames of one costume animation record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct anim_frame {
    // The frame's drawn pixels, placed relative to the costume's reference point (the anchor):
    // pixel (i, j) of `pixels` lies at anchor + (left + i, top + j). Mirroring is already applied.
    // A frame that draws nothing has width == height == 0 and no pixels.
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> pixels;   // colour numbers, row-major, 0 = transparent
};

struct animation {
    int record = 0;       // r
    int chore = 0;        // r / 4
    int direction = 0;    // r & 3: 0 west, 1 east, 2 south, 3 north
    bool mirrored = false;
    std::vector<anim_frame> frames;
    int loop_start = -1;  // frame index where the loop starts; -1 when the 1000-frame cap was hit
};
