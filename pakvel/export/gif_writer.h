// Animated GIF files of colour numbers, laid out by giflib around LZW codes
// made here: every frame covers the whole picture, colour 0 is transparent
// and the frames loop forever.
#pragma once

#include "palette.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct gif_frames {
    int width = 0, height = 0;   // of every frame, 1 to 65535 each
    int count = 0;   // at least 1
    // Row y of frame f: `width` colour numbers at
    // pixels + y * row_stride + f * frame_step (a strip of frames side by
    // side has row_stride = count * width and frame_step = width).
    const std::uint8_t *pixels = nullptr;
    std::size_t row_stride = 0, frame_step = 0;
    int delay_cs = 10;   // hundredths of a second per frame, 0 to 65535
};

// `palette` holds 1 to 256 colours; every colour number must be below its
// size. The error says why the animation cannot be written.
outcome<done> encode_gif(const gif_frames &frames, const std::vector<rgb8> &palette, std::vector<std::uint8_t> &out);

// A frame time in milliseconds as GIF's hundredths of a second: the nearest,
// and at least one, since players show a delay of 0 at their own pace.
int gif_delay_cs(int frame_ms);
