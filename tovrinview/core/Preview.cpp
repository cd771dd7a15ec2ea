#include "Preview.h"

#include "EntryTypes.h"
#include "LargeBuffer.h"
#include "TgaDecoder.h"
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

PreviewScaler::PreviewScaler(std::int32_t width, std::int32_t height, PreviewBox box)
    : m_source{width, height}, m_size(fitPreview(width, height, box))
{
    // Nothing is shown of a picture beyond what any decoder accepts.
    if (m_size.width == 0 || !pictureBytes(width, height) || !pictureBytes(m_size.width, m_size.height))
        return;
    const std::int64_t srcW = width, srcH = height;
    // Each shown pixel's area [first, end) of the picture's columns or rows,
    // at least one wide, and up to 4 evenly spread samples in it.
    const auto samples = [](std::int64_t i, std::int64_t shown, std::int64_t source, auto take) {
        const std::int64_t first = i * source / shown;
        const std::int64_t end = std::max(first + 1, (i + 1) * source / shown);
        const std::int64_t steps = std::min<std::int64_t>(4, end - first);
        for (std::int64_t k = 0; k < steps; ++k)
            take(first + (end - first) * (2 * k + 1) / (2 * steps), steps);
    };
    m_columns.reserve(std::size_t(m_size.width) * 4);
    m_columnSteps.resize(std::size_t(m_size.width));
    for (std::int64_t x = 0; x < m_size.width; ++x)
        samples(x, m_size.width, srcW, [&](std::int64_t sx, std::int64_t steps) {
            m_columns.push_back(std::int32_t(sx));
            m_columnSteps[std::size_t(x)] = std::uint8_t(steps);
        });
    // Which shown rows each picture row is a sample of, as one list sorted
    // by the picture row.
    std::vector<std::pair<std::int32_t, std::int32_t>> uses;
    m_rowSteps.resize(std::size_t(m_size.height));
    for (std::int64_t y = 0; y < m_size.height; ++y)
        samples(y, m_size.height, srcH, [&](std::int64_t sy, std::int64_t steps) {
            uses.emplace_back(std::int32_t(sy), std::int32_t(y));
            m_rowSteps[std::size_t(y)] = std::uint8_t(steps);
        });
    std::sort(uses.begin(), uses.end());
    m_rowFirst.assign(std::size_t(height) + 1, 0);
    for (const auto &use : uses)
        ++m_rowFirst[std::size_t(use.first) + 1];
    for (std::size_t y = 0; y < std::size_t(height); ++y)
        m_rowFirst[y + 1] += m_rowFirst[y];
    m_rowTargets.reserve(uses.size());
    for (const auto &use : uses)
        m_rowTargets.push_back(use.second);
    m_sums.assign(std::size_t(m_size.width) * std::size_t(m_size.height) * 4, 0);
}

bool PreviewScaler::wants(std::int32_t y) const
{
    return !m_sums.empty() && y >= 0 && y < m_source.height &&
           m_rowFirst[std::size_t(y)] != m_rowFirst[std::size_t(y) + 1];
}

void PreviewScaler::addRow(std::int32_t y, std::span<const std::uint8_t> row)
{
    if (!wants(y) || row.size() < std::size_t(m_source.width) * 4)
        return;
    const std::size_t width = std::size_t(m_size.width);
    for (std::uint32_t t = m_rowFirst[std::size_t(y)]; t < m_rowFirst[std::size_t(y) + 1]; ++t) {
        std::uint16_t *sum = m_sums.data() + std::size_t(m_rowTargets[t]) * width * 4;
        const std::int32_t *column = m_columns.data();
        for (std::size_t x = 0; x < width; ++x, sum += 4)
            for (std::uint8_t j = 0; j < m_columnSteps[x]; ++j) {
                const std::uint8_t *p = row.data() + std::size_t(*column++) * 4;
                for (int c = 0; c < 4; ++c)
                    sum[c] = std::uint16_t(sum[c] + p[c]);
            }
    }
}

DecodedImage PreviewScaler::finish()
{
    DecodedImage out;
    if (m_sums.empty())
        return out;
    out.width = m_size.width;
    out.height = m_size.height;
    out.pixels.resize(m_sums.size());
    std::uint8_t *dst = out.pixels.data();
    const std::uint16_t *sum = m_sums.data();
    for (std::size_t y = 0; y < std::size_t(m_size.height); ++y)
        for (std::size_t x = 0; x < std::size_t(m_size.width); ++x) {
            const unsigned n = unsigned(m_rowSteps[y]) * m_columnSteps[x];
            for (int c = 0; c < 4; ++c)
                *dst++ = std::uint8_t((*sum++ + n / 2) / n);
        }
    m_sums = {};
    return out;
}

DecodedImage scalePicture(const DecodedImage &picture, PreviewBox box)
{
    const auto sourceBytes = pictureBytes(picture.width, picture.height);
    if (!sourceBytes || picture.pixels.size() < *sourceBytes)
        return {};
    PreviewScaler scaler(picture.width, picture.height, box);
    const std::size_t rowBytes = std::size_t(picture.width) * 4;
    for (std::int32_t y = 0; y < picture.height; ++y)
        if (scaler.wants(y))
            scaler.addRow(y, std::span(picture.pixels).subspan(std::size_t(y) * rowBytes, rowBytes));
    return scaler.finish();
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
    case EntryAction::ViewTileScreen:
    case EntryAction::ViewTgaImage:
    case EntryAction::ViewFont:
    case EntryAction::ViewBitmap:
        return PreviewKind::Picture;
    case EntryAction::ViewText:
        return PreviewKind::Text;
    case EntryAction::PlayAudio:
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
    case EntryAction::ViewTgaImage:
        return PictureKind::Tga;
    case EntryAction::ViewFont:
        return PictureKind::Font;
    case EntryAction::ViewBitmap:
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

// Appends each piece read, and lets the request be abandoned between
// pieces: an entry of tens of megabytes takes a while even from the cache.
class CheckedSink : public ByteSink {
public:
    CheckedSink(std::vector<std::uint8_t> &bytes, const std::function<void()> &checkpoint)
        : m_bytes(bytes), m_checkpoint(checkpoint)
    {
    }
    void write(const std::uint8_t *data, std::size_t n) override
    {
        m_checkpoint();
        m_bytes.insert(m_bytes.end(), data, data + n);
    }

private:
    std::vector<std::uint8_t> &m_bytes;
    const std::function<void()> &m_checkpoint;
};

// The first `limit` bytes of the entry (all of them for no limit), read as
// readEntryBytes reads them, with a checkpoint between the pieces.
std::vector<std::uint8_t> readEntryStart(const BundleFile &file, const BundleEntry &entry, std::size_t limit,
                                         const std::function<void()> &checkpoint)
{
    EntryRecord record = entry.record;
    if (record.Size > 0 && std::size_t(record.Size) > limit)
        record.Size = std::int32_t(limit);
    std::vector<std::uint8_t> bytes;
    if (record.Size > 0 && record.Offset >= 0 && std::int64_t(record.Offset) + record.Size <= file.size())
        reserveLarge(bytes, std::size_t(record.Size));
    CheckedSink sink(bytes, checkpoint);
    CopyEntryData(file, record, sink);
    return bytes;
}

EntryPreview picturePreview(const BundleFile &file, const BundleEntry &entry, const PreviewRequest &request)
{
    const PictureKind kind = pictureKindOf(entryActionOf(entry.name));
    checkEntrySize(kind, entry.record);
    std::vector<std::uint8_t> bytes = readEntryStart(file, entry, std::size_t(-1), request.checkpoint);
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
    EntryPreview preview;
    preview.kind = PreviewKind::Picture;
    // A TGA image, the kind that comes largest, goes row by row straight
    // into the shown picture; the others are decoded whole first.
    if (kind == PictureKind::Tga && bytes.size() >= kTgaHeaderSize) {
        const std::int32_t width = std::int32_t(littleEndian(bytes, 12, 2));
        const std::int32_t height = std::int32_t(littleEndian(bytes, 14, 2));
        PreviewScaler scaler(width, height, request.box);
        bool opaque = true;
        std::int32_t rows = 0;
        decodeTgaRows(
            bytes,
            [&](std::int32_t y, std::span<const std::uint8_t> row) {
                if (++rows % 32 == 0)
                    request.checkpoint();
                if (opaque)
                    for (std::size_t i = 3; i < row.size(); i += 4)
                        opaque &= row[i] == 255;
                scaler.addRow(y, row);
            },
            progress);
        bytes = {};
        request.checkpoint();
        preview.transparent = !opaque && width > 0 && height > 0;
        preview.source = {width, height};
        preview.picture = scaler.finish();
    } else {
        DecodedImage full = decodeUnpacked(kind, bytes, progress);
        bytes = {};
        request.checkpoint();
        for (std::size_t i = 3; i < full.pixels.size() && !preview.transparent; i += 4)
            preview.transparent = full.pixels[i] != 255;
        preview.source = {full.width, full.height};
        preview.picture = scalePicture(full, request.box);
    }
    preview.description = description.replace(
        description.find('%'), 1, std::to_string(preview.source.width) + "x" + std::to_string(preview.source.height));
    return preview;
}

EntryPreview textPreview(const BundleFile &file, const BundleEntry &entry, const PreviewRequest &request)
{
    const std::vector<std::uint8_t> bytes = readEntryStart(file, entry, kPreviewTextBytes, request.checkpoint);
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

EntryPreview soundPreview(const BundleFile &file, const BundleEntry &entry, const PreviewRequest &request)
{
    if (!entrySizeAcceptable(entry.record))
        throw FormatError(kEntrySizeMessage);
    const std::vector<std::uint8_t> bytes = readEntryStart(file, entry, std::size_t(-1), request.checkpoint);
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

EntryPreview dumpPreview(const BundleFile &file, const BundleEntry &entry, const PreviewRequest &request)
{
    const std::vector<std::uint8_t> bytes = readEntryStart(file, entry, kPreviewDumpBytes, request.checkpoint);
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

EntryPreview makePreview(const BundleFile &file, const BundleEntry &entry, const PreviewRequest &request)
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
            return textPreview(file, entry, checked);
        case PreviewKind::Sound:
            return soundPreview(file, entry, checked);
        case PreviewKind::Dump:
        case PreviewKind::Error:
            break;
        }
        return dumpPreview(file, entry, checked);
    } catch (const PreviewCancelled &) {
        throw;
    } catch (const std::bad_alloc &) {
        return errorPreview("Not enough memory to show this entry.");
    } catch (const std::exception &e) {
        return errorPreview(e.what());
    }
}

} // namespace tv
