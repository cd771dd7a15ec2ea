#include "TgaDecoder.h"

#include "ByteReader.h"
#include "Errors.h"
#include "LargeBuffer.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tv {

namespace {

constexpr std::uint8_t kUncompressedTrueColour = 2;
constexpr std::uint8_t kRunLengthTrueColour = 10;
// The one descriptor bit this decoder reads; the game's files set it for
// pictures stored bottom row first (it is not the standard's origin bit 32).
constexpr std::uint8_t kReverseRowsBit = 8;
constexpr std::size_t kMaxPacketPixels = 128;

[[noreturn]] void invalid(const std::string &why) { throw FormatError("Not a valid TGA image: " + why); }

[[noreturn]] void endsEarly(std::size_t done, std::size_t count)
{
    invalid("the image data ends after " + std::to_string(done) + " of its " + std::to_string(count) + " pixels");
}

std::size_t pixelSizeOf(std::uint8_t depth) { return depth == 24 ? 3 : depth == 32 ? 4 : 0; }

// Stored blue, green, red at 24 bits, with 255 as the fourth byte.
void expand24(const std::uint8_t *in, std::uint8_t *out, std::size_t pixels)
{
    for (std::size_t i = 0; i < pixels; ++i, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
    }
}

void decodeRunLength(std::span<const std::uint8_t> data, std::size_t p, std::uint8_t *out, std::size_t count)
{
    const std::uint8_t *in = data.data();
    const std::uint8_t *const end = in + data.size();
    std::size_t k = 0;
    while (k < count) {
        if (in == end)
            endsEarly(k, count);
        const std::uint8_t h = *in++;
        const std::size_t n = std::size_t(h & 0x7F) + 1;
        const bool run = (h & 0x80) != 0;
        if (n > count - k)
            invalid(std::string(run ? "a run" : "a raw") + " packet of " + std::to_string(n) + " pixels at pixel " +
                    std::to_string(k) + " reaches past the last of its " + std::to_string(count) + " pixels");
        std::uint8_t *o = out + k * 4;
        if (run) {
            if (std::size_t(end - in) < p)
                endsEarly(k, count);
            const std::uint8_t value[4] = {in[0], in[1], in[2], p == 4 ? in[3] : std::uint8_t(255)};
            in += p;
            for (std::size_t i = 0; i < n; ++i, o += 4)
                std::memcpy(o, value, 4);
        } else {
            const std::size_t bytes = n * p;
            if (std::size_t(end - in) < bytes) {
                // The pixels that are there still count for the message.
                endsEarly(k + std::size_t(end - in) / p, count);
            }
            if (p == 4)
                std::memcpy(o, in, bytes);
            else
                expand24(in, o, n);
            in += bytes;
        }
        k += n;
    }
}

} // namespace

DecodedImage decodeTga(std::span<const std::uint8_t> tga, const ProgressFn &progress, const PictureLimits &limits)
{
    if (tga.size() < kTgaHeaderSize)
        invalid("the file holds " + std::to_string(tga.size()) + " bytes, fewer than its " +
                std::to_string(kTgaHeaderSize) + "-byte header");

    ByteReader header(tga.first(kTgaHeaderSize), "TGA header");
    header.skip(2); // ID length and colour map type: not used
    const std::uint8_t type = header.u8();
    header.skip(9); // colour map fields, x and y origin
    const std::uint16_t width = header.u16le();
    const std::uint16_t height = header.u16le();
    const std::uint8_t depth = header.u8();
    const std::uint8_t descriptor = header.u8();

    const auto pixelBytes = pictureBytes(width, height, limits);
    if (!pixelBytes)
        invalid("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is larger than the viewer accepts (" + limitsText(limits) + ")");
    const std::size_t count = std::size_t(width) * height;

    // Whatever an ID or a colour map may take, the pixels start here.
    const std::span<const std::uint8_t> data = tga.subspan(kTgaHeaderSize);
    const std::size_t p = pixelSizeOf(depth);

    // Refuse data that cannot fill the picture before the picture is made.
    if (type == kUncompressedTrueColour && p != 0) {
        if (data.size() / p < count)
            endsEarly(data.size() / p, count);
    } else if (type == kRunLengthTrueColour) {
        if (p == 0)
            invalid("run-length data at " + std::to_string(depth) +
                    " bits per pixel cannot be decoded (only 24 and 32)");
        // Each packet gives at most 128 pixels for its header and one pixel value.
        const std::size_t packets = (count + kMaxPacketPixels - 1) / kMaxPacketPixels;
        if (data.size() / (1 + p) < packets)
            endsEarly(0, count);
    }

    DecodedImage image;
    image.width = width;
    image.height = height;
    image.pixels = zeroedLarge(*pixelBytes);
    std::uint8_t *out = image.pixels.data();

    if (count == 0) {
        // Nothing to read or to draw.
    } else if (type == kUncompressedTrueColour && p == 4) {
        std::memcpy(out, data.data(), *pixelBytes);
    } else if (type == kUncompressedTrueColour && p == 3) {
        expand24(data.data(), out, count);
    } else if (type == kRunLengthTrueColour) {
        decodeRunLength(data, p, out, count);
    }
    // Any other type or depth: the picture stays black.

    if (descriptor & kReverseRowsBit) {
        if (progress)
            progress("Flipping image...");
        const std::size_t rowBytes = std::size_t(width) * 4;
        for (std::size_t top = 0, bottom = height; top + 1 < bottom; ++top, --bottom)
            std::swap_ranges(out + top * rowBytes, out + (top + 1) * rowBytes, out + (bottom - 1) * rowBytes);
    }
    return image;
}

} // namespace tv
