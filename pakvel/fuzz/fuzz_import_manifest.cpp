// The import's manifest reader on any text: a manifest whose every promise
// holds (numbers in their ranges, plain file names, palettes of the
// costume's colour count), or a message.
#include "manifest_reader.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const outcome<import_manifest> read = read_manifest(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!read.ok()) {
        FUZZ_CHECK(read.value.costumes.empty() && read.value.images.empty());
        return 0;
    }
    const import_manifest &m = read.value;
    FUZZ_CHECK(m.costume_count >= 0);
    for (const manifest_costume_entry &c : m.costumes) {
        FUZZ_CHECK(c.costume >= 0);
        if (!c.decoded)
            continue;
        FUZZ_CHECK(c.mode == "MI2" || c.mode == "DOTT");
        FUZZ_CHECK(c.colors == 16 || c.colors == 32);
        FUZZ_CHECK(c.palette.size() == std::size_t(c.colors));
    }
    for (const manifest_picture_entry &i : m.images) {
        FUZZ_CHECK(!i.file.empty() && i.file.find('/') == std::string::npos && i.file != "." && i.file != "..");
        FUZZ_CHECK(i.costume >= 0 && i.table >= 0 && i.table < 16 && i.image >= 0 && i.image < 256);
        FUZZ_CHECK(i.width >= 1 && i.width <= 65535 && i.height >= 1 && i.height <= 65535);
        FUZZ_CHECK(i.x >= -32768 && i.x <= 32767 && i.y >= -32768 && i.y <= 32767);
    }
    return 0;
}
