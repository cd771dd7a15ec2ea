// The LEC reader on any bytes, then the palette and costume decoding of every
// listed costume the way the browser does it, without a screen: Allegro's
// SYSTEM_NONE, memory bitmaps at 32 bits, errors caught by the fatal-error hook.
#include "pakvel.h"
#include "fuzz_check.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
        std::abort();
    set_color_depth(32);
    set_fatal_error_hook([](const char *) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The reader takes over a malloc'd buffer, as load_lec_file hands it.
    auto *buffer = static_cast<unsigned char *>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(buffer, data, size);
    if (!parse_lec_buffer(buffer, size))
        return 0;
    FUZZ_CHECK(costume_count >= 0 && costume_count <= max_costumes);
    for (int c = 0; c < costume_count; ++c) {
        destroy_costume_bitmaps();
        const costume_entry &entry = costume_list[c];
        if (!decode_palette(entry.palette) || !decode_costume(entry.costume))
            continue;
        for (int t = 0; t < max_tables; ++t)
            for (int i = 0; i < max_images; ++i) {
                const image_record &img = images[t][i];
                if (!img.valid)
                    continue;
                FUZZ_CHECK(img.bitmap != nullptr);
                FUZZ_CHECK(img.bitmap->w == img.width && img.bitmap->h == img.height);
            }
        // The browser's navigation over what was decoded.
        const int table = first_table_with_images();
        if (table >= 0) {
            FUZZ_CHECK(table < max_tables);
            const int image = first_valid_image(table);
            FUZZ_CHECK(image < max_images);
            if (image >= 0)
                FUZZ_CHECK(images[table][image].valid);
        }
    }
    destroy_costume_bitmaps();
    free_file_buffer();
    costume_count = 0;
    return 0;
}
