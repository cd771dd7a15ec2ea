#include "GzipUnpack.h"

#include "CodePage.h"
#include "LargeBuffer.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace tv {

namespace {

std::string quoted(std::string_view entryName) { return "\"" + win1252ToUtf8(entryName) + "\""; }

std::string reason(std::string_view origin, std::string_view why)
{
    return origin.empty() ? std::string(why) : std::string(origin) + ": " + std::string(why);
}

[[noreturn]] void damaged(std::string_view entryName, std::string_view origin, std::string_view why)
{
    throw FormatError("The packed data of " + quoted(entryName) + " is damaged (" + reason(origin, why) + ").");
}

[[noreturn]] void endsEarly(std::string_view entryName, std::string_view origin)
{
    throw FormatError("The packed data of " + quoted(entryName) + " ends early (" +
                      reason(origin, "unexpected end of file") + ").");
}

[[noreturn]] void tooLarge(std::string_view entryName, std::size_t limit)
{
    throw FormatError(quoted(entryName) + " unpacks to more than " + std::to_string(limit >> 20) +
                      " MiB, more than any picture needs; it is taken as damaged.");
}

// Deflate gives at most 1032 bytes for one packed byte.
constexpr std::size_t kMaxDeflateRatio = 1032;

// A gzip stream ends with its unpacked size modulo 2^32: a hint for the
// room to reserve, never trusted beyond the limit or what the packed bytes
// could possibly hold.
std::size_t sizeHintOf(std::span<const std::uint8_t> packed, std::size_t limit)
{
    if (packed.size() < 18)
        return packed.size();
    const std::uint8_t *t = packed.data() + packed.size() - 4;
    const std::size_t hint =
        std::size_t(t[0]) | std::size_t(t[1]) << 8 | std::size_t(t[2]) << 16 | std::size_t(t[3]) << 24;
    const std::size_t possible =
        packed.size() > SIZE_MAX / kMaxDeflateRatio ? SIZE_MAX : packed.size() * kMaxDeflateRatio;
    return std::min({hint, limit, possible});
}

class Inflater {
public:
    Inflater()
    {
        // 15 + 16: a gzip wrapper, checked to its CRC and length, as gzread reads it.
        if (inflateInit2(&m_z, 15 + 16) != Z_OK)
            throw std::bad_alloc();
    }
    ~Inflater() { inflateEnd(&m_z); }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;
    z_stream &stream() { return m_z; }

private:
    z_stream m_z{};
};

} // namespace

bool hasGzipSignature(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

void throwUnreadablePackedData(std::string_view entryName, std::string_view origin, std::string_view why)
{
    damaged(entryName, origin, why);
}

std::vector<std::uint8_t> gunzip(std::span<const std::uint8_t> packed, std::string_view entryName, std::size_t limit,
                                 std::string_view origin)
{
    // Without the signature the bytes are taken as they are, as gzread does.
    if (!hasGzipSignature(packed)) {
        if (packed.size() > limit)
            tooLarge(entryName, limit);
        return {packed.begin(), packed.end()};
    }
    Inflater inflater;
    z_stream &z = inflater.stream();
    const std::uint8_t *const end = packed.data() + packed.size();
    z.next_in = const_cast<Bytef *>(packed.data());
    // zlib counts its input in an unsigned int: handed over in parts.
    const auto feed = [&] {
        if (z.avail_in == 0)
            z.avail_in = uInt(std::min<std::size_t>(std::size_t(end - z.next_in), UINT_MAX));
    };

    // One byte past the limit is room enough to know it is passed.
    const std::size_t most = limit == SIZE_MAX ? limit : limit + 1;
    std::vector<std::uint8_t> out;
    // Room for the last piece too, so a right hint means no reallocation.
    reserveLarge(out, std::min(sizeHintOf(packed, limit) + kGzipPieceSize, most));
    for (;;) {
        const std::size_t at = out.size();
        if (at == out.capacity())
            reserveLarge(out, std::min(std::max(2 * out.capacity(), at + kGzipPieceSize), most));
        const std::size_t room = std::min({kGzipPieceSize, out.capacity() - at, most - at});
        out.resize(at + room);
        z.next_out = out.data() + at;
        z.avail_out = uInt(room);
        feed();
        const int ret = inflate(&z, Z_NO_FLUSH);
        out.resize(at + (room - z.avail_out));
        if (out.size() > limit)
            tooLarge(entryName, limit);

        switch (ret) {
        case Z_STREAM_END:
            // Another member follows only where its signature does; any
            // other bytes after a member are ignored.
            if (!hasGzipSignature({z.next_in, end}))
                return out;
            inflateReset(&z);
            continue;
        case Z_OK:
        case Z_BUF_ERROR:
            // inflate stops when its input or its room runs out: with room
            // left and no input, the packed data stopped inside a member.
            if (z.avail_out != 0 && z.next_in == end)
                endsEarly(entryName, origin);
            continue;
        case Z_DATA_ERROR:
            damaged(entryName, origin, z.msg ? z.msg : "compressed data error");
        case Z_MEM_ERROR:
            damaged(entryName, origin, "out of memory");
        default:
            damaged(entryName, origin, "internal error: inflate stream corrupt");
        }
    }
}

} // namespace tv
