#include "manifest_reader.h"

#include <nlohmann/json.hpp>

#include <climits>

using json = nlohmann::json;

namespace {

// The first thing wrong, as "where: what".
struct reader {
    std::string error;

    bool fail(const std::string &where, const std::string &what)
    {
        if (error.empty())
            error = where + ": " + what;
        return false;
    }

    bool whole(const json &object, const char *key, const std::string &where, int low, int high, int &out)
    {
        const auto it = object.find(key);
        if (it == object.end())
            return fail(where, std::string("\"") + key + "\" is missing");
        if (!it->is_number_integer())
            return fail(where, std::string("\"") + key + "\" is not a whole number");
        const long long v = it->get<long long>();
        if (v < low || v > high)
            return fail(where, std::string("\"") + key + "\" is " + std::to_string(v) + ", not from " +
                                   std::to_string(low) + " to " + std::to_string(high));
        out = int(v);
        return true;
    }

    bool text(const json &object, const char *key, const std::string &where, std::string &out)
    {
        const auto it = object.find(key);
        if (it == object.end())
            return fail(where, std::string("\"") + key + "\" is missing");
        if (!it->is_string())
            return fail(where, std::string("\"") + key + "\" is not a text");
        out = it->get<std::string>();
        return true;
    }
};

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parse_color(const std::string &text, rgb8 &out)
{
    if (text.size() != 7 || text[0] != '#')
        return false;
    int v[6];
    for (int i = 0; i < 6; ++i)
        if ((v[i] = hex_digit(text[std::size_t(i) + 1])) < 0)
            return false;
    out = rgb8{std::uint8_t(v[0] * 16 + v[1]), std::uint8_t(v[2] * 16 + v[3]), std::uint8_t(v[4] * 16 + v[5])};
    return true;
}

bool plain_file_name(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool read_costume(reader &r, const json &c, std::size_t n, manifest_costume_entry &out)
{
    const std::string where = "costumes[" + std::to_string(n) + "]";
    if (!c.is_object())
        return r.fail(where, "is not an object");
    if (!r.whole(c, "costume", where, 0, INT_MAX, out.costume))
        return false;
    // A costume the export refused has its number and its error only.
    if (!c.contains("mode"))
        return true;
    out.decoded = true;
    if (!r.text(c, "mode", where, out.mode))
        return false;
    if (out.mode != "MI2" && out.mode != "DOTT")
        return r.fail(where, "\"mode\" is \"" + out.mode + "\", not MI2 or DOTT");
    if (!r.whole(c, "colors", where, 16, 32, out.colors))
        return false;
    if (out.colors != 16 && out.colors != 32)
        return r.fail(where, "\"colors\" is " + std::to_string(out.colors) + ", not 16 or 32");
    const auto palette = c.find("palette");
    if (palette == c.end() || !palette->is_array())
        return r.fail(where, "\"palette\" is missing or not a list");
    if (palette->size() != std::size_t(out.colors))
        return r.fail(where, "\"palette\" has " + std::to_string(palette->size()) + " colours, not " +
                                 std::to_string(out.colors));
    for (std::size_t i = 0; i < palette->size(); ++i) {
        const json &p = (*palette)[i];
        rgb8 colour;
        if (!p.is_string() || !parse_color(p.get<std::string>(), colour))
            return r.fail(where, "palette colour " + std::to_string(i) + " is not written #rrggbb");
        out.palette.push_back(colour);
    }
    return true;
}

bool read_image(reader &r, const json &i, std::size_t n, manifest_picture_entry &out)
{
    const std::string where = "images[" + std::to_string(n) + "]";
    if (!i.is_object())
        return r.fail(where, "is not an object");
    if (!r.text(i, "file", where, out.file))
        return false;
    if (!plain_file_name(out.file))
        return r.fail(where, "\"file\" is not a plain file name");
    return r.whole(i, "costume", where, 0, INT_MAX, out.costume) && r.whole(i, "table", where, 0, 15, out.table) &&
           r.whole(i, "image", where, 0, 255, out.image) && r.whole(i, "width", where, 1, 65535, out.width) &&
           r.whole(i, "height", where, 1, 65535, out.height) && r.whole(i, "x", where, -32768, 32767, out.x) &&
           r.whole(i, "y", where, -32768, 32767, out.y);
}

bool read_room_object(reader &r, const json &o, const std::string &where, manifest_room_picture &out)
{
    if (!o.is_object())
        return r.fail(where, "is not an object");
    if (!r.text(o, "file", where, out.file))
        return false;
    if (!plain_file_name(out.file))
        return r.fail(where, "\"file\" is not a plain file name");
    return r.whole(o, "id", where, 0, 65535, out.object) && r.whole(o, "state", where, 0, 255, out.state) &&
           r.whole(o, "x", where, -32768, 32767, out.x) && r.whole(o, "y", where, -32768, 32767, out.y) &&
           r.whole(o, "width", where, 1, 65535, out.width) && r.whole(o, "height", where, 1, 65535, out.height);
}

bool read_room(reader &r, const json &room, std::size_t n, manifest_room_entry &out)
{
    const std::string where = "rooms[" + std::to_string(n) + "]";
    if (!room.is_object())
        return r.fail(where, "is not an object");
    if (!r.whole(room, "number", where, 0, 255, out.number))
        return false;
    if (!room.contains("width"))
        return true;   // refused by the export: its number and its error only
    out.decoded = true;
    if (!r.whole(room, "width", where, 1, 65535, out.width) || !r.whole(room, "height", where, 1, 65535, out.height))
        return false;
    const auto transparent = room.find("transparent");
    if (transparent != room.end() && !transparent->is_null() &&
        !r.whole(room, "transparent", where, 0, 255, out.transparent))
        return false;
    const auto background = room.find("background");
    if (background != room.end() && !background->is_null()) {
        manifest_room_picture &b = out.pictures.emplace_back();
        if (!r.text(room, "background", where, b.file))
            return false;
        if (!plain_file_name(b.file))
            return r.fail(where, "\"background\" is not a plain file name");
        b.width = out.width;
        b.height = out.height;
    }
    const auto objects = room.find("objects");
    if (objects == room.end())
        return true;
    if (!objects->is_array())
        return r.fail(where, "\"objects\" is not a list");
    for (std::size_t i = 0; i < objects->size(); ++i)
        if (!read_room_object(r, (*objects)[i], where + ".objects[" + std::to_string(i) + "]",
                              out.pictures.emplace_back()))
            return false;
    return true;
}

// The manifest's tree built as the parser goes, but for the top-level
// "images" list: each of its pictures is read into its entry as soon as it
// is whole and then dropped, so that tens of thousands of them never stand
// in memory as a tree at once. Everything else is as json::parse builds it
// (a key given twice keeps its last value).
class manifest_builder : public nlohmann::json_sax<json> {
public:
    explicit manifest_builder(json &root) : root_(root) {}

    // The pictures of the last top-level "images" list, and the first thing
    // wrong with them.
    std::vector<manifest_picture_entry> images;
    reader images_read;

    bool null() override { return put(nullptr); }
    bool boolean(bool v) override { return put(v); }
    bool number_integer(number_integer_t v) override { return put(v); }
    bool number_unsigned(number_unsigned_t v) override { return put(v); }
    bool number_float(number_float_t v, const string_t &) override { return put(v); }
    bool string(string_t &v) override { return put(v); }
    bool binary(binary_t &v) override { return put(std::move(v)); }
    bool start_object(std::size_t) override { return open(json::value_t::object); }
    bool start_array(std::size_t) override { return open(json::value_t::array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t &k) override
    {
        if (stack_.size() == 1)
            top_key_ = k;
        member_ = &(*stack_.back())[k];
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    bool in_images() const { return images_list_ && stack_.size() == 2 && stack_.back() == images_list_; }

    template <typename Value>
    json *place(Value &&v)
    {
        if (stack_.empty()) {
            root_ = json(std::forward<Value>(v));
            return &root_;
        }
        if (in_images()) {
            picture_ = json(std::forward<Value>(v));
            return &picture_;
        }
        if (stack_.back()->is_array()) {
            stack_.back()->emplace_back(std::forward<Value>(v));
            return &stack_.back()->back();
        }
        *member_ = json(std::forward<Value>(v));
        return member_;
    }

    template <typename Value>
    bool put(Value &&v)
    {
        const bool picture = in_images();
        if (stack_.size() == 1 && top_key_ == "images")
            start_images(nullptr);
        place(std::forward<Value>(v));
        if (picture)
            read_picture();
        return true;
    }

    bool open(json::value_t kind)
    {
        const bool list =
            kind == json::value_t::array && stack_.size() == 1 && root_.is_object() && top_key_ == "images";
        if (stack_.size() == 1 && top_key_ == "images")
            start_images(nullptr);
        json *at = place(kind);
        stack_.push_back(at);
        if (list)
            start_images(at);
        return true;
    }

    bool close()
    {
        stack_.pop_back();
        if (in_images())
            read_picture();
        return true;
    }

    // A new top-level "images" value: it replaces any earlier one.
    void start_images(json *list)
    {
        images.clear();
        images_read = reader{};
        images_list_ = list;
        top_key_.clear();
    }

    void read_picture()
    {
        const std::size_t n = images.size();
        if (images_read.error.empty())
            read_image(images_read, picture_, n, images.emplace_back());
        else
            images.emplace_back();
        picture_ = json();
    }

    json &root_;
    std::vector<json *> stack_;
    json *member_ = nullptr;
    std::string top_key_;
    json *images_list_ = nullptr;
    json picture_;
};

}   // namespace

outcome<import_manifest> read_manifest(std::string_view text)
{
    outcome<import_manifest> result;
    if (text.size() > max_manifest_bytes) {
        result.error = "the manifest is larger than " + std::to_string(max_manifest_bytes >> 20) + " MB";
        return result;
    }
    json doc;
    manifest_builder builder(doc);
    if (!json::sax_parse(text.begin(), text.end(), &builder)) {
        result.error = "the manifest is not valid JSON";
        return result;
    }
    reader r;
    import_manifest &m = result.value;
    if (!doc.is_object()) {
        result.error = "the manifest is not a JSON object";
        return result;
    }
    if (r.whole(doc, "costume_count", "the manifest", 0, INT_MAX, m.costume_count)) {
        const auto costumes = doc.find("costumes");
        const auto images = doc.find("images");
        if (costumes == doc.end() || !costumes->is_array())
            r.fail("the manifest", "\"costumes\" is missing or not a list");
        else if (images == doc.end() || !images->is_array())
            r.fail("the manifest", "\"images\" is missing or not a list");
        else {
            for (std::size_t n = 0; n < costumes->size() && r.error.empty(); ++n)
                read_costume(r, (*costumes)[n], n, m.costumes.emplace_back());
            if (r.error.empty()) {
                r.error = builder.images_read.error;
                m.images = std::move(builder.images);
            }
            const auto rooms = doc.find("rooms");
            if (r.error.empty() && rooms != doc.end() && !rooms->is_array())
                r.fail("the manifest", "\"rooms\" is not a list");
            else if (rooms != doc.end())
                for (std::size_t n = 0; n < rooms->size() && r.error.empty(); ++n)
                    read_room(r, (*rooms)[n], n, m.rooms.emplace_back());
        }
    }
    if (!r.error.empty()) {
        result.value = import_manifest{};
        result.error = r.error;
    }
    return result;
}
