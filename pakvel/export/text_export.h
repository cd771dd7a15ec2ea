// The game's texts as DIR/texts.po for translators: one entry per text of
// every script in file order, named by where it lives (msgctxt), decoded
// through DIR/charmap.txt (written with the default map when missing).
// pakvel-import reads both files back.
#pragma once

#include "game_texts.h"
#include "lec_file.h"
#include "output_dir.h"
#include "text_codec.h"

#include <cstdio>
#include <string>
#include <vector>

inline constexpr char texts_file_name[] = "texts.po";
inline constexpr char charmap_file_name[] = "charmap.txt";

// DIR/charmap.txt, or the default map when the file is missing.
// `found` says which. Refused with the file's name and line.
outcome<character_map> read_character_map(const std::string &dir, bool &found);

struct text_export_result {
    bool scripts_found = false;   // false: the file has no scripts, nothing is written
    std::size_t texts = 0, scripts = 0;
    std::vector<std::pair<std::string, std::string>> refused;   // script name, why
    std::string manifest_entry;   // the manifest's "texts" member, indented for it
};

// Finds, walks and writes the texts of `file` (its index file found beside
// `lec_path`). Each script that cannot be walked is named on `err` and left
// out. False with `error` when a file cannot be read or written.
bool export_texts(const lec_data &file, const std::string &lec_path, const std::string &dir, output_dir &out,
                  std::FILE *err, text_export_result &result, std::string &error);

// Adds the "texts" member to a manifest's text (the JSON object it ends).
std::string manifest_with_texts(const std::string &manifest, const std::string &entry);
