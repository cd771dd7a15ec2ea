// The JSON file the Aseprite editor writes beside a sprite sheet (its
// "Array" layout: "frames" as a list), which the sprite sheet importers of
// game engines and frameworks read.
#pragma once

#include <string>

struct aseprite_sheet {
    std::string image;   // the sheet's file name
    std::string title;   // frames are named "<title> <frame number>"
    int frame_width = 0, frame_height = 0;
    int frame_count = 0;   // side by side in one row, from x = 0
    int duration_ms = 0;   // of every frame
    int loop_from = -1;   // the tag "loop" runs from here to the last frame; none when below 0
};

// The whole file, ending in a newline.
std::string aseprite_json(const aseprite_sheet &sheet);
