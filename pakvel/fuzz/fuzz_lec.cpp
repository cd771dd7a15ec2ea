// The LEC reader on any bytes, then the palette and costume decoding of every
// listed costume, the browser's navigation over what was decoded, and every
// animation the costume defines, played. The core alone: no screen, no export.
#include "animation.h"
#include "browse_state.h"
#include "costume_data.h"
#include "fuzz_check.h"
#include "lec_file.h"
#include "palette.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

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
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The reader takes over a malloc'd buffer, as read_lec_file hands it.
    auto *buffer = static_cast<unsigned char *>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(buffer, data, size);
    const outcome<lec_data> read = parse_lec(lec_buffer(buffer), size);
    if (!read.ok())
        return 0;
    const lec_data &file = read.value;
    FUZZ_CHECK(file.index.costumes.size() <= std::size_t(max_costumes));
    for (const costume_entry &entry : file.index.costumes) {
        if (entry.palette != no_block)
            static_cast<void>(decode_palette_block(file.data.get(), file.size, entry.palette));
        const costume_data_result decoded = decode_costume_data(file.data.get(), file.size, entry.costume);
        if (!decoded.ok())
            continue;
        const costume_data &costume = decoded.value;
        for (const costume_picture &picture : costume.pictures)
            if (picture.valid)
                FUZZ_CHECK(picture.pixels.size() == picture.pixel_count() && picture.pixel_count() > 0);
        // The browser's navigation over what was decoded.
        const int table = first_table_with_images(costume);
        if (table >= 0) {
            FUZZ_CHECK(table < max_tables);
            const int image = first_valid_image(costume, table);
            FUZZ_CHECK(image < max_images);
            if (image >= 0)
                FUZZ_CHECK(costume.image(table, image) && costume.image(table, image)->valid);
        }
        play_every_record(costume);
    }
    return 0;
}
