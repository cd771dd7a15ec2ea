#include "charset.h"

#include "blocks.h"

#include <algorithm>
#include <string>

namespace {

std::uint32_t le32(const std::uint8_t *at)
{
    return std::uint32_t(at[0]) | (std::uint32_t(at[1]) << 8) | (std::uint32_t(at[2]) << 16) |
           (std::uint32_t(at[3]) << 24);
}

void put_le(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

std::size_t stream_bytes(int width, int height, int bits)
{
    return (std::size_t(width) * std::size_t(height) * std::size_t(bits) + 7) / 8;
}

std::string glyph_name(int byte)
{
    static const char digits[] = "0123456789abcdef";
    return std::string("glyph ") + digits[byte >> 4] + digits[byte & 15];
}

}   // namespace

outcome<charset> decode_charset(const std::uint8_t *data, std::size_t size)
{
    outcome<charset> out;
    if (!data || size < charset_header_size || !tag_is(data, "CHAR")) {
        out.error = "not a charset: no CHAR block header of 33 bytes";
        return out;
    }
    const std::uint32_t declared = read_be32(data + 4);
    if (declared < charset_header_size || declared > size) {
        out.error = "the charset's size " + std::to_string(declared) + " is not from 33 to the " +
                    std::to_string(size) + " bytes there";
        return out;
    }
    size = declared;
    charset &c = out.value;
    c.inner_size_gap = declared - le32(data + 8);
    c.unknown = {data[12], data[13]};
    for (std::size_t i = 0; i < c.colour_map.size(); ++i)
        c.colour_map[i] = data[14 + i];
    c.bits_per_pixel = data[29];
    c.line_height = data[30];
    c.count = int(data[31]) | (int(data[32]) << 8);
    if (!charset_depth_allowed(c.bits_per_pixel)) {
        out.error = "the charset's " + std::to_string(c.bits_per_pixel) + " bits per pixel are not 1, 2, 4 or 8";
        return out;
    }
    if (c.count > charset_glyphs) {
        out.error = "the charset's " + std::to_string(c.count) + " glyphs are more than 256";
        return out;
    }
    const std::size_t table_end = charset_header_size + 4 * std::size_t(c.count);
    if (table_end > size) {
        out.error = "the charset's offset table of " + std::to_string(c.count) + " entries ends past its " +
                    std::to_string(size) + " bytes";
        return out;
    }
    for (int byte = 0; byte < c.count; ++byte) {
        const std::uint32_t offset = le32(data + charset_header_size + 4 * std::size_t(byte));
        if (offset == 0)
            continue;
        const std::size_t at = charset_offset_base + std::size_t(offset);
        if (at < charset_offset_base || at > size || size - at < charset_glyph_header_size) {
            out.error = glyph_name(byte) + ": its offset " + std::to_string(offset) + " lies past the charset's " +
                        std::to_string(size) + " bytes";
            return out;
        }
        charset_glyph &g = c.glyphs[std::size_t(byte)];
        g.present = true;
        g.width = data[at];
        g.height = data[at + 1];
        g.x = std::int8_t(data[at + 2]);
        g.y = std::int8_t(data[at + 3]);
        const std::size_t need = stream_bytes(g.width, g.height, c.bits_per_pixel);
        const std::size_t first = at + charset_glyph_header_size;
        if (need > size - first) {
            out.error = glyph_name(byte) + ": its " + std::to_string(g.width) + " x " + std::to_string(g.height) +
                        " pixels need " + std::to_string(need) + " bytes, the charset has " +
                        std::to_string(size - first) + " after it";
            return out;
        }
        g.pixels.resize(std::size_t(g.width) * std::size_t(g.height));
        const int bits = c.bits_per_pixel;
        const unsigned mask = (1u << bits) - 1;
        std::size_t bit = 0;
        for (std::uint8_t &p : g.pixels) {
            const unsigned from = data[first + bit / 8];
            p = std::uint8_t((from >> (8 - bits - bit % 8)) & mask);
            bit += std::size_t(bits);
        }
    }
    c.stored.assign(data, data + size);
    return out;
}

outcome<std::vector<std::uint8_t>> encode_charset(const charset &value)
{
    outcome<std::vector<std::uint8_t>> out;
    if (!value.stored.empty()) {
        const outcome<charset> before = decode_charset(value.stored.data(), value.stored.size());
        if (before.ok() && before.value == value) {
            out.value = value.stored;
            return out;
        }
    }
    const int bits = value.bits_per_pixel;
    if (!charset_depth_allowed(bits)) {
        out.error = "the charset's " + std::to_string(bits) + " bits per pixel are not 1, 2, 4 or 8";
        return out;
    }
    if (value.line_height < 0 || value.line_height > 255) {
        out.error = "the line height " + std::to_string(value.line_height) + " is not from 0 to 255";
        return out;
    }
    int count = value.count < 0 ? 0 : value.count > charset_glyphs ? charset_glyphs : value.count;
    std::size_t body = 0;
    for (int byte = 0; byte < charset_glyphs; ++byte) {
        const charset_glyph &g = value.glyphs[std::size_t(byte)];
        if (!g.present)
            continue;
        const std::string name = glyph_name(byte);
        if (g.width < 0 || g.width > 255 || g.height < 0 || g.height > 255) {
            out.error = name + ": " + std::to_string(g.width) + " x " + std::to_string(g.height) +
                        " pixels, a glyph is at most 255 a side";
            return out;
        }
        if (g.x < -128 || g.x > 127 || g.y < -128 || g.y > 127) {
            out.error = name + ": its offsets " + std::to_string(g.x) + ", " + std::to_string(g.y) +
                        " are not from -128 to 127";
            return out;
        }
        if (g.pixels.size() != std::size_t(g.width) * std::size_t(g.height)) {
            out.error = name + ": " + std::to_string(g.pixels.size()) + " pixels for a glyph of " +
                        std::to_string(g.width) + " x " + std::to_string(g.height);
            return out;
        }
        for (std::size_t i = 0; i < g.pixels.size(); ++i)
            if (g.pixels[i] >> bits) {
                out.error = name + ": pixel (" + std::to_string(i % std::size_t(g.width)) + ", " +
                            std::to_string(i / std::size_t(g.width)) + ") has colour number " +
                            std::to_string(g.pixels[i]) + ", more than " + std::to_string(bits) +
                            " bits per pixel hold";
                return out;
            }
        count = std::max(count, byte + 1);
        body += charset_glyph_header_size + stream_bytes(g.width, g.height, bits);
    }
    // 256 glyphs of 255 x 255 at 8 bits stay far below 4 GiB: no overflow.
    const std::size_t table_end = charset_header_size + 4 * std::size_t(count);
    std::vector<std::uint8_t> &b = out.value;
    b.assign(table_end + body, 0);
    b[0] = 'C';
    b[1] = 'H';
    b[2] = 'A';
    b[3] = 'R';
    const std::uint32_t size = std::uint32_t(b.size());
    for (int i = 0; i < 4; ++i)
        b[4 + std::size_t(i)] = std::uint8_t(size >> (24 - 8 * i));
    put_le(b, 8, size - value.inner_size_gap, 4);
    b[12] = value.unknown[0];
    b[13] = value.unknown[1];
    for (std::size_t i = 0; i < value.colour_map.size(); ++i)
        b[14 + i] = value.colour_map[i];
    b[29] = std::uint8_t(bits);
    b[30] = std::uint8_t(value.line_height);
    put_le(b, 31, std::uint32_t(count), 2);
    std::size_t at = table_end;
    for (int byte = 0; byte < count; ++byte) {
        const charset_glyph &g = value.glyphs[std::size_t(byte)];
        if (!g.present)
            continue;
        put_le(b, charset_header_size + 4 * std::size_t(byte), std::uint32_t(at - charset_offset_base), 4);
        b[at] = std::uint8_t(g.width);
        b[at + 1] = std::uint8_t(g.height);
        b[at + 2] = std::uint8_t(std::int8_t(g.x));
        b[at + 3] = std::uint8_t(std::int8_t(g.y));
        at += charset_glyph_header_size;
        std::size_t bit = 0;
        for (const std::uint8_t p : g.pixels) {
            b[at + bit / 8] |= std::uint8_t(p << (8 - bits - int(bit % 8)));
            bit += std::size_t(bits);
        }
        at += stream_bytes(g.width, g.height, bits);
    }
    return out;
}
