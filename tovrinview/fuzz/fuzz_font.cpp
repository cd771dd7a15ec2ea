// The LAF font sheet on any bytes: a sheet within the (small) limits whose
// fourth bytes are 0 or 255, or FormatError.
#include "FontDecoder.h"
#include "FuzzLimits.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        const tv::DecodedImage img = tv::decodeLafFont({data, size}, fuzzlimits::kPictureLimits);
        const auto bytes = tv::pictureBytes(img.width, img.height, fuzzlimits::kPictureLimits);
        FUZZ_CHECK(bytes.has_value());
        FUZZ_CHECK(img.pixels.size() == *bytes);
        for (std::size_t i = 3; i < img.pixels.size(); i += 4)
            FUZZ_CHECK(img.pixels[i] == 0 || img.pixels[i] == 255);
    } catch (const tv::FormatError &) {
    }
    return 0;
}
