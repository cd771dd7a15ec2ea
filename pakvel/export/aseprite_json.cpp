#include "aseprite_json.h"

#include "json_writer.h"

namespace {

void size_object(json_writer &w, const char *key, long long width, long long height)
{
    w.open(key, '{');
    w.number("w", width);
    w.number("h", height);
    w.close('}');
}

void rectangle(json_writer &w, const char *key, long long x, long long y, long long width, long long height)
{
    w.open(key, '{');
    w.number("x", x);
    w.number("y", y);
    w.number("w", width);
    w.number("h", height);
    w.close('}');
}

}   // namespace

std::string aseprite_json(const aseprite_sheet &sheet)
{
    json_writer w;
    w.text.reserve(300 * std::size_t(sheet.frame_count > 0 ? sheet.frame_count : 0) + 600);
    w.open(nullptr, '{');
    w.open("frames", '[');
    for (int f = 0; f < sheet.frame_count; ++f) {
        w.open(nullptr, '{');
        w.string("filename", sheet.title + " " + std::to_string(f));
        rectangle(w, "frame", static_cast<long long>(f) * sheet.frame_width, 0, sheet.frame_width, sheet.frame_height);
        w.boolean("rotated", false);
        w.boolean("trimmed", false);
        rectangle(w, "spriteSourceSize", 0, 0, sheet.frame_width, sheet.frame_height);
        size_object(w, "sourceSize", sheet.frame_width, sheet.frame_height);
        w.number("duration", sheet.duration_ms);
        w.close('}');
    }
    w.close(']');

    w.open("meta", '{');
    w.string("app", "pakvel-export");
    w.string("version", "1.0");
    w.string("image", sheet.image);
    // Aseprite's name for an indexed sheet.
    w.string("format", "I8");
    size_object(w, "size", static_cast<long long>(sheet.frame_width) * sheet.frame_count, sheet.frame_height);
    w.string("scale", "1");
    w.open("frameTags", '[');
    if (sheet.loop_from >= 0 && sheet.loop_from < sheet.frame_count) {
        w.open(nullptr, '{');
        w.string("name", "loop");
        w.number("from", sheet.loop_from);
        w.number("to", sheet.frame_count - 1);
        w.string("direction", "forward");
        w.close('}');
    }
    w.close(']');
    w.open("slices", '[');
    w.close(']');
    w.close('}');
    w.close('}');
    return w.finish();
}
