#include "Preview.h"

#include "EntryTypes.h"
#include "TextTable.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace tv {

PreviewBox fitPreview(std::int32_t width, std::int32_t height, PreviewBox box)
{
    if (width <= 0 || height <= 0 || box.width <= 0 || box.height <= 0)
        return {};
    // Compare width * box.height with height * box.width in 64 bits to find
    // the side that limits, so no rounding of a ratio decides it.
    const std::int64_t w = width, h = height;
    std::int64_t outW, outH;
    if (w * box.height >= h * box.width) {
        outW = std::min<std::int64_t>(box.width, w * kMaxPreviewEnlargement);
        outH = (h * outW + w / 2) / w;
    } else {
        outH = std::min<std::int64_t>(box.height, h * kMaxPreviewEnlargement);
        outW = (w * outH + h / 2) / h;
    }
    return {std::int32_t(std::max<std::int64_t>(outW, 1)), std::int32_t(std::max<std::int64_t>(outH, 1))};
}

DecodedImage scalePicture(const DecodedImage &picture, PreviewBox box)
{
    const PreviewBox size = fitPreview(picture.width, picture.height, box);
    DecodedImage out;
    const auto bytes = pictureBytes(size.width, size.height);
    const auto sourceBytes = pictureBytes(picture.width, picture.height);
    if (size.width == 0 || !bytes || !sourceBytes || picture.pixels.size() < *sourceBytes)
        return out;
    out.width = size.width;
    out.height = size.height;
    out.pixels.resize(*bytes);
    const std::int64_t srcW = picture.width, srcH = picture.height;
    const std::uint8_t *src = picture.pixels.data();
    std::uint8_t *dst = out.pixels.data();
    for (std::int64_t y = 0; y < size.height; ++y) {
        // The source rows [y0, y1) this row covers; at least one.
        const std::int64_t y0 = y * srcH / size.height;
        const std::int64_t y1 = std::max(y0 + 1, (y + 1) * srcH / size.height);
        const std::int64_t stepsY = std::min<std::int64_t>(4, y1 - y0);
        for (std::int64_t x = 0; x < size.width; ++x) {
            const std::int64_t x0 = x * srcW / size.width;
            const std::int64_t x1 = std::max(x0 + 1, (x + 1) * srcW / size.width);
            const std::int64_t stepsX = std::min<std::int64_t>(4, x1 - x0);
            unsigned sum[4] = {0, 0, 0, 0};
            for (std::int64_t i = 0; i < stepsY; ++i) {
                const std::int64_t sy = y0 + (y1 - y0) * (2 * i + 1) / (2 * stepsY);
                for (std::int64_t j = 0; j < stepsX; ++j) {
                    const std::int64_t sx = x0 + (x1 - x0) * (2 * j + 1) / (2 * stepsX);
                    const std::uint8_t *p = src + std::size_t(sy * srcW + sx) * 4;
                    for (int c = 0; c < 4; ++c)
                        sum[c] += p[c];
                }
            }
            const unsigned n = unsigned(stepsX * stepsY);
            for (int c = 0; c < 4; ++c)
                *dst++ = std::uint8_t((sum[c] + n / 2) / n);
        }
    }
    return out;
}

std::string hexDump(std::span<const std::uint8_t> bytes, std::size_t limit)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::size_t count = std::min(bytes.size(), limit);
    std::string out;
    for (std::size_t line = 0; line < count; line += 16) {
        char offset[24];
        std::snprintf(offset, sizeof offset, "%08zX  ", line);
        out += offset;
        const std::size_t end = std::min(count, line + 16);
        for (std::size_t i = line; i < line + 16; ++i) {
            if (i < end) {
                out += kHex[bytes[i] >> 4];
                out += kHex[bytes[i] & 15];
                out += ' ';
            } else {
                out += "   ";
            }
            if (i == line + 7)
                out += ' ';
        }
        out += ' ';
        for (std::size_t i = line; i < end; ++i)
            out += bytes[i] >= 0x20 && bytes[i] < 0x7F ? char(bytes[i]) : '.';
        out += '\n';
    }
    return out;
}

std::u16string firstLines(std::span<const std::uint8_t> bytes, std::size_t lines)
{
    std::u16string text = textFromEntry(bytes.first(std::min(bytes.size(), kPreviewTextBytes))).text;
    std::size_t at = 0;
    for (std::size_t n = 0; n < lines && at < text.size(); ++n) {
        const std::size_t end = text.find(u'\n', at);
        at = end == std::u16string::npos ? text.size() : end + 1;
    }
    text.resize(at);
    if (!text.empty() && text.back() != u'\n')
        text += u'\n';
    return text;
}

std::vector<WavePeak> waveformPeaks(std::span<const float> mono, std::size_t columns)
{
    std::vector<WavePeak> peaks;
    const std::size_t count = std::min(columns, mono.size());
    peaks.reserve(count);
    for (std::size_t c = 0; c < count; ++c) {
        const std::size_t from = c * mono.size() / count;
        const std::size_t to = std::max(from + 1, (c + 1) * mono.size() / count);
        const auto [low, high] =
            std::minmax_element(mono.begin() + std::ptrdiff_t(from), mono.begin() + std::ptrdiff_t(to));
        peaks.push_back({*low, *high});
    }
    return peaks;
}

PreviewKind previewKindOf(std::string_view rawName)
{
    switch (entryActionOf(rawName)) {
    case EntryAction::btnViewTil:
    case EntryAction::btnShowTGA:
    case EntryAction::btnShowLAF:
    case EntryAction::btnShowBMP:
        return PreviewKind::Picture;
    case EntryAction::btnViewText:
        return PreviewKind::Text;
    case EntryAction::btnPlayAif:
        return PreviewKind::Sound;
    case EntryAction::none:
        break;
    }
    return PreviewKind::Dump;
}

namespace {

PictureKind pictureKindOf(EntryAction action)
{
    switch (action) {
    case EntryAction::btnShowTGA:
        return PictureKind::Tga;
    case EntryAction::btnShowLAF:
        return PictureKind::Font;
    case EntryAction::btnShowBMP:
        return PictureKind::Bitmap;
    default:
        return PictureKind::Tile;
    }
}

std::uint32_t littleEndian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = value << 8 | (at + i < bytes.size() ? bytes[at + i] : 0);
    return value;
}

// The first `limit` bytes of the entry (all of them for no limit).
std::vector<std::uint8_t> readEntryStart(BundleFile &file, const BundleEntry &entry, std::size_t limit)
{
    TFileHeader record = entry.record;
    if (record.Size > 0 && std::size_t(record.Size) > limit)
        record.Size = std::int32_t(limit);
    return readEntryBytes(file, record);
}

std::string sizeWords(const DecodedImage &picture)
{
    return std::to_string(picture.width) + "x" + std::to_string(picture.height);
}

EntryPreview picturePreview(BundleFile &file, const BundleEntry &entry, const PreviewRequest &request)
{
    const PictureKind kind = pictureKindOf(entryActionOf(entry.name));
    checkEntrySize(kind, entry.record);
    std::vector<std::uint8_t> bytes = readEntryStart(file, entry, std::size_t(-1));
    request.checkpoint();
    const ProgressFn progress = [&request](std::string_view) { request.checkpoint(); };
    if (needsUnpacking(kind, bytes)) {
        std::vector<std::uint8_t> unpacked = unpackPictureEntry(kind, bytes, entry.name, progress);
        bytes = std::move(unpacked);
        request.checkpoint();
    }
    // The depth the file states; the decoders give every picture as 32-bit.
    std::string description;
    switch (kind) {
    case PictureKind::Tga:
        description = "TGA %, " + std::to_string(littleEndian(bytes, 16, 1)) + "-bit";
        break;
    case PictureKind::Bitmap:
        // The bit count follows a 12-byte core header at 24, every larger one at 28.
        description =
            "BMP %, " + std::to_string(littleEndian(bytes, littleEndian(bytes, 14, 4) == 12 ? 24 : 28, 2)) + "-bit";
        break;
    case PictureKind::Tile:
        description = "Tile screen %";
        break;
    case PictureKind::Font:
        description = "Font sheet %";
        break;
    }
    DecodedImage full = decodeUnpacked(kind, bytes, progress);
    bytes = {};
    request.checkpoint();
    EntryPreview preview;
    preview.kind = PreviewKind::Picture;
    preview.description = description.replace(description.find('%'), 1, sizeWords(full));
    for (std::size_t i = 3; i < full.pixels.size() && !preview.transparent; i += 4)
        preview.transparent = full.pixels[i] != 255;
    preview.source = {full.width, full.height};
    preview.picture = scalePicture(full, request.box);
    return preview;
}

EntryPreview textPreview(BundleFile &file, const BundleEntry &entry)
{
    const std::vector<std::uint8_t> bytes = readEntryStart(file, entry, kPreviewTextBytes);
    EntryPreview preview;
    preview.kind = PreviewKind::Text;
    preview.text = firstLines(bytes);
    const auto lines = std::count(preview.text.begin(), preview.text.end(), u'\n');
    const bool whole =
        entry.record.Size <= std::int32_t(kPreviewTextBytes) && lines < std::ptrdiff_t(kPreviewTextLines);
    preview.description =
        std::string(whole ? "Text, " : "Text, first ") + std::to_string(lines) + (lines == 1 ? " line" : " lines");
    return preview;
}

std::string secondsText(std::int64_t frames, int rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", rate > 0 ? double(frames) / rate : 0.0);
    return text;
}

EntryPreview soundPreview(BundleFile &file, const BundleEntry &entry, const PreviewRequest &request)
{
    if (!entrySizeAcceptable(entry.record))
        throw FormatError(kEntrySizeMessage);
    const std::vector<std::uint8_t> bytes = readEntryStart(file, entry, std::size_t(-1));
    request.checkpoint();
    const SoundSamples sound = request.readSound(bytes);
    EntryPreview preview;
    preview.kind = PreviewKind::Sound;
    preview.description = "Sound, " + std::to_string(sound.channels) +
                          (sound.channels == 1 ? " channel, " : " channels, ") + std::to_string(sound.rate) + " Hz, " +
                          (sound.bits > 0 ? std::to_string(sound.bits) + "-bit, " : std::string()) +
                          secondsText(sound.frames, sound.rate);
    preview.wave = waveformPeaks(sound.mono);
    return preview;
}

EntryPreview dumpPreview(BundleFile &file, const BundleEntry &entry)
{
    const std::vector<std::uint8_t> bytes = readEntryStart(file, entry, kPreviewDumpBytes);
    EntryPreview preview;
    preview.kind = PreviewKind::Dump;
    const std::string dump = hexDump(bytes);
    preview.text.assign(dump.begin(), dump.end());
    const std::string total = sizeText(std::max(entry.record.Size, 0));
    preview.description = std::size_t(std::max(entry.record.Size, 0)) > kPreviewDumpBytes
                              ? "Bytes, the first " + std::to_string(kPreviewDumpBytes) + " of " + total
                              : "Bytes, all " + total;
    return preview;
}

} // namespace

EntryPreview errorPreview(std::string message)
{
    EntryPreview preview;
    preview.kind = PreviewKind::Error;
    preview.description = std::move(message);
    return preview;
}

EntryPreview makePreview(BundleFile &file, const BundleEntry &entry, const PreviewRequest &request)
{
    PreviewRequest checked = request;
    if (!checked.checkpoint)
        checked.checkpoint = [] {};
    PreviewKind kind = previewKindOf(entry.name);
    if (kind == PreviewKind::Sound && !checked.readSound)
        kind = PreviewKind::Dump;
    try {
        switch (kind) {
        case PreviewKind::Picture:
            return picturePreview(file, entry, checked);
        case PreviewKind::Text:
            return textPreview(file, entry);
        case PreviewKind::Sound:
            return soundPreview(file, entry, checked);
        case PreviewKind::Dump:
        case PreviewKind::Error:
            break;
        }
        return dumpPreview(file, entry);
    } catch (const PreviewCancelled &) {
        throw;
    } catch (const std::bad_alloc &) {
        return errorPreview("Not enough memory to show this entry.");
    } catch (const std::exception &e) {
        return errorPreview(e.what());
    }
}

} // namespace tv
