// Every costume of a LEC file the way pakvel-export writes it: the pure
// decoder's colour numbers, the sheet and the PNG files; and every
// animation it defines, played and written as the export writes it.
#include "anim_export.h"
#include "animation.h"
#include "export.h"
#include "fuzz_check.h"
#include "lec_file.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::uint32_t be32(const std::vector<std::uint8_t> &png, std::size_t at)
{
    return std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 | std::uint32_t(png[at + 2]) << 8 |
           png[at + 3];
}

// A PNG file of the given size: signature, then IHDR.
void check_png(const png_source &source, const std::vector<rgb8> &palette)
{
    static png_encoder encoder;
    std::vector<std::uint8_t> png;
    std::string error;
    FUZZ_CHECK((error = encoder.encode(source, palette, png).error).empty());
    FUZZ_CHECK(png.size() > 33);
    FUZZ_CHECK(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8) == 0);
    FUZZ_CHECK(std::memcmp(png.data() + 12, "IHDR", 4) == 0);
    FUZZ_CHECK(be32(png, 16) == std::uint32_t(source.width) && be32(png, 20) == std::uint32_t(source.height));
}

// The export's view of the decoded costume.
void export_costume(const costume_data &costume)
{
    const int color_count = costume.color_count;
    FUZZ_CHECK(color_count == 16 || color_count == 32);
    const std::vector<rgb8> palette = costume_colors(costume, room_palette{});
    FUZZ_CHECK(palette.size() == std::size_t(color_count));
    const sheet_plan plan = plan_sheet(costume);
    std::map<int, bool> encoded;
    for (const sheet_cell &cell : plan.cells) {
        const costume_picture &img = *cell.record;
        FUZZ_CHECK(img.valid && img.pixels.size() == img.pixel_count());
        FUZZ_CHECK(std::uint64_t(cell.sheet_x) + std::uint64_t(img.width) <= plan.width);
        FUZZ_CHECK(std::uint64_t(cell.sheet_y) + std::uint64_t(img.height) <= plan.height);
        // Colour numbers name the costume's colours and nothing else.
        for (std::uint8_t number : img.pixels)
            FUZZ_CHECK(number < color_count);
        if (!encoded.emplace(cell.picture, true).second)
            continue;
        png_source source;
        source.width = img.width;
        source.height = img.height;
        source.pixels = img.pixels.data();
        check_png(source, palette);
    }
    // Sheets up to a few million pixels: larger ones only cost the fuzzer time.
    if (plan.cells.empty() || !plan.fits() || plan.width * plan.height > (std::uint64_t(1) << 22))
        return;
    const std::vector<std::uint8_t> sheet = compose_sheet(plan);
    FUZZ_CHECK(sheet.size() == plan.width * plan.height);
    for (const sheet_cell &cell : plan.cells)
        for (int y = 0; y < cell.record->height; ++y)
            FUZZ_CHECK(std::memcmp(sheet.data() + (std::size_t(cell.sheet_y) + std::size_t(y)) * plan.width +
                                       std::size_t(cell.sheet_x),
                                   cell.record->pixels.data() + std::size_t(y) * cell.record->width,
                                   std::size_t(cell.record->width)) == 0);
    png_source source;
    source.width = int(plan.width);
    source.height = int(plan.height);
    source.pixels = sheet.data();
    check_png(source, palette);
}

// Every record the costume defines: frames that hold what they say, or a
// message.
void play_every_record(const costume_data &costume)
{
    for (int record : defined_records(costume)) {
        const animation_result played = play_record(costume, record);
        if (!played.ok()) {
            FUZZ_CHECK(played.value.frames.empty());
            continue;
        }
        const animation &anim = played.value;
        FUZZ_CHECK(!anim.frames.empty() && anim.frames.size() <= std::size_t(max_animation_frames));
        FUZZ_CHECK(anim.loop_start < int(anim.frames.size()));
        FUZZ_CHECK(anim.loop_start >= 0 || anim.frames.size() == std::size_t(max_animation_frames));
        for (const anim_frame &frame : anim.frames) {
            FUZZ_CHECK(frame.width >= 0 && frame.height >= 0);
            FUZZ_CHECK(frame.pixels.size() == std::size_t(frame.width) * std::size_t(frame.height));
            for (std::uint8_t number : frame.pixels)
                FUZZ_CHECK(number < costume.color_count);
        }

        // Its sheet, GIF and description, or the reason they cannot be made.
        static png_encoder encoder;
        const std::vector<rgb8> palette(std::size_t(costume.color_count));
        animation_files files;
        std::string error;
        if (!(error = encode_animation(anim, 0, palette, 100, encoder, files).error).empty()) {
            FUZZ_CHECK(!error.empty());
            continue;
        }
        FUZZ_CHECK(files.sheet.size() > 8 && std::memcmp(files.sheet.data(), "\x89PNG", 4) == 0);
        FUZZ_CHECK(files.gif.size() > 6 && std::memcmp(files.gif.data(), "GIF89a", 6) == 0);
        FUZZ_CHECK(files.info.frames == int(anim.frames.size()));
        FUZZ_CHECK(files.info.frame_width > 0 && files.info.frame_height > 0);
        FUZZ_CHECK(files.json.find("\"frameTags\"") != std::string::npos);
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    auto *buffer = static_cast<unsigned char *>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(buffer, data, size);
    const outcome<lec_data> read = parse_lec(lec_buffer(buffer), size);
    if (!read.ok())
        return 0;
    const lec_data &file = read.value;
    for (const costume_entry &entry : file.index.costumes) {
        const costume_data_result decoded = decode_costume_data(file.data.get(), file.size, entry.costume);
        if (decoded.ok()) {
            export_costume(decoded.value);
            play_every_record(decoded.value);
        }
    }
    return 0;
}
