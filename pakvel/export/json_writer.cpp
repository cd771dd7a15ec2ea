#include "json_writer.h"

#include <nlohmann/json.hpp>

#include <charconv>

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

}   // namespace

void json_writer::open(const char *key, char bracket)
{
    item(key);
    text += bracket;
    first_ = true;
    ++depth_;
}

void json_writer::close(char bracket)
{
    --depth_;
    if (!first_) {
        text += '\n';
        indent();
    }
    text += bracket;
    first_ = false;
}

void json_writer::string(const char *key, std::string_view value)
{
    item(key);
    quoted(text, value);
}

void json_writer::number(const char *key, long long value)
{
    item(key);
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

void json_writer::boolean(const char *key, bool value)
{
    item(key);
    text += value ? "true" : "false";
}

void json_writer::null(const char *key)
{
    item(key);
    text += "null";
}

std::string json_writer::finish()
{
    text += '\n';
    return std::move(text);
}

void json_writer::item(const char *key)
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
