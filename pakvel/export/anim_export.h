// One animation record of a costume as the export writes it: the frames
// side by side on an indexed PNG sheet, the same frames as an animated GIF,
// and the sheet's description in Aseprite's JSON layout.
#pragma once

#include "animation.h"
#include "manifest.h"
#include "output_dir.h"
#include "png_encoder.h"
#include "sheet.h"

#include <cstdint>
#include <string>
#include <vector>

// Every frame of an animation has one size: the union of all frames' drawn
// pixels. The anchor (the costume's reference point) lies at the same place
// in each, counted from the frame's top-left corner; it may lie outside.
// An animation that draws nothing has frames of one transparent pixel at
// the anchor.
struct animation_box {
    std::int64_t frame_width = 1, frame_height = 1;
    std::int64_t anchor_x = 0, anchor_y = 0;
};

// The error says which frame's pixels do not match its size.
outcome<animation_box> measure_animation(const animation &anim);

// The frames side by side, frame f from x = f * frame_width: colour
// numbers, 0 where a frame draws nothing. The box must be the animation's
// and the strip within the sheet limit.
std::vector<std::uint8_t> compose_strip(const animation &anim, const animation_box &box);

struct animation_files {
    manifest_animation info;
    std::vector<std::uint8_t> sheet;   // PNG
    std::vector<std::uint8_t> gif;
    std::string json;   // Aseprite layout
};

// Everything the export writes for record `anim.record` of costume
// `costume`. The error says why the frames cannot be written (too large,
// or an encoder failed); `files` is then of no use.
outcome<done> encode_animation(const animation &anim, int costume, const std::vector<rgb8> &palette, int frame_ms,
                               png_encoder &png, animation_files &files);

// What became of a costume's animation records.
struct costume_animations {
    std::vector<manifest_animation> written;   // rising record numbers
    std::vector<manifest_animation_error> errors;   // each message names its record
    std::uint64_t bytes = 0;   // of the files handed to the writer
    bool skipped = false;   // a file had failed before: the rest was not written
};

// Plays every record the costume defines and hands each one's files to
// `writer`; a record whose data is damaged, or whose frames cannot be
// written, is left out with its reason. The costume number names the files.
void export_animations(const costume_data &costume, int number, const std::vector<rgb8> &palette, int frame_ms,
                       png_encoder &png, file_writer &writer, costume_animations &out);
