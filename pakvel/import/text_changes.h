// The translated texts of DIR/texts.po as new blocks for the LEC file:
// every script with a changed text rebuilt (its jumps and its object's verb
// table moved with the texts), for pakvel-import to write in the same
// rewrite as the pictures.
#pragma once

#include "block_rewrite.h"
#include "lec_file.h"

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

// One changed text as the report names it.
struct changed_text {
    std::string context;   // its msgctxt
    std::size_t old_bytes = 0, new_bytes = 0;
};

struct text_changes {
    bool present = false;   // DIR holds texts.po
    std::vector<block_replacement> blocks;   // one per changed script block, in file order
    std::vector<changed_text> texts;   // in file order
    std::vector<std::string> padded;   // objects' names padded for a longer name a script gives them
    std::size_t scripts = 0;   // scripts rebuilt
    std::int64_t grown = 0;   // bytes the blocks grow by together
};

// Reads DIR/texts.po (nothing when it is missing) and DIR/charmap.txt (the
// default map when missing) and builds the new blocks. Refused with the reason, naming every entry refused and why, one per line.
outcome<text_changes> collect_text_changes(const lec_data &file, const unsigned char *index, std::size_t index_size,
                                           const std::string &dir);

// Whether DIR holds texts.po and no manifest.json: texts alone, no pictures.
bool texts_alone(const std::string &dir);

// -v: one line per changed text and per padded name.
void report_texts(std::FILE *out, const text_changes &texts, bool dry_run);

// The summary's line for the texts: how many, in how many scripts, bytes.
void print_text_summary(std::FILE *out, const text_changes &texts, bool dry_run);
