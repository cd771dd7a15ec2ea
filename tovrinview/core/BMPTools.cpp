#include "BMPTools.h"

#include "ByteReader.h"
#include "Errors.h"
#include "LargeBuffer.h"

#include <algorithm>
#include <limits>

namespace tv {

namespace {

void put16(std::uint8_t *p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void put32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

constexpr std::uint32_t kPixelsPerMetre = 2880;

} // namespace

std::size_t bmp32FileSize(std::int32_t width, std::int32_t height)
{
    if (width < 0 || height < 0)
        throw FormatError("BMP writer: negative picture size " + std::to_string(width) + " x " +
                          std::to_string(height));
    const auto rowBytes = checkedMul(std::size_t(width), 4);
    const auto pixelBytes = rowBytes ? checkedMul(*rowBytes, std::size_t(height)) : std::nullopt;
    const auto fileBytes = pixelBytes ? checkedAdd(*pixelBytes, kBmpHeaderSize) : std::nullopt;
    if (!fileBytes || *fileBytes > std::numeric_limits<std::uint32_t>::max())
        throw FormatError("BMP writer: picture of " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels is too large for a BMP file");
    return *fileBytes;
}

void putBmp32Header(std::uint8_t *h, std::int32_t width, std::int32_t height)
{
    const std::size_t fileBytes = bmp32FileSize(width, height);
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, std::uint32_t(fileBytes));
    put32(h + 6, 0);
    put32(h + 10, std::uint32_t(kBmpHeaderSize));
    put32(h + 14, 40);
    put32(h + 18, std::uint32_t(width));
    put32(h + 22, std::uint32_t(height)); // positive: bottom row first
    put16(h + 26, 1);
    put16(h + 28, 32);
    put32(h + 30, 0);
    put32(h + 34, 0);
    put32(h + 38, kPixelsPerMetre);
    put32(h + 42, kPixelsPerMetre);
    put32(h + 46, 0);
    put32(h + 50, 0);
}

void WriteBMP32ToStream(BmpStream &stream, std::span<const std::uint8_t> pixels, std::int32_t width,
                        std::int32_t height)
{
    const std::size_t fileBytes = bmp32FileSize(width, height);
    const std::size_t rowBytes = std::size_t(width) * 4;
    const std::size_t pixelBytes = fileBytes - kBmpHeaderSize;
    if (pixels.size() < pixelBytes)
        throw FormatError("BMP writer: pixel array holds " + std::to_string(pixels.size()) + " bytes, " +
                          std::to_string(pixelBytes) + " needed");
    const auto total = checkedAdd(stream.size(), fileBytes);
    if (!total)
        throw FormatError("BMP writer: stream too large");

    const std::size_t start = stream.size();
    reserveLarge(stream, *total);
    stream.resize(*total);
    std::uint8_t *h = stream.data() + start;
    putBmp32Header(h, width, height);

    std::uint8_t *out = h + kBmpHeaderSize;
    for (std::size_t row = std::size_t(height); row-- > 0;) {
        const auto src = pixels.subspan(row * rowBytes, rowBytes);
        out = std::copy(src.begin(), src.end(), out);
    }
}

PictureRowSink::Room BmpFileRows::start(std::int32_t width, std::int32_t height)
{
    m_picture.width = width;
    m_picture.height = height;
    m_picture.file = zeroedLarge(bmp32FileSize(width, height));
    putBmp32Header(m_picture.file.data(), width, height);
    return {m_picture.file.data() + kBmpHeaderSize, std::max<std::size_t>(std::size_t(height), 1)};
}

BmpBandWriter::BmpBandWriter(BmpWriteFn write) : m_write(std::move(write)) {}

BmpBandWriter::~BmpBandWriter() = default;

PictureRowSink::Room BmpBandWriter::start(std::int32_t width, std::int32_t height)
{
    m_fileSize = bmp32FileSize(width, height);
    m_width = width;
    m_height = height;
    m_rowBytes = std::size_t(width) * 4;
    const std::size_t rows = std::max<std::size_t>(
        1, std::min<std::size_t>(std::size_t(height), kBmpBandBytes / std::max<std::size_t>(m_rowBytes, 1)));
    m_band = std::make_unique<ScratchRoom>(rows * m_rowBytes);
    std::uint8_t head[kBmpHeaderSize];
    putBmp32Header(head, width, height);
    m_write(0, head, sizeof head);
    return {m_band->data(), rows};
}

void BmpBandWriter::take(std::size_t firstRow, std::size_t rows, const std::uint8_t *bytes)
{
    m_write(kBmpHeaderSize + firstRow * m_rowBytes, bytes, rows * m_rowBytes);
}

std::string proposedSaveName(std::string_view entryName)
{
    // "/" cannot be part of a file name on Linux (nor on Windows), so it
    // separates like the backslash.
    const auto slash = entryName.find_last_of("\\/");
    return std::string(slash == std::string_view::npos ? entryName : entryName.substr(slash + 1));
}

std::string suggestedBmpName(std::string_view entryName)
{
    std::string base = proposedSaveName(entryName);
    const auto dot = base.find('.');
    // No full stop: nothing of the name remains.
    base.resize(dot == std::string::npos ? 0 : dot);
    return base + ".bmp";
}

} // namespace tv
