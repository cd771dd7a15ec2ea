// Strips coded again, the way the room decoder reads them back.
//
// Each family makes the same choices whatever the bits of a new colour: a
// pixel is the same colour, a small step or a new colour. One pass per
// family therefore counts its bits with 8-bit colours, how many new colours
// it writes and the highest of them; the length with b bits follows for
// every b at once, and only the shortest is then written.
#include "room_encode.h"

#include "blocks.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <set>
#include <string>

namespace {

std::uint32_t le32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

void put_le32(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

void put_be32(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

// Bits into bytes, each byte filled from its lowest bit up.
struct bit_sink {
    std::vector<std::uint8_t> &out;
    unsigned bits;   // of a new colour
    std::uint64_t pending = 0;
    unsigned used = 0;

    void put(std::uint64_t value, unsigned count)
    {
        pending |= value << used;
        used += count;
        while (used >= 8) {
            out.push_back(std::uint8_t(pending));
            pending >>= 8;
            used -= 8;
        }
    }
    void zeros(std::size_t count)
    {
        for (; count > 32; count -= 32)
            put(0, 32);
        put(0, unsigned(count));
    }
    void new_colour(std::uint8_t colour) { put(1u | (unsigned(colour) << 2), 2 + bits); }
    void finish()
    {
        if (used > 0)
            out.push_back(std::uint8_t(pending));
    }
};

// The same choices counted: bits with 8-bit colours, new colours, the
// highest of them.
struct bit_count {
    std::size_t bits = 0;
    std::size_t new_colours = 0;
    unsigned highest = 0;

    void put(std::uint64_t, unsigned count) { bits += count; }
    void zeros(std::size_t count) { bits += count; }
    void new_colour(std::uint8_t colour)
    {
        bits += 10;
        ++new_colours;
        highest = std::max(highest, unsigned(colour));
    }
};

// `0` same, `110` colour - s, `111` s = -s then colour - s, `10` a new colour.
template <typename Out>
void code_basic(const std::uint8_t *pixels, std::size_t total, Out &out)
{
    std::uint8_t colour = pixels[0];
    std::uint8_t step = 1;
    for (std::size_t k = 1; k < total;) {
        const std::uint8_t c = pixels[k];
        if (c == colour) {
            std::size_t end = k;
            while (end < total && pixels[end] == colour)
                ++end;
            out.zeros(end - k);
            k = end;
            continue;
        }
        if (c == std::uint8_t(colour - step)) {
            out.put(3, 3);
        } else if (c == std::uint8_t(colour + step)) {
            out.put(7, 3);
            step = std::uint8_t(0u - step);
        } else {
            out.new_colour(c);
            step = 1;
        }
        colour = c;
        ++k;
    }
}

// A run of the same colour pays from 14 pixels on: 13 bits against one a pixel.
constexpr std::size_t shortest_run = 14;

// `0` same, `11` + d + 4 in 3 bits a step of d, `11 100` + n a run of n,
// `10` a new colour.
template <typename Out>
void code_complex(const std::uint8_t *pixels, std::size_t total, Out &out)
{
    std::uint8_t colour = pixels[0];
    for (std::size_t k = 1; k < total;) {
        const std::uint8_t c = pixels[k];
        if (c == colour) {
            std::size_t end = k;
            while (end < total && pixels[end] == colour)
                ++end;
            std::size_t same = end - k;
            while (same >= shortest_run) {
                const std::size_t run = std::min<std::size_t>(same, 255);
                out.put(3u | (4u << 2) | (std::uint64_t(run) << 5), 13);
                same -= run;
            }
            out.zeros(same);
            k = end;
            continue;
        }
        const int d = std::int8_t(std::uint8_t(c - colour));
        if (d >= -4 && d <= 3)
            out.put(3u | (unsigned(d + 4) << 2), 5);
        else
            out.new_colour(c);
        colour = c;
        ++k;
    }
}

enum class family { none, raw, basic, complex };

struct codec_shape {
    family kind = family::none;
    bool columns = false;
    bool transparent = false;
    unsigned bits = 8;
};

codec_shape shape_of(int codec)
{
    if (codec == 1)
        return {family::raw, false, false, 8};
    if (codec < 0)
        return {};
    const unsigned bits = unsigned(codec % 10);
    if (bits < 4 || bits > 8)
        return {};
    switch (codec - int(bits)) {
    case 10: return {family::basic, true, false, bits};
    case 20: return {family::basic, false, false, bits};
    case 30: return {family::basic, true, true, bits};
    case 40: return {family::basic, false, true, bits};
    case 60:
    case 100: return {family::complex, false, false, bits};
    case 80:
    case 120: return {family::complex, false, true, bits};
    default: return {};
    }
}

// The strip's pixels column by column.
void to_columns(const std::uint8_t *rows, std::size_t height, std::vector<std::uint8_t> &columns)
{
    columns.resize(8 * height);
    for (std::size_t x = 0; x < 8; ++x)
        for (std::size_t y = 0; y < height; ++y)
            columns[x * height + y] = rows[8 * y + x];
}

std::vector<std::uint8_t> write_strip(const std::uint8_t *ordered, std::size_t total, int codec, family kind,
                                      unsigned bits)
{
    std::vector<std::uint8_t> out;
    out.reserve(2 + total);
    out.push_back(std::uint8_t(codec));
    if (kind == family::raw) {
        out.insert(out.end(), ordered, ordered + total);
        return out;
    }
    out.push_back(ordered[0]);
    bit_sink sink{out, bits};
    if (kind == family::basic)
        code_basic(ordered, total, sink);
    else
        code_complex(ordered, total, sink);
    sink.finish();
    return out;
}

// code_basic's choices counted without a branch a pixel: strips of painted
// texture change colour at random, which branches mispredict.
bit_count count_basic(const std::uint8_t *pixels, std::size_t total)
{
    unsigned colour = pixels[0], step = 1;
    std::size_t bits = 0, new_colours = 0;
    unsigned highest = 0;
    for (std::size_t k = 1; k < total; ++k) {
        const unsigned c = pixels[k];
        const bool same = c == colour;
        const bool down = !same && c == ((colour - step) & 0xFF);
        const bool up = !same && !down && c == ((colour + step) & 0xFF);
        const bool fresh = !same && !down && !up;
        bits += same ? 1 : fresh ? 10 : 3;
        new_colours += fresh;
        highest = std::max(highest, fresh ? c : 0u);
        step = fresh ? 1u : up ? ((0u - step) & 0xFF) : step;
        colour = c;
    }
    return {bits, new_colours, highest};
}

bit_count count_family(const std::uint8_t *ordered, std::size_t total, family kind)
{
    bit_count count;
    if (kind == family::basic)
        count = count_basic(ordered, total);
    else
        code_complex(ordered, total, count);
    return count;
}

bool fits(const bit_count &count, unsigned bits)
{
    return count.highest < (1u << bits);
}

std::size_t bytes_with(const bit_count &count, unsigned bits)
{
    return 2 + (count.bits - count.new_colours * (8 - bits) + 7) / 8;
}

std::string strip_name(std::size_t strip)
{
    return "strip " + std::to_string(strip);
}

bool drawn_at(const room_picture &p, std::size_t i)
{
    return p.drawn.empty() || p.drawn[i] != 0;
}

}   // namespace

std::vector<std::uint8_t> encode_strip_with(const std::uint8_t *rows, std::size_t height, int codec)
{
    const codec_shape shape = shape_of(codec);
    const std::size_t total = 8 * height;
    if (shape.kind == family::none || total == 0)
        return {};
    std::vector<std::uint8_t> columns;
    const std::uint8_t *ordered = rows;
    if (shape.columns) {
        to_columns(rows, height, columns);
        ordered = columns.data();
    }
    if (shape.kind != family::raw && !fits(count_family(ordered, total, shape.kind), shape.bits))
        return {};
    return write_strip(ordered, total, codec, shape.kind, shape.bits);
}

std::vector<std::uint8_t> encode_strip(const std::uint8_t *rows, std::size_t height, bool transparent)
{
    const std::size_t total = 8 * height;
    std::vector<std::uint8_t> columns;
    to_columns(rows, height, columns);

    // Raw first among the opaque ones; a shorter coding wins, the first of
    // equally short ones stays.
    int best_codec = transparent ? 0 : 1;
    std::size_t best = transparent ? SIZE_MAX : 1 + total;
    struct candidate {
        int base;
        family kind;
        const std::uint8_t *ordered;
    };
    const candidate candidates[] = {
        {transparent ? 30 : 10, family::basic, columns.data()},
        {transparent ? 40 : 20, family::basic, rows},
        {transparent ? 120 : 100, family::complex, rows},
    };
    const std::uint8_t *best_order = rows;
    family best_kind = family::raw;
    for (const candidate &c : candidates) {
        const bit_count count = count_family(c.ordered, total, c.kind);
        for (unsigned bits = 4; bits <= 8; ++bits) {
            if (!fits(count, bits))
                continue;
            const std::size_t length = bytes_with(count, bits);
            if (length < best) {
                best = length;
                best_codec = c.base + int(bits);
                best_order = c.ordered;
                best_kind = c.kind;
            }
        }
    }
    return write_strip(best_order, total, best_codec, best_kind, unsigned(best_codec % 10));
}

outcome<smap_rewrite> rewrite_smap(const unsigned char *data, std::size_t size, std::size_t smap,
                                   const room_picture &stored, const room_picture &wanted, int transparent, bool object)
{
    outcome<smap_rewrite> result;
    const std::size_t width = std::size_t(stored.width), height = std::size_t(stored.height);
    if (wanted.width != stored.width || wanted.height != stored.height) {
        result.error = "the picture is " + std::to_string(wanted.width) + " x " + std::to_string(wanted.height) +
                       " pixels, the stored one " + std::to_string(stored.width) + " x " +
                       std::to_string(stored.height);
        return result;
    }
    const std::size_t count = width * height;
    if (width == 0 || height == 0 || width % 8 != 0 || stored.pixels.size() != count || wanted.pixels.size() != count ||
        (!stored.drawn.empty() && stored.drawn.size() != count) ||
        (!wanted.drawn.empty() && wanted.drawn.size() != count)) {
        result.error = "the pictures do not hold " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return result;
    }
    const std::size_t smap_size = block_extent(data, size, smap);
    const std::size_t strips = width / 8;
    const std::size_t table_end = block_header_size + 4 * strips;
    if (!block_has_tag(data, size, smap, "SMAP") || smap_size < table_end) {
        result.error =
            "there is no SMAP block of " + std::to_string(strips) + " strips at offset " + std::to_string(smap);
        return result;
    }
    const unsigned char *const block = data + smap;

    try {
        // Where each stored strip's bytes end: at the next strip's start, or
        // at the end of the block (any bytes past the codes go with them).
        std::set<std::size_t> starts;
        std::vector<std::size_t> offsets(strips);
        for (std::size_t s = 0; s < strips; ++s) {
            offsets[s] = le32(block + block_header_size + 4 * s);
            if (offsets[s] < table_end || offsets[s] >= smap_size) {
                result.error = strip_name(s) + " starts at " + std::to_string(offsets[s]) + ", outside its SMAP";
                return result;
            }
            starts.insert(offsets[s]);
        }
        auto end_of = [&](std::size_t start) {
            const auto next = starts.upper_bound(start);
            return next == starts.end() ? smap_size : *next;
        };

        std::vector<std::uint8_t> out;
        out.reserve(smap_size + smap_size / 4);
        out.assign(block, block + table_end);
        // Bytes between the table and the first strip stay where they were.
        out.insert(out.end(), block + table_end, block + *starts.begin());
        std::vector<std::uint8_t> rows(8 * height);
        std::map<std::size_t, std::size_t> kept_at;   // an old strip start and where it went
        // What the new block must decode to: `wanted`, its hidden pixels
        // holding the transparent colour (a copy only when some are hidden).
        room_picture hidden_set;
        if (!wanted.drawn.empty())
            hidden_set = wanted;
        const room_picture &expected = wanted.drawn.empty() ? wanted : hidden_set;
        for (std::size_t s = 0; s < strips; ++s) {
            bool changed = false, hides = false;
            if (wanted.drawn.empty() && stored.drawn.empty()) {
                // Every pixel drawn, before and after: rows compared whole.
                for (std::size_t y = 0; y < height; ++y) {
                    const std::size_t i = y * width + 8 * s;
                    std::memcpy(rows.data() + 8 * y, wanted.pixels.data() + i, 8);
                    changed = changed || std::memcmp(wanted.pixels.data() + i, stored.pixels.data() + i, 8) != 0;
                }
            } else
                for (std::size_t y = 0; y < height; ++y)
                    for (std::size_t x = 0; x < 8; ++x) {
                        const std::size_t i = y * width + 8 * s + x;
                        const bool drawn = drawn_at(wanted, i);
                        std::uint8_t pixel = wanted.pixels[i];
                        if (!drawn) {
                            hides = true;
                            if (transparent >= 0)
                                pixel = std::uint8_t(transparent);
                            hidden_set.pixels[i] = pixel;
                        }
                        rows[8 * y + x] = pixel;
                        changed = changed || pixel != stored.pixels[i] || drawn != drawn_at(stored, i);
                    }
            std::size_t at = out.size();
            if (!changed) {
                const auto [where, fresh] = kept_at.emplace(offsets[s], at);
                if (fresh)
                    out.insert(out.end(), block + offsets[s], block + end_of(offsets[s]));
                else
                    at = where->second;
            } else {
                ++result.value.strips_changed;
                if (hides && !object) {
                    result.error = strip_name(s) + " hides pixels, which a background cannot";
                    return result;
                }
                if (hides && transparent < 0) {
                    result.error = strip_name(s) + " hides pixels, but the room has no transparent colour (TRNS)";
                    return result;
                }
                if (hides)
                    for (std::size_t y = 0; y < height; ++y)
                        for (std::size_t x = 0; x < 8; ++x) {
                            const std::size_t i = y * width + 8 * s + x;
                            if (drawn_at(wanted, i) && wanted.pixels[i] == transparent) {
                                result.error = strip_name(s) + " both hides pixels and draws the transparent colour " +
                                               std::to_string(transparent) + " (at pixel " + std::to_string(8 * s + x) +
                                               ", " + std::to_string(y) + "), which no codec can";
                                return result;
                            }
                        }
                const std::vector<std::uint8_t> coded = encode_strip(rows.data(), height, hides);
                out.insert(out.end(), coded.begin(), coded.end());
            }
            if (at > UINT32_MAX) {
                result.error = "the new SMAP block would pass 4 GB";
                return result;
            }
            put_le32(out, block_header_size + 4 * s, std::uint32_t(at));
        }
        if (out.size() > UINT32_MAX) {
            result.error = "the new SMAP block would pass 4 GB";
            return result;
        }
        put_be32(out, 4, std::uint32_t(out.size()));

        // Decoded again, it must show what was asked for.
        room_picture check;
        check.width = wanted.width;
        check.height = wanted.height;
        std::uint64_t codecs[3] = {};
        const std::string error = decode_smap(out.data(), out.size(), 0, transparent, object, check, codecs);
        if (!error.empty()) {
            result.error = "the new SMAP does not decode: " + error;
            return result;
        }
        for (std::size_t i = 0; i < count; ++i)
            if (check.pixels[i] != expected.pixels[i] || drawn_at(check, i) != drawn_at(expected, i)) {
                result.error = "the new SMAP decodes to another picture at pixel (" + std::to_string(i % width) + ", " +
                               std::to_string(i / width) + ")";
                return result;
            }
        result.value.block = std::move(out);
    } catch (const std::bad_alloc &) {
        result.error = "Not enough memory";
    }
    return result;
}

namespace {

std::string rebuild_into(const unsigned char *data, std::size_t size, std::size_t at, std::size_t parent_end,
                         const std::map<std::size_t, std::vector<std::uint8_t>> &inside, std::size_t &used,
                         std::vector<std::uint8_t> &out)
{
    if (at >= parent_end || parent_end - at < block_header_size)
        return "a block header at offset " + std::to_string(at) + " does not fit in the block around it";
    const std::size_t declared = read_be32(data + at + 4);
    if (declared < block_header_size || declared > parent_end - at)
        return "the block at offset " + std::to_string(at) + " does not fit in the block around it";
    if (const auto it = inside.find(at); it != inside.end()) {
        out.insert(out.end(), it->second.begin(), it->second.end());
        ++used;
        return {};
    }
    const std::size_t end = at + declared;
    const auto first = inside.upper_bound(at);
    if (first == inside.end() || first->first >= end) {
        out.insert(out.end(), data + at, data + end);
        return {};
    }
    const std::size_t start = out.size();
    out.insert(out.end(), data + at, data + at + block_header_size);
    for (std::size_t child = at + block_header_size; child < end;) {
        const std::string error = rebuild_into(data, size, child, end, inside, used, out);
        if (!error.empty())
            return error;
        child += read_be32(data + child + 4);
    }
    if (out.size() - start > UINT32_MAX)
        return "the block at offset " + std::to_string(at) + " would pass 4 GB";
    put_be32(out, start + 4, std::uint32_t(out.size() - start));
    return {};
}

}   // namespace

outcome<std::vector<std::uint8_t>> rebuild_block(const unsigned char *data, std::size_t size, std::size_t block,
                                                 const std::map<std::size_t, std::vector<std::uint8_t>> &inside)
{
    outcome<std::vector<std::uint8_t>> result;
    if (!data || block >= size || size - block < block_header_size) {
        result.error = "there is no block at offset " + std::to_string(block);
        return result;
    }
    std::size_t used = 0;
    try {
        result.error = rebuild_into(data, size, block, size, inside, used, result.value);
    } catch (const std::bad_alloc &) {
        result.error = "Not enough memory";
    }
    if (result.ok() && used != inside.size())
        result.error = "a block to replace does not start a block inside the one at offset " + std::to_string(block);
    if (!result.ok())
        result.value.clear();
    return result;
}
