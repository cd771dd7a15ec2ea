// The BMP decoder on any bytes: a picture within the (small) limits, or FormatError.
#include "BitmapDecoder.h"
#include "FuzzLimits.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        const tv::DecodedImage img = tv::decodeBmp({data, size}, fuzzlimits::kPictureLimits);
        const auto bytes = tv::pictureBytes(img.width, img.height, fuzzlimits::kPictureLimits);
        FUZZ_CHECK(bytes.has_value());
        FUZZ_CHECK(img.pixels.size() == *bytes);
    } catch (const tv::FormatError &) {
    }
    return 0;
}
