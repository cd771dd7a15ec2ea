#include "PngWriter.h"

#include "ByteReader.h"
#include "Errors.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace tv {

namespace {

struct FreeBuffer {
    void operator()(char *p) const { std::free(p); }
};

} // namespace

void WritePNGToStream(std::vector<std::uint8_t> &stream, std::span<const std::uint8_t> pixels, std::int32_t width,
                      std::int32_t height)
{
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width < 1 || height < 1)
        throw FormatError("PNG writer: a picture of " + size + " pixels cannot be written as PNG");
    const auto count = checkedMul(std::size_t(width), std::size_t(height));
    const auto bytes = count ? checkedMul(*count, 4) : std::nullopt;
    if (!bytes)
        throw FormatError("PNG writer: picture of " + size + " pixels is too large");
    if (pixels.size() < *bytes)
        throw FormatError("PNG writer: pixel array holds " + std::to_string(pixels.size()) + " bytes, " +
                          std::to_string(*bytes) + " needed");

    bool opaque = true;
    for (std::size_t i = 3; i < *bytes; i += 4) {
        if (pixels[i] != 255) {
            opaque = false;
            break;
        }
    }
    // An opaque picture drops its fourth bytes: a smaller file that every
    // reader shows the same.
    std::vector<std::uint8_t> rgb;
    if (opaque) {
        rgb.resize(*count * 3);
        for (std::size_t p = 0; p < *count; ++p) {
            rgb[3 * p] = pixels[4 * p];
            rgb[3 * p + 1] = pixels[4 * p + 1];
            rgb[3 * p + 2] = pixels[4 * p + 2];
        }
    }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = opaque ? PNG_FORMAT_BGR : PNG_FORMAT_BGRA;
    const std::uint8_t *source = opaque ? rgb.data() : pixels.data();
    const png_int_32 stride = png_int_32(width) * (opaque ? 3 : 4);

    // The encoder writes to a growing memory file, so the picture is
    // encoded once and no worst-case buffer is reserved up front.
    char *buffer = nullptr;
    std::size_t length = 0;
    std::FILE *memory = ::open_memstream(&buffer, &length);
    if (!memory)
        throw FormatError("PNG writer: out of memory");
    const int ok = png_image_write_to_stdio(&image, memory, 0, source, stride, nullptr);
    const bool closed = std::fclose(memory) == 0;
    std::unique_ptr<char, FreeBuffer> owned(buffer);
    if (!ok || !closed) {
        const std::string why = image.message[0] ? image.message : "out of memory";
        png_image_free(&image);
        throw FormatError("PNG writer: " + why);
    }
    stream.insert(stream.end(), reinterpret_cast<const std::uint8_t *>(buffer),
                  reinterpret_cast<const std::uint8_t *>(buffer) + length);
}

} // namespace tv
