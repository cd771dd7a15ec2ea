// The room decoder on any bytes, read as one decoded ROOM block: an error,
// or pictures whose sizes, masks and codecs keep what the decoder promises.
#include "fuzz_check.h"
#include "room_image.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const outcome<room_images> got = decode_room_images(data, size, 0, 1);
    if (!got.ok()) {
        FUZZ_CHECK(got.value.background.pixels.empty() && got.value.objects.empty());
        return 0;
    }
    const room_images &room = got.value;
    if (!room.has_pictures)
        return 0;
    FUZZ_CHECK(room.width > 0 && room.height > 0 && room.width % 8 == 0);
    const std::uint64_t room_pixels = std::uint64_t(room.width) * std::uint64_t(room.height);
    FUZZ_CHECK(room.background.pixels.size() == room_pixels);
    FUZZ_CHECK(room.background.drawn.empty());
    std::uint64_t total = room_pixels;
    for (const room_object &o : room.objects) {
        const room_picture &p = o.picture;
        const std::uint64_t pixels = std::uint64_t(p.width) * std::uint64_t(p.height);
        FUZZ_CHECK(p.width > 0 && p.width % 8 == 0 && pixels <= room_pixels);
        FUZZ_CHECK(p.pixels.size() == pixels);
        FUZZ_CHECK(p.drawn.empty() || p.drawn.size() == pixels);
        for (std::size_t i = 0; i < p.drawn.size(); ++i)
            FUZZ_CHECK(p.drawn[i] == 1 || (p.drawn[i] == 0 && p.pixels[i] == room.transparent));
        total += 2 * pixels;
    }
    FUZZ_CHECK(total <= max_room_pixels);
    FUZZ_CHECK(!room.codecs.empty());
    for (const int codec : room.codecs)
        FUZZ_CHECK(codec == 1 || (codec % 10 >= 4 && codec % 10 <= 8));
    return 0;
}
