// The charsets as pictures. Glyphs keep their colour numbers (an indexed
// PNG, number 0 transparent): several numbers may show one colour, since
// compilers often leave the colour map all 0, and only the number tells
// them apart on the way back.
#include "font_export.h"

#include "blocks.h"
#include "export_jobs.h"
#include "index_file.h"
#include "json_writer.h"
#include "os_file.h"
#include "png_encoder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

namespace {

// The CHAR blocks among the direct children of each room's LFLF, in file order.
std::vector<charset_place> charset_blocks(const lec_data &file)
{
    std::vector<charset_place> found;
    const unsigned char *data = file.data.get();
    for (const room_record &room : file.index.rooms) {
        const std::size_t end = std::min(file.size, room.lflf_start + std::size_t(room.lflf_size));
        std::size_t at = room.lflf_start + block_header_size;
        while (at < end && end - at >= block_header_size) {
            const std::uint32_t size = read_be32(data + at + 4);
            if (size < block_header_size || size > end - at)
                break;
            if (tag_is(data + at, "CHAR"))
                found.push_back({0, at, room.palette});
            at += size;
        }
    }
    return found;
}

// A 3 x 5 picture of each hex digit, rows top first, bit 2 the left column:
// the sheet's labels.
constexpr std::array<std::array<std::uint8_t, 5>, 16> digit_shapes = {{
    {7, 5, 5, 5, 7},   // 0
    {2, 6, 2, 2, 7},   // 1
    {7, 1, 7, 4, 7},   // 2
    {7, 1, 3, 1, 7},   // 3
    {5, 5, 7, 1, 1},   // 4
    {7, 4, 7, 1, 7},   // 5
    {7, 4, 7, 5, 7},   // 6
    {7, 1, 1, 2, 2},   // 7
    {7, 5, 7, 5, 7},   // 8
    {7, 5, 7, 1, 7},   // 9
    {2, 5, 7, 5, 5},   // a
    {6, 5, 6, 5, 6},   // b
    {3, 4, 4, 4, 3},   // c
    {6, 5, 5, 5, 6},   // d
    {7, 4, 6, 4, 7},   // e
    {7, 4, 6, 4, 4},   // f
}};
constexpr int label_width = 7, label_height = 5, cell_gap = 2;

struct sheet_picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// All glyphs on a 16 x 16 grid, byte = row * 16 + column, each cell its
// byte's label and then its glyph. The labels take colour `label`.
sheet_picture make_sheet(const charset &c, std::uint8_t label)
{
    int glyph_w = 0, glyph_h = 0;
    for (const charset_glyph &g : c.glyphs) {
        glyph_w = std::max(glyph_w, g.width);
        glyph_h = std::max(glyph_h, g.height);
    }
    const int cell_w = label_width + cell_gap + glyph_w + cell_gap;
    const int cell_h = std::max(label_height, glyph_h) + cell_gap;
    sheet_picture s;
    s.width = 16 * cell_w;
    s.height = 16 * cell_h;
    s.pixels.assign(std::size_t(s.width) * std::size_t(s.height), 0);
    for (int byte = 0; byte < charset_glyphs; ++byte) {
        const charset_glyph &g = c.glyphs[std::size_t(byte)];
        if (!g.present)
            continue;
        const int left = (byte % 16) * cell_w, top = (byte / 16) * cell_h;
        for (int d = 0; d < 2; ++d) {
            const auto &shape = digit_shapes[std::size_t(d == 0 ? byte >> 4 : byte & 15)];
            for (int y = 0; y < label_height; ++y)
                for (int x = 0; x < 3; ++x)
                    if (shape[std::size_t(y)] & (4 >> x))
                        s.pixels[std::size_t(top + y) * std::size_t(s.width) + std::size_t(left + d * 4 + x)] = label;
        }
        const int gx = left + label_width + cell_gap;
        for (int y = 0; y < g.height; ++y)
            std::copy_n(g.pixels.begin() + std::ptrdiff_t(y) * g.width, g.width,
                        s.pixels.begin() + std::ptrdiff_t(top + y) * s.width + gx);
    }
    return s;
}

// A folder under the export's folder, made when missing; never a link, so
// that nothing is written outside the export's folder.
bool make_folder(const std::filesystem::path &path, std::string &error)
{
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (std::filesystem::is_symlink(status)) {
        error = "Cannot write into " + path.string() + ": it is a link";
        return false;
    }
    if (!std::filesystem::exists(status))
        std::filesystem::create_directory(path, ec);
    if (ec) {
        error = "Cannot create the directory " + path.string() + ": " + ec.message();
        return false;
    }
    return true;
}

}   // namespace

std::string glyph_file_name(int number, int byte)
{
    char name[48];
    std::snprintf(name, sizeof name, "fonts/%d/%02x.png", number, byte & 255);
    return name;
}

std::string font_folder_name(int number)
{
    return "fonts/" + std::to_string(number);
}

outcome<std::vector<charset_place>> find_charsets(const lec_data &file, const std::uint8_t *index,
                                                  std::size_t index_size)
{
    outcome<std::vector<charset_place>> out;
    std::vector<charset_place> blocks = charset_blocks(file);
    // A file without charsets is exported as before, whatever its index says.
    if (blocks.empty())
        return out;
    if (!index) {
        for (std::size_t i = 0; i < blocks.size(); ++i)
            blocks[i].number = int(i) + 1;
        out.value = std::move(blocks);
        return out;
    }
    const outcome<index_directories> dirs = read_index_file(index, index_size);
    if (!dirs.ok()) {
        out.error = "the index file: " + dirs.error;
        return out;
    }
    const outcome<std::vector<loff_entry>> loff = read_loff(file.data.get(), file.size);
    if (!loff.ok()) {
        out.error = loff.error;
        return out;
    }
    for (const index_directory &d : dirs.value.directories) {
        if (std::string_view(d.tag) != "DCHR")
            continue;
        for (std::size_t i = 0; i < d.count; ++i) {
            if (!d.used(index, i))
                continue;
            const std::uint8_t room = d.room(index, i);
            const auto at =
                std::find_if(loff.value.begin(), loff.value.end(), [&](const loff_entry &e) { return e.room == room; });
            const std::uint64_t target =
                at == loff.value.end() ? std::uint64_t(-1) : std::uint64_t(at->position) + d.offset(index, i);
            const auto block = std::find_if(blocks.begin(), blocks.end(),
                                            [&](const charset_place &p) { return p.position == target; });
            if (block == blocks.end()) {
                out.error = "DCHR entry " + std::to_string(i) + " (room " + std::to_string(room) + ", offset " +
                            std::to_string(d.offset(index, i)) + ") does not lead to a CHAR block of the LEC file";
                return out;
            }
            out.value.push_back({int(i), block->position, block->palette});
        }
    }
    return out;
}

std::vector<rgb8> charset_colours(const charset &c, const room_palette *room)
{
    const std::size_t n = std::size_t(1) << c.bits_per_pixel;
    std::vector<rgb8> colours(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (!room) {
            const auto level = std::uint8_t(n > 1 ? k * 255 / (n - 1) : 0);
            colours[k] = {level, level, level};
        } else if (k >= 1 && k <= 15) {
            colours[k] = (*room)[c.colour_map[k - 1]];
        } else {
            colours[k] = (*room)[k];
        }
    }
    return colours;
}

bool export_fonts(const lec_data &file, const std::string &dir, const std::vector<std::uint8_t> &index,
                  std::vector<manifest_font> &fonts, font_export_totals &totals, std::FILE *err, std::string &error)
{
    const outcome<std::vector<charset_place>> places =
        find_charsets(file, index.empty() ? nullptr : index.data(), index.size());
    if (!places.ok()) {
        std::fprintf(err, "pakvel-export: charsets: %s\n", places.error.c_str());
        ++totals.refused;
        return false;
    }
    if (places.value.empty())
        return true;
    const std::filesystem::path root(dir);
    if (!make_folder(root / "fonts", error))
        return false;
    bool ok = true;
    png_encoder encoder;
    std::vector<std::uint8_t> png;
    for (const charset_place &place : places.value) {
        manifest_font &font = fonts.emplace_back();
        font.number = place.number;
        const std::size_t extent = block_extent(file.data.get(), file.size, place.position);
        outcome<charset> decoded = decode_charset(file.data.get() + place.position, extent);
        std::optional<room_palette> room;
        if (decoded.ok() && place.palette != no_block) {
            palette_result p = decode_palette_block(file.data.get(), file.size, place.palette);
            if (p.ok())
                room = p.value;
            else
                decoded.error = p.error;
        }
        if (!decoded.ok()) {
            std::fprintf(err, "pakvel-export: charset %d: %s\n", place.number, decoded.error.c_str());
            font.error = decoded.error;
            ++totals.refused;
            ok = false;
            continue;
        }
        const charset &c = decoded.value;
        const std::vector<rgb8> colours = charset_colours(c, room ? &*room : nullptr);
        font.bits_per_pixel = c.bits_per_pixel;
        font.line_height = c.line_height;
        font.color_map = c.colour_map;
        font.sheet = font_folder_name(place.number) + "/sheet.png";

        if (!make_folder(root / font_folder_name(place.number), error))
            return false;
        output_dir folder;
        if (!folder.open((root / font_folder_name(place.number)).string(), error))
            return false;
        auto put = [&](const std::string &name, int width, int height, const std::uint8_t *pixels,
                       const std::vector<rgb8> &palette) {
            if (outcome<done> encoded = encoder.encode(png_source{width, height, nullptr, pixels}, palette, png);
                !encoded.ok()) {
                error = encoded.error;
                return false;
            }
            return folder.write(name, png, error);
        };
        for (int byte = 0; byte < charset_glyphs; ++byte) {
            const charset_glyph &g = c.glyphs[std::size_t(byte)];
            if (!g.present)
                continue;
            manifest_glyph &m = font.glyphs.emplace_back();
            m = {byte, g.width, g.height, g.x, g.y, std::nullopt};
            if (g.width == 0 || g.height == 0)
                continue;
            m.file = glyph_file_name(place.number, byte);
            if (!put(m.file->substr(font_folder_name(place.number).size() + 1), g.width, g.height, g.pixels.data(),
                     colours))
                return false;
            ++totals.glyphs;
        }
        // Labels in a colour of their own where the depth leaves one; an
        // 8-bit charset's labels share its colour 255.
        std::vector<rgb8> sheet_colours = colours;
        std::uint8_t label = 255;
        if (sheet_colours.size() < 256) {
            label = std::uint8_t(sheet_colours.size());
            sheet_colours.push_back({255, 0, 255});
        }
        const sheet_picture sheet = make_sheet(c, label);
        if (!put("sheet.png", sheet.width, sheet.height, sheet.pixels.data(), sheet_colours))
            return false;
        ++totals.charsets;
    }
    return ok;
}

void write_fonts_manifest(json_writer &w, const std::vector<manifest_font> &fonts)
{
    w.open("fonts", '[');
    for (const manifest_font &f : fonts) {
        w.open(nullptr, '{');
        w.number("number", f.number);
        if (!f.error.empty()) {
            w.string("error", f.error);
            w.close('}');
            continue;
        }
        w.number("bits_per_pixel", f.bits_per_pixel);
        w.number("line_height", f.line_height);
        w.open("color_map", '[');
        for (const std::uint8_t m : f.color_map)
            w.number(nullptr, m);
        w.close(']');
        w.string("sheet", f.sheet);
        w.open("glyphs", '[');
        for (const manifest_glyph &g : f.glyphs) {
            w.open(nullptr, '{');
            w.number("byte", g.byte);
            w.number("width", g.width);
            w.number("height", g.height);
            w.number("x", g.x);
            w.number("y", g.y);
            if (g.file)
                w.string("file", *g.file);
            else
                w.null("file");
            w.close('}');
        }
        w.close(']');
        w.close('}');
    }
    w.close(']');
}

bool export_font_files(const lec_data &file, const std::string &dir, const export_settings &settings,
                       export_outcome &result, export_totals &totals, std::FILE *err, std::string &error)
{
    std::vector<std::uint8_t> index;
    if (!settings.index.empty()) {
        const outcome<std::vector<std::uint8_t>> read = read_index_bytes(settings.index);
        if (!read.ok()) {
            std::fprintf(err, "%s: %s: %s\n", export_program_name, settings.index.c_str(), read.error.c_str());
            return false;
        }
        index = read.value;
    }
    font_export_totals counted;
    const bool ok = export_fonts(file, dir, index, result.fonts, counted, err, error);
    totals.charsets = counted.charsets;
    totals.glyphs = counted.glyphs;
    return ok;
}
