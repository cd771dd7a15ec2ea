#include "anim_export.h"

#include "aseprite_json.h"
#include "gif_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>

outcome<animation_box> measure_animation(const animation &anim)
{
    animation_box box;
    for (std::size_t f = 0; f < anim.frames.size(); ++f) {
        const anim_frame &frame = anim.frames[f];
        if (frame.width < 0 || frame.height < 0 ||
            frame.pixels.size() != std::uint64_t(frame.width) * std::uint64_t(frame.height)) {
            return failure{"frame " + std::to_string(f) + " holds " + std::to_string(frame.pixels.size()) +
                           " pixels for " + std::to_string(frame.width) + " x " + std::to_string(frame.height)};
        }
    }
    const anim_bounds bounds = animation_bounds(anim);
    if (bounds.width > 0 && bounds.height > 0) {
        box.frame_width = bounds.width;
        box.frame_height = bounds.height;
        box.anchor_x = -std::int64_t(bounds.left);
        box.anchor_y = -std::int64_t(bounds.top);
    }
    return {box, {}};
}

std::vector<std::uint8_t> compose_strip(const animation &anim, const animation_box &box)
{
    const std::size_t frame_width = std::size_t(box.frame_width);
    const std::size_t stride = frame_width * anim.frames.size();
    std::vector<std::uint8_t> strip(stride * std::size_t(box.frame_height), 0);
    for (std::size_t f = 0; f < anim.frames.size(); ++f) {
        const anim_frame &frame = anim.frames[f];
        const std::size_t x = f * frame_width + std::size_t(box.anchor_x + frame.left);
        const std::size_t y = std::size_t(box.anchor_y + frame.top);
        for (int j = 0; j < frame.height; ++j)
            std::memcpy(strip.data() + (y + std::size_t(j)) * stride + x,
                        frame.pixels.data() + std::size_t(j) * std::size_t(frame.width), std::size_t(frame.width));
    }
    return strip;
}

outcome<done> encode_animation(const animation &anim, int costume, const std::vector<rgb8> &palette, int frame_ms,
                               png_encoder &png, animation_files &files)
{
    const outcome<animation_box> measured = measure_animation(anim);
    if (!measured.ok())
        return failure{measured.error};
    const animation_box &box = measured.value;
    if (anim.frames.empty()) {
        return failure{"the record has no frames"};
    }
    const std::uint64_t count = anim.frames.size();
    const std::uint64_t sheet_width = count * std::uint64_t(box.frame_width);
    if (sheet_width * std::uint64_t(box.frame_height) > max_sheet_pixels) {
        return failure{"the animation's sheet would take " + std::to_string(sheet_width) + " x " +
                       std::to_string(box.frame_height) + " pixels, at most " + std::to_string(max_sheet_pixels) +
                       " are allowed"};
    }
    if (box.frame_width > 65535 || box.frame_height > 65535) {
        return failure{"frames of " + std::to_string(box.frame_width) + " x " + std::to_string(box.frame_height) +
                       " pixels do not fit a GIF (at most 65535 a side)"};
    }

    const std::vector<std::uint8_t> strip = compose_strip(anim, box);
    png_source source;
    source.width = int(sheet_width);
    source.height = int(box.frame_height);
    source.pixels = strip.data();
    if (outcome<done> encoded = png.encode(source, palette, files.sheet); !encoded.ok())
        return encoded;

    gif_frames frames;
    frames.width = int(box.frame_width);
    frames.height = int(box.frame_height);
    frames.count = int(count);
    frames.pixels = strip.data();
    frames.row_stride = std::size_t(sheet_width);
    frames.frame_step = std::size_t(box.frame_width);
    frames.delay_cs = gif_delay_cs(frame_ms);
    if (outcome<done> encoded = encode_gif(frames, palette, files.gif); !encoded.ok())
        return encoded;

    manifest_animation &info = files.info;
    info.record = anim.record;
    info.chore = anim.chore;
    info.direction = anim.direction;
    info.mirrored = anim.mirrored;
    info.frames = int(count);
    info.loop_start = anim.loop_start;
    info.frame_width = int(box.frame_width);
    info.frame_height = int(box.frame_height);
    info.anchor_x = int(box.anchor_x);
    info.anchor_y = int(box.anchor_y);
    info.frame_ms = frame_ms;

    aseprite_sheet sheet;
    sheet.image = animation_file_name(costume, anim.record, "png");
    sheet.title = "c" + std::to_string(costume) + "_a" + std::to_string(anim.record);
    sheet.frame_width = info.frame_width;
    sheet.frame_height = info.frame_height;
    sheet.frame_count = info.frames;
    sheet.duration_ms = frame_ms;
    sheet.loop_from = anim.loop_start;
    files.json = aseprite_json(sheet);
    return {};
}

void export_animations(const costume_data &costume, int number, const std::vector<rgb8> &palette, int frame_ms,
                       png_encoder &png, file_writer &writer, costume_animations &out)
{
    // The records before the cut are still played.
    if (!costume.animation_error.empty())
        out.errors.push_back(manifest_animation_error{-1, costume.animation_error});
    for (const int record : defined_records(costume)) {
        if (writer.failed()) {
            out.skipped = true;
            return;
        }
        animation_files files;
        {
            const animation_result played = play_record(costume, record);
            if (!played.ok()) {
                out.errors.push_back(manifest_animation_error{record, played.error});
                continue;
            }
            if (const outcome<done> encoded = encode_animation(played.value, number, palette, frame_ms, png, files);
                !encoded.ok()) {
                out.errors.push_back(
                    manifest_animation_error{record, "record " + std::to_string(record) + ": " + encoded.error});
                continue;
            }
        }
        out.bytes += files.sheet.size() + files.gif.size() + files.json.size();
        using shared_bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
        const shared_bytes sheet = std::make_shared<const std::vector<std::uint8_t>>(std::move(files.sheet));
        const shared_bytes gif = std::make_shared<const std::vector<std::uint8_t>>(std::move(files.gif));
        const shared_bytes json =
            std::make_shared<const std::vector<std::uint8_t>>(files.json.begin(), files.json.end());
        if (!writer.put(animation_file_name(number, record, "png"), sheet) ||
            !writer.put(animation_file_name(number, record, "gif"), gif) ||
            !writer.put(animation_file_name(number, record, "json"), json)) {
            out.skipped = true;
            return;
        }
        out.written.push_back(files.info);
    }
}
