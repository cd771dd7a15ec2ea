#include "manifest.h"

#include "animation.h"
#include "font_export.h"
#include "json_writer.h"

#include <cstdio>

namespace {

std::string hex_color(const rgb8 &c)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

}   // namespace

std::string sheet_file_name(int costume)
{
    char name[32];
    std::snprintf(name, sizeof name, "c%d_sheet.png", costume);
    return name;
}

std::string room_background_file_name(int room)
{
    char name[32];
    std::snprintf(name, sizeof name, "r%d_background.png", room);
    return name;
}

std::string room_object_file_name(int room, int object, int state)
{
    char name[64];
    std::snprintf(name, sizeof name, "r%d_o%d_s%d.png", room, object, state);
    return name;
}

std::string animation_file_name(int costume, int record, const char *extension)
{
    char name[64];
    std::snprintf(name, sizeof name, "c%d_a%d.%s", costume, record, extension);
    return name;
}

std::string manifest_text(const std::string &lec_name, int costumes_in_file,
                          const std::vector<manifest_costume> &costumes, const std::vector<manifest_image> &image_list,
                          const std::vector<manifest_room> *rooms, const std::vector<manifest_font> *fonts)
{
    std::size_t animations = 0;
    for (const manifest_costume &c : costumes)
        animations += c.animations ? c.animations->size() : 0;
    json_writer w;
    w.text.reserve(320 * image_list.size() + 1024 * costumes.size() + 400 * animations + 256);
    w.open(nullptr, '{');
    w.string("file", lec_name);
    w.number("costume_count", costumes_in_file);

    w.open("costumes", '[');
    for (const manifest_costume &c : costumes) {
        w.open(nullptr, '{');
        w.number("costume", c.costume);
        if (!c.decoded) {
            w.string("error", c.error);
            w.close('}');
            continue;
        }
        w.string("mode", c.mode);
        w.number("colors", c.colors);
        w.open("palette", '[');
        for (const rgb8 &p : c.palette)
            w.string(nullptr, hex_color(p));
        w.close(']');
        w.number("images", static_cast<long long>(c.images));
        if (!c.error.empty())
            w.string("error", c.error);
        if (c.sheet)
            w.string("sheet", *c.sheet);
        else
            w.null("sheet");
        w.number("sheet_width", static_cast<long long>(c.sheet_width));
        w.number("sheet_height", static_cast<long long>(c.sheet_height));
        if (c.animations) {
            w.open("animations", '[');
            for (const manifest_animation &a : *c.animations) {
                w.open(nullptr, '{');
                w.number("record", a.record);
                w.number("chore", a.chore);
                w.string("direction", direction_name(a.direction));
                w.boolean("mirrored", a.mirrored);
                w.number("frames", a.frames);
                if (a.loop_start >= 0)
                    w.number("loop_start", a.loop_start);
                else
                    w.null("loop_start");
                w.number("frame_width", a.frame_width);
                w.number("frame_height", a.frame_height);
                w.number("anchor_x", a.anchor_x);
                w.number("anchor_y", a.anchor_y);
                w.number("frame_ms", a.frame_ms);
                w.string("sheet", animation_file_name(c.costume, a.record, "png"));
                w.string("gif", animation_file_name(c.costume, a.record, "gif"));
                w.close('}');
            }
            w.close(']');
        }
        if (!c.animation_errors.empty()) {
            w.open("animation_errors", '[');
            for (const manifest_animation_error &e : c.animation_errors) {
                w.open(nullptr, '{');
                if (e.record >= 0)
                    w.number("record", e.record);
                w.string("error", e.error);
                w.close('}');
            }
            w.close(']');
        }
        w.close('}');
    }
    w.close(']');

    w.open("images", '[');
    for (const manifest_image &i : image_list) {
        w.open(nullptr, '{');
        w.string("file", image_file_name(i.costume, i.table, i.image, "png"));
        w.number("costume", i.costume);
        w.number("table", i.table);
        w.number("image", i.image);
        w.number("width", i.width);
        w.number("height", i.height);
        w.number("x", i.x);
        w.number("y", i.y);
        w.string("mode", i.mode);
        w.number("colors", i.colors);
        w.string("sheet", sheet_file_name(i.costume));
        w.number("sheet_x", i.sheet_x);
        w.number("sheet_y", i.sheet_y);
        w.close('}');
    }
    w.close(']');

    if (rooms) {
        w.open("rooms", '[');
        for (const manifest_room &r : *rooms) {
            w.open(nullptr, '{');
            w.number("number", r.number);
            if (!r.decoded) {
                w.string("error", r.error);
                w.close('}');
                continue;
            }
            w.number("width", r.width);
            w.number("height", r.height);
            w.open("codecs", '[');
            for (const int codec : r.codecs)
                w.number(nullptr, codec);
            w.close(']');
            if (r.transparent >= 0)
                w.number("transparent", r.transparent);
            else
                w.null("transparent");
            if (r.background)
                w.string("background", *r.background);
            else
                w.null("background");
            w.open("objects", '[');
            for (const manifest_room_object &o : r.objects) {
                w.open(nullptr, '{');
                w.number("id", o.id);
                w.number("state", o.state);
                w.number("x", o.x);
                w.number("y", o.y);
                w.number("width", o.width);
                w.number("height", o.height);
                w.string("file", o.file);
                w.close('}');
            }
            w.close(']');
            w.close('}');
        }
        w.close(']');
    }
    if (fonts)
        write_fonts_manifest(w, *fonts);
    w.close('}');
    return w.finish();
}
