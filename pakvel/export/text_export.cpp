// texts.po and charmap.txt. The PO file's revision date is the LEC file's
// modification time, so two exports of one file write the same bytes.
#include "text_export.h"
#include "export_jobs.h"
#include "json_writer.h"
#include "po_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

// A whole small file, or the errno.
int read_whole(const std::string &path, std::uint64_t limit, std::string &bytes)
{
    const unique_fd fd(open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0)
        return errno;
    if (std::uint64_t(info.st_size) > limit)
        return EFBIG;
    bytes.resize(std::size_t(info.st_size));
    return read_all(fd.get(), bytes.data(), bytes.size());
}

std::string revision_date(const std::string &lec_path)
{
    struct stat info {};
    std::time_t when = 0;
    if (::stat(lec_path.c_str(), &info) == 0)
        when = info.st_mtime;
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M+0000", &utc);
    return text;
}

std::string manifest_entry(const text_export_result &r)
{
    json_writer w;
    w.open(nullptr, '{');
    w.open("texts", '{');
    w.string("file", texts_file_name);
    w.number("texts", (long long)r.texts);
    w.number("scripts", (long long)r.scripts);
    w.open("refused", '[');
    for (const auto &[name, why] : r.refused) {
        w.open(nullptr, '{');
        w.string("script", name);
        w.string("error", why);
        w.close('}');
    }
    w.close(']');
    w.close('}');
    w.close('}');
    std::string text = w.finish();
    // The member alone: without the braces of the object around it.
    return text.substr(2, text.size() - 5);
}

}   // namespace

outcome<character_map> read_character_map(const std::string &dir, bool &found)
{
    const std::string path = dir + "/" + charmap_file_name;
    std::string text;
    found = false;
    if (const int code = read_whole(path, 1u << 20, text); code != 0) {
        outcome<character_map> result;
        if (code == ENOENT)
            result.value = default_character_map();
        else
            result.error = path + ": " + std::strerror(code);
        return result;
    }
    found = true;
    outcome<character_map> parsed = parse_character_map(text);
    if (!parsed.ok())
        parsed.error = path + ": " + parsed.error;
    return parsed;
}

bool export_texts(const lec_data &file, const std::string &lec_path, const std::string &dir, output_dir &out,
                  std::FILE *err, text_export_result &result, std::string &error)
{
    result = text_export_result{};
    const std::string index_path = find_index_beside(lec_path);
    std::vector<std::uint8_t> index;
    if (!index_path.empty()) {
        outcome<std::vector<std::uint8_t>> read = read_index_bytes(index_path);
        if (!read.ok()) {
            error = index_path + ": " + read.error;
            return false;
        }
        index = std::move(read.value);
    }
    const outcome<game_texts> found =
        find_game_texts(file.data.get(), file.size, file.index, index.empty() ? nullptr : index.data(), index.size());
    if (!found.ok()) {
        error = found.error;
        return false;
    }
    const game_texts &texts = found.value;
    if (texts.scripts.empty())
        return true;
    result.scripts_found = true;

    bool have_map = false;
    const outcome<character_map> map = read_character_map(dir, have_map);
    if (!map.ok()) {
        error = map.error;
        return false;
    }

    // Written entry by entry: tens of thousands of entries kept apart first
    // would cost more than the rest of the export.
    const std::size_t slash = lec_path.rfind('/');
    std::string po =
        write_po({slash == std::string::npos ? lec_path : lec_path.substr(slash + 1), revision_date(lec_path)}, {});
    po.reserve(po.size() + file.size / 4);
    po_entry e;
    e.has_context = true;
    const unsigned char *const lec = file.data.get();
    for (const game_script &s : texts.scripts) {
        if (!s.error.empty()) {
            const std::string name = script_name(s);
            std::fprintf(err, "%s: %s: its texts cannot be read: %s\n", export_program_name, name.c_str(),
                         s.error.c_str());
            result.refused.emplace_back(name, s.error);
            continue;
        }
        ++result.scripts;
        for (std::size_t k = 0; k < s.walk.texts.size(); ++k) {
            const script_text &t = s.walk.texts[k];
            e.context = text_context(s, k);
            e.id = decode_text(lec + s.code + t.at, t.length, map.value);
            append_po_entry(po, e);
            ++result.texts;
        }
    }
    if (!out.write(texts_file_name, std::span(reinterpret_cast<const std::uint8_t *>(po.data()), po.size()), error))
        return false;
    if (!have_map) {
        const std::string text = character_map_text(map.value);
        if (!out.write(charmap_file_name, std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()),
                       error))
            return false;
    }
    result.manifest_entry = manifest_entry(result);
    return true;
}

std::string manifest_with_texts(const std::string &manifest, const std::string &entry)
{
    const std::size_t end = manifest.rfind("\n}");
    if (entry.empty() || end == std::string::npos)
        return manifest;
    return manifest.substr(0, end) + ",\n" + entry + manifest.substr(end);
}
