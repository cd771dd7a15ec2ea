// Every script of a decoded LEC file that carries texts, in file order:
// global scripts (SCRP, numbered by the index file's DSCR directory), each
// room's local (LSCR), entry (ENCD) and exit (EXCD) scripts, its objects'
// verb code (OBCD > VERB) and names (OBCD > OBNA); each walked for its
// texts and jumps. Pure: the files' bytes in, the scripts out.
#pragma once

#include "index_file.h"
#include "lec_index.h"
#include "outcome.h"
#include "script_walk.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class script_kind { global, local, entry, exit, verbs, object_name };

struct game_script {
    script_kind kind = script_kind::global;
    int room = 0;   // the room's number in LOFF
    int number = 0;   // global or local script number, or the object's id
    std::size_t block = 0;   // the block a change replaces: SCRP, LSCR, ENCD, EXCD or OBCD
    std::size_t code = 0;   // where the walked bytes start (the name's for object_name)
    std::size_t code_size = 0;
    std::size_t verb = no_block;   // verbs: the VERB tag, whose table's offsets count from it
    std::size_t verb_table = 0;   // verbs: bytes of the table (its 00 included)
    std::string error;   // why its texts cannot be read; empty when walked
    script_walk walk;   // texts at positions relative to `code`
};

struct game_texts {
    script_version version = script_version::v5;
    std::vector<game_script> scripts;   // in file order
    std::size_t text_count() const;
    std::size_t refused_count() const;
};

// The script version of the file's games: v6 when its costumes (or, without
// costumes, its palettes, APAL in PALS) are those of DOTT mode, else v5.
script_version file_script_version(const unsigned char *lec, std::size_t size, const lec_index &walk);

// Finds and walks every script. `index` may be null (no index file): global
// scripts then have no number and are refused by name. A damaged block tree
// refuses the whole file; a script that cannot be walked is kept with its
// error.
outcome<game_texts> find_game_texts(const unsigned char *lec, std::size_t size, const lec_index &walk,
                                    const unsigned char *index, std::size_t index_size);

// How messages and the PO file name a script: "script 3", "room 2 local
// 200", "room 2 entry", "room 2 exit", "room 2 object 17 verbs", "room 2
// object 17 name".
std::string script_name(const game_script &script);

// The msgctxt of a script's text k: the name and " #k", an object's name
// alone.
std::string text_context(const game_script &script, std::size_t k);
