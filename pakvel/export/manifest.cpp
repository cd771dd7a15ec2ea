#include "manifest.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

void quoted(std::string &out, std::string_view text)
{
    bool plain = true;
    for (const char c : text)
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
            plain = false;
            break;
        }
    if (plain) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Writes members of objects and items of arrays with their commas and
// indentation; `open`/`close` nest.
class writer {
public:
    std::string text;

    void open(const char *key, char bracket)
    {
        item(key);
        text += bracket;
        first_ = true;
        ++depth_;
    }
    void close(char bracket)
    {
        --depth_;
        if (!first_) {
            text += '\n';
            indent();
        }
        text += bracket;
        first_ = false;
    }
    void string(const char *key, std::string_view value)
    {
        item(key);
        quoted(text, value);
    }
    void number(const char *key, long long value)
    {
        item(key);
        text += std::to_string(value);
    }
    void null(const char *key)
    {
        item(key);
        text += "null";
    }

private:
    // A key of nullptr: an array item.
    void item(const char *key)
    {
        if (depth_ > 0) {
            text += first_ ? "\n" : ",\n";
            indent();
        }
        first_ = false;
        if (key) {
            quoted(text, key);
            text += ": ";
        }
    }
    void indent() { text.append(std::size_t(depth_) * 2, ' '); }

    int depth_ = 0;
    bool first_ = true;
};

std::string hex_color(const rgb8 &c)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

} // namespace

std::string sheet_file_name(int costume)
{
    char name[32];
    std::snprintf(name, sizeof name, "c%d_sheet.png", costume);
    return name;
}

std::string manifest_text(const std::string &lec_name, int costumes_in_file,
                          const std::vector<manifest_costume> &costumes, const std::vector<manifest_image> &image_list)
{
    writer w;
    w.text.reserve(256 * image_list.size() + 512 * costumes.size() + 256);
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
    w.close('}');
    w.text += '\n';
    return w.text;
}
