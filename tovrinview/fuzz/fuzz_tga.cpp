// TGA entries on any bytes, the way the viewer decodes them: plain bytes
// straight to the decoder, gzip-packed ones (1F 8B) unpacked in memory
// first. A picture within the (small) limits, or an error. Plain bytes are
// also read a piece at a time, as a stored entry is read from its bundle:
// the same BMP file as from memory, or the same refusal.
#include "FuzzLimits.h"
#include "GzipUnpack.h"
#include "PictureEntry.h"
#include "TgaDecoder.h"
#include "fuzz_check.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

void readInPieces(std::span<const std::uint8_t> tga)
{
    std::string inMemory, inPieces;
    std::vector<std::uint8_t> whole, written;
    try {
        whole = tv::decodeTgaToBmp(tga, {}, fuzzlimits::kPictureLimits).file;
    } catch (const tv::Error &e) {
        inMemory = e.what();
    }
    try {
        tv::writeTgaAsBmp(
            tga.size(),
            [&](std::uint64_t offset, std::uint8_t *into, std::size_t n) {
                FUZZ_CHECK(offset <= tga.size() && n <= tga.size() - offset);
                std::copy_n(tga.begin() + std::ptrdiff_t(offset), n, into);
            },
            [&](std::uint64_t offset, const std::uint8_t *bytes, std::size_t n) {
                if (written.size() < offset + n)
                    written.resize(offset + n);
                std::copy_n(bytes, n, written.begin() + std::ptrdiff_t(offset));
            },
            {}, fuzzlimits::kPictureLimits, 600);
    } catch (const tv::Error &e) {
        inPieces = e.what();
    }
    FUZZ_CHECK(inPieces == inMemory);
    FUZZ_CHECK(!inMemory.empty() || written == whole);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        const tv::DecodedImage img =
            tv::decodePictureEntry(tv::PictureKind::Tga, {data, size}, "fuzz.tga", {}, fuzzlimits::kPictureLimits);
        const auto bytes = tv::pictureBytes(img.width, img.height, fuzzlimits::kPictureLimits);
        FUZZ_CHECK(bytes.has_value());
        FUZZ_CHECK(img.pixels.size() == *bytes);
    } catch (const tv::Error &) {
    }
    if (!tv::needsUnpacking(tv::PictureKind::Tga, {data, size}))
        readInPieces({data, size});
    return 0;
}
