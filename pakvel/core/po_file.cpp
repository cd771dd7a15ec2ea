// PO files as gettext's own tools read them. Strings are written on one
// line each (editors and msgcat rewrap them as they like); the reader takes
// any wrapping, every comment kind and the C escapes gettext knows.
#include "po_file.h"
#include "text_codec.h"

#include <cctype>
#include <cstdio>

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

// The string of a line `"..."` (after any keyword), unescaped; false with
// `why` on anything else.
bool unquote(std::string_view s, std::string &out, std::string &why)
{
    s = trimmed(s);
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
        why = "wants a string in double quotes";
        return false;
    }
    s = s.substr(1, s.size() - 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            why = "a double quote inside a string must be written \\\"";
            return false;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == s.size()) {
            why = "a string ends in a lone backslash";
            return false;
        }
        switch (s[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        case '?': out += '?'; break;
        case 'x': {
            unsigned v = 0;
            std::size_t digits = 0;
            while (i + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) && digits < 2) {
                const char d = s[++i];
                v = v * 16 + unsigned(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
                ++digits;
            }
            if (digits == 0) {
                why = "\\x wants hex digits";
                return false;
            }
            out += char(v);
            break;
        }
        default:
            if (s[i] >= '0' && s[i] <= '7') {
                unsigned v = 0;
                std::size_t digits = 0;
                --i;
                while (i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7' && digits < 3) {
                    v = v * 8 + unsigned(s[++i] - '0');
                    ++digits;
                }
                out += char(v & 0xFF);
                break;
            }
            why = std::string("unknown escape \\") + s[i];
            return false;
        }
    }
    return true;
}

// Which string the continuation lines add to.
enum class field { none, context, id, plural, translation, other_translation };

std::string header_text(const po_header &header)
{
    return "Project-Id-Version: " + header.project +
           "\n"
           "Report-Msgid-Bugs-To: \n"
           "PO-Revision-Date: " +
           header.revision_date +
           "\n"
           "Last-Translator: \n"
           "Language-Team: \n"
           "Language: \n"
           "MIME-Version: 1.0\n"
           "Content-Type: text/plain; charset=UTF-8\n"
           "Content-Transfer-Encoding: 8bit\n";
}

// The charset a header's Content-Type names, or empty.
std::string header_charset(const std::string &header)
{
    const std::string key = "charset=";
    const std::size_t at = header.find(key);
    if (at == std::string::npos)
        return {};
    std::size_t end = at + key.size();
    while (end < header.size() && header[end] != '\n' && header[end] != ';' && !is_space(header[end]))
        ++end;
    return header.substr(at + key.size(), end - at - key.size());
}

bool same_letters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}   // namespace

std::string po_quoted(std::string_view s)
{
    std::string out;
    append_po_quoted(out, s);
    return out;
}

void append_po_quoted(std::string &out, std::string_view s)
{
    out += '"';
    for (const char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char octal[8];
                std::snprintf(octal, sizeof octal, "\\%03o", unsigned(static_cast<unsigned char>(c)));
                out += octal;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void append_po_entry(std::string &text, const po_entry &e)
{
    text += '\n';
    for (const std::string &comment : e.comments)
        text += "#. " + comment + "\n";
    if (e.fuzzy)
        text += "#, fuzzy\n";
    if (e.has_context) {
        text += "msgctxt ";
        append_po_quoted(text, e.context);
        text += '\n';
    }
    text += "msgid ";
    append_po_quoted(text, e.id);
    text += "\nmsgstr ";
    append_po_quoted(text, e.translation);
    text += '\n';
}

std::string write_po(const po_header &header, const std::vector<po_entry> &entries)
{
    std::string text;
    text.reserve(512 + entries.size() * 96);
    text += "msgid \"\"\nmsgstr \"\"\n";
    const std::string fields = header_text(header);
    std::size_t start = 0;
    while (start < fields.size()) {
        const std::size_t end = fields.find('\n', start) + 1;
        text += po_quoted(std::string_view(fields).substr(start, end - start)) + "\n";
        start = end;
    }
    for (const po_entry &e : entries)
        append_po_entry(text, e);
    return text;
}

outcome<std::vector<po_entry>> read_po(std::string_view text)
{
    outcome<std::vector<po_entry>> result;
    std::vector<po_entry> &entries = result.value;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    if (!is_utf8(text)) {
        result.error = "the file is not UTF-8";
        return result;
    }

    po_entry current;
    bool fuzzy_flag = false;
    bool has_id = false, has_translation = false;
    field last = field::none;
    int line = 0;
    auto fail = [&](const std::string &why) {
        result.error = "line " + std::to_string(line) + ": " + why;
        entries.clear();
    };
    // Ends the entry being read; false when it lacks msgid or msgstr.
    auto finish = [&]() -> bool {
        if (!has_id && !has_translation && !current.has_context) {
            return true;
        }
        if (!has_id || !has_translation) {
            fail(has_id ? "an entry without msgstr ends here" : "an entry without msgid ends here");
            return false;
        }
        if (current.id.empty() && !current.has_context) {
            const std::string charset = header_charset(current.translation);
            if (!charset.empty() && !same_letters(charset, "UTF-8") && !same_letters(charset, "CHARSET")) {
                fail("the header says charset=" + charset + "; this file must be UTF-8");
                return false;
            }
        } else {
            entries.push_back(std::move(current));
        }
        current = po_entry{};
        has_id = has_translation = false;
        last = field::none;
        return true;
    };

    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        ++line;
        const std::string_view s = trimmed(raw);
        if (s.empty() || s.starts_with("#~")) {
            if (end == text.size())
                break;
            continue;
        }
        if (s[0] == '#') {
            // A comment starts a new entry once the one before is whole.
            if (has_translation && !finish())
                return result;
            if (s.starts_with("#,")) {
                std::string_view flags = s.substr(2);
                while (!flags.empty()) {
                    const std::size_t comma = flags.find(',');
                    if (trimmed(flags.substr(0, comma)) == "fuzzy")
                        fuzzy_flag = true;
                    flags = comma == std::string_view::npos ? std::string_view{} : flags.substr(comma + 1);
                }
            }
            if (end == text.size())
                break;
            continue;
        }
        std::string why;
        if (s[0] == '"') {
            std::string more;
            if (!unquote(s, more, why)) {
                fail(why);
                return result;
            }
            switch (last) {
            case field::context: current.context += more; break;
            case field::id: current.id += more; break;
            case field::translation: current.translation += more; break;
            case field::plural:
            case field::other_translation: break;
            case field::none: fail("a string that follows no keyword"); return result;
            }
            if (end == text.size())
                break;
            continue;
        }
        const std::size_t space = s.find_first_of(" \t\"");
        const std::string_view keyword = s.substr(0, space);
        const std::string_view rest = space == std::string_view::npos ? std::string_view{} : s.substr(space);
        std::string value;
        if (!unquote(rest, value, why)) {
            fail(std::string(keyword) + ": " + why);
            return result;
        }
        if (keyword == "msgctxt" || (keyword == "msgid" && !current.has_context)) {
            if ((has_id || has_translation) && !finish())
                return result;
        }
        if (keyword == "msgctxt") {
            current.has_context = true;
            current.context = value;
            current.fuzzy = fuzzy_flag;
            fuzzy_flag = false;
            last = field::context;
        } else if (keyword == "msgid") {
            if (has_id) {
                fail("a second msgid in one entry");
                return result;
            }
            has_id = true;
            current.id = value;
            current.line = line;
            if (!current.has_context) {
                current.fuzzy = fuzzy_flag;
                fuzzy_flag = false;
            }
            last = field::id;
        } else if (keyword == "msgid_plural") {
            last = field::plural;
        } else if (keyword == "msgstr" || keyword == "msgstr[0]") {
            if (!has_id) {
                fail("msgstr before msgid");
                return result;
            }
            has_translation = true;
            current.translation = value;
            last = field::translation;
        } else if (keyword.starts_with("msgstr[")) {
            last = field::other_translation;
        } else {
            fail("unknown keyword " + std::string(keyword));
            return result;
        }
        if (end == text.size())
            break;
    }
    finish();
    return result;
}
