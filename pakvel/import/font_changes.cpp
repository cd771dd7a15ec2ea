#include "font_changes.h"

#include "blocks.h"
#include "font_export.h"
#include "import.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

using json = nlohmann::json;

// The readers below refuse by throwing; the public functions at the end
// turn that into an outcome.
std::vector<std::uint8_t> glyph_numbers_or_refuse(const png_picture &png, int bits_per_pixel,
                                                  const std::vector<rgb8> &colours, const charset_glyph &before,
                                                  const std::string &file);

namespace {

struct refusal {
    std::string message;
};

[[noreturn]] void refuse(std::string message)
{
    throw refusal{std::move(message)};
}

std::string hex_colour(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
    return text;
}

std::string pixel_name(const std::string &file, std::size_t x, std::size_t y)
{
    return file + ": pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// What the manifest says of one charset: the edits a person may make there.
struct font_entry {
    int number = 0;
    int bits_per_pixel = 0;
    int line_height = 0;
    std::map<int, std::pair<int, int>> offsets;   // byte: x, y
};

int whole(const json &object, const char *key, const std::string &where, int low, int high)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        refuse(where + ": \"" + key + "\" is missing or not a whole number");
    const long long v = it->get<long long>();
    if (v < low || v > high)
        refuse(where + ": \"" + key + "\" is " + std::to_string(v) + ", not from " + std::to_string(low) + " to " +
               std::to_string(high));
    return int(v);
}

std::vector<font_entry> read_font_entries(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        refuse(path + ": " + std::strerror(errno));
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<font_entry> fonts;
    // A game's manifest lists tens of thousands of pictures: without charsets
    // it is not parsed a second time.
    if (text.find("\"fonts\"") == std::string::npos)
        return fonts;
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return fonts;   // the costumes' reading says what is wrong with it
    const auto list = doc.find("fonts");
    if (list == doc.end())
        return fonts;
    if (!list->is_array())
        refuse(path + ": \"fonts\" is not a list");
    for (std::size_t i = 0; i < list->size(); ++i) {
        const json &f = (*list)[i];
        const std::string where = path + ": fonts[" + std::to_string(i) + "]";
        if (!f.is_object())
            refuse(where + " is not an object");
        font_entry &e = fonts.emplace_back();
        e.number = whole(f, "number", where, 0, 65535);
        if (f.contains("error")) {
            fonts.pop_back();   // refused by the export: nothing of it was written
            continue;
        }
        e.bits_per_pixel = whole(f, "bits_per_pixel", where, 1, 8);
        e.line_height = whole(f, "line_height", where, 0, 255);
        const auto glyphs = f.find("glyphs");
        if (glyphs == f.end() || !glyphs->is_array())
            refuse(where + ": \"glyphs\" is missing or not a list");
        for (std::size_t k = 0; k < glyphs->size(); ++k) {
            const json &g = (*glyphs)[k];
            const std::string at = where + ".glyphs[" + std::to_string(k) + "]";
            if (!g.is_object())
                refuse(at + " is not an object");
            const int byte = whole(g, "byte", at, 0, 255);
            e.offsets[byte] = {whole(g, "x", at, -128, 127), whole(g, "y", at, -128, 127)};
        }
    }
    return fonts;
}

// The glyph files of one charset's folder: byte to file name.
std::map<int, std::string> glyph_files(const std::filesystem::path &folder)
{
    std::map<int, std::string> found;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != 6 || name.substr(2) != ".png" || !std::isxdigit(static_cast<unsigned char>(name[0])) ||
            !std::isxdigit(static_cast<unsigned char>(name[1])))
            continue;
        found[std::stoi(name.substr(0, 2), nullptr, 16)] = name;
    }
    return found;
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        refuse(path.string() + ": " + std::strerror(errno));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}   // namespace

std::vector<std::uint8_t> glyph_numbers_or_refuse(const png_picture &png, int bits_per_pixel,
                                                  const std::vector<rgb8> &colours, const charset_glyph &before,
                                                  const std::string &file)
{
    const std::size_t width = png.width, count = std::size_t(png.width) * png.height;
    std::vector<std::uint8_t> numbers(count);
    const unsigned limit = 1u << bits_per_pixel;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t x = i % width, y = i / width;
        if (png.indexed) {
            if (png.pixels[i] >= limit)
                refuse(pixel_name(file, x, y) + " has colour number " + std::to_string(png.pixels[i]) + ", more than " +
                       std::to_string(bits_per_pixel) + " bits per pixel hold (0 to " + std::to_string(limit - 1) +
                       ")");
            numbers[i] = png.pixels[i];
            continue;
        }
        const std::uint8_t *p = &png.pixels[4 * i];
        if (p[3] == 0) {
            numbers[i] = 0;
            continue;
        }
        std::vector<std::uint8_t> match;
        for (std::size_t k = 0; k < colours.size() && k < limit; ++k)
            if (colours[k].r == p[0] && colours[k].g == p[1] && colours[k].b == p[2])
                match.push_back(std::uint8_t(k));
        const std::string colour = hex_colour(p[0], p[1], p[2]);
        if (match.empty())
            refuse(pixel_name(file, x, y) + " has colour " + colour +
                   ", which none of the charset's colour numbers shows");
        if (match.size() == 1) {
            numbers[i] = match[0];
            continue;
        }
        const bool inside = before.present && x < std::size_t(before.width) && y < std::size_t(before.height);
        const std::uint8_t had = inside ? before.pixels[y * std::size_t(before.width) + x] : 0;
        if (inside && std::find(match.begin(), match.end(), had) != match.end()) {
            numbers[i] = had;
            continue;
        }
        std::string shown;
        for (std::size_t k = 0; k < match.size(); ++k)
            shown += (k == 0 ? "" : ", ") + std::to_string(match[k]);
        refuse(pixel_name(file, x, y) + " has colour " + colour + ", which the colour numbers " + shown +
               " all show: a new pixel of it cannot be told apart (draw it in the indexed PNG's numbers)");
    }
    return numbers;
}

collected_fonts collect_font_changes_or_refuse(const lec_data &file, const std::vector<std::uint8_t> *index,
                                               const std::string &dir)
{
    collected_fonts out;
    const std::vector<font_entry> entries = read_font_entries(dir + "/manifest.json");
    if (entries.empty())
        return out;
    const outcome<std::vector<charset_place>> places =
        find_charsets(file, index ? index->data() : nullptr, index ? index->size() : 0);
    if (!places.ok())
        refuse(places.error);
    const std::string differs = "the manifest does not describe this LEC file: ";
    for (const font_entry &e : entries) {
        const auto place = std::find_if(places.value.begin(), places.value.end(),
                                        [&](const charset_place &p) { return p.number == e.number; });
        if (place == places.value.end())
            refuse(differs + "it lists charset " + std::to_string(e.number) + ", which the LEC file does not have");
        const std::string name = "charset " + std::to_string(e.number);
        const outcome<charset> read = decode_charset(file.data.get() + place->position,
                                                     block_extent(file.data.get(), file.size, place->position));
        if (!read.ok())
            refuse(name + ": " + read.error);
        const charset &now = read.value;
        if (now.bits_per_pixel != e.bits_per_pixel)
            refuse(differs + name + " has " + std::to_string(now.bits_per_pixel) +
                   " bits per pixel in the LEC file, the manifest says " + std::to_string(e.bits_per_pixel));
        std::optional<room_palette> room;
        if (place->palette != no_block) {
            const palette_result p = decode_palette_block(file.data.get(), file.size, place->palette);
            if (!p.ok())
                refuse(name + ": " + p.error);
            room = p.value;
        }
        const std::vector<rgb8> colours = charset_colours(now, room ? &*room : nullptr);

        charset next = now;
        next.line_height = e.line_height;
        if (next.line_height != now.line_height)
            out.report.push_back(name + ": line height " + std::to_string(now.line_height) + " -> " +
                                 std::to_string(next.line_height));
        const std::string folder = font_folder_name(e.number);
        const std::map<int, std::string> files = glyph_files(std::filesystem::path(dir) / folder);
        int changed = 0;
        png_picture png;
        for (int byte = 0; byte < charset_glyphs; ++byte) {
            const charset_glyph &old = now.glyphs[std::size_t(byte)];
            charset_glyph &glyph = next.glyphs[std::size_t(byte)];
            const auto offsets = e.offsets.find(byte);
            const auto found = files.find(byte);
            if (offsets == e.offsets.end() && found == files.end()) {
                glyph = {};   // neither listed nor drawn: the glyph is gone
            } else {
                if (offsets != e.offsets.end()) {
                    glyph.x = offsets->second.first;
                    glyph.y = offsets->second.second;
                }
                if (found != files.end()) {
                    const std::string shown = folder + "/" + found->second;
                    const std::vector<std::uint8_t> bytes = read_bytes(std::filesystem::path(dir) / shown);
                    if (const std::string why = read_png_into(bytes, png); !why.empty())
                        refuse(dir + "/" + shown + ": " + why);
                    if (png.width > 255 || png.height > 255)
                        refuse(dir + "/" + shown + ": " + std::to_string(png.width) + " x " +
                               std::to_string(png.height) + " pixels, a glyph is at most 255 a side");
                    glyph.present = true;
                    glyph.width = int(png.width);
                    glyph.height = int(png.height);
                    glyph.pixels = glyph_numbers_or_refuse(png, now.bits_per_pixel, colours, old, dir + "/" + shown);
                }
            }
            if (glyph == old)
                continue;
            ++changed;
            const std::string shown = found != files.end() ? folder + "/" + found->second : name;
            char byte_hex[8];
            std::snprintf(byte_hex, sizeof byte_hex, "%02x", byte);
            out.report.push_back(shown + ": " +
                                 (!old.present     ? "new glyph "
                                  : !glyph.present ? "removed glyph "
                                                   : "glyph ") +
                                 byte_hex + (old.present && glyph.present ? " changed" : ""));
        }
        if (next == now)
            continue;
        const outcome<std::vector<std::uint8_t>> encoded = encode_charset(next);
        if (!encoded.ok())
            refuse(name + ": " + encoded.error);
        out.glyphs_changed += changed;
        ++out.charsets_changed;
        // What the new block says (its table grown for a glyph past it),
        // to be found again where the rewrite puts it.
        const outcome<charset> written = decode_charset(encoded.value.data(), encoded.value.size());
        if (!written.ok())
            refuse(name + ": the new block does not read back: " + written.error);
        charset want = written.value;
        want.stored.clear();
        block_replacement r;
        r.position = place->position;
        r.bytes = encoded.value;
        r.name = name;
        r.check = [want](const unsigned char *lec, std::size_t size, std::size_t block) -> std::string {
            if (block >= size)
                return "it lies past the end of the file";
            const outcome<charset> back = decode_charset(lec + block, block_extent(lec, size, block));
            if (!back.ok())
                return back.error;
            return back.value == want ? std::string() : "its glyphs do not read back as written";
        };
        out.blocks.push_back(std::move(r));
    }
    return out;
}

outcome<std::vector<std::uint8_t>> glyph_numbers(const png_picture &png, int bits_per_pixel,
                                                 const std::vector<rgb8> &colours, const charset_glyph &before,
                                                 const std::string &file)
{
    try {
        return {glyph_numbers_or_refuse(png, bits_per_pixel, colours, before, file), {}};
    } catch (const refusal &why) {
        return failure{why.message};
    }
}

outcome<collected_fonts> collect_font_changes(const lec_data &file, const std::vector<std::uint8_t> *index,
                                              const std::string &dir)
{
    try {
        return {collect_font_changes_or_refuse(file, index, dir), {}};
    } catch (const refusal &why) {
        return failure{why.message};
    }
}
