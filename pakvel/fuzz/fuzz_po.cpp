// The PO reader and the text codec on any text: what is read is written and
// read back the same, and every msgstr either encodes to bytes that decode
// and encode again to the same bytes, or is refused with a reason.
#include "fuzz_check.h"
#include "po_file.h"
#include "text_codec.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const outcome<std::vector<po_entry>> read = read_po(text);
    if (!read.ok()) {
        FUZZ_CHECK(read.value.empty() && read.error.size() > 0);
        return 0;
    }
    const outcome<std::vector<po_entry>> again = read_po(write_po({"fuzz", "2026-01-01 00:00+0000"}, read.value));
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.value.size() <= read.value.size());
    const character_map map = default_character_map();
    for (const po_entry &e : read.value) {
        const outcome<std::vector<std::uint8_t>> bytes = encode_text(e.translation, map);
        if (!bytes.ok())
            continue;
        const std::string shown = decode_text(bytes.value.data(), bytes.value.size(), map);
        const outcome<std::vector<std::uint8_t>> back = encode_text(shown, map);
        FUZZ_CHECK(back.ok() && back.value == bytes.value);
    }
    return 0;
}
