// A LEC file read whole into memory, XOR-decoded and walked. The games
// store every byte XOR 0x69; some tools write the file plain, which its
// first tag, "LECF" as it stands, tells.
#pragma once

#include "lec_index.h"
#include "outcome.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// The games' files hold a few tens of MB. A larger file is refused with a
// message naming it before anything is read.
constexpr std::uint64_t max_lec_file_bytes = std::uint64_t(1) << 30;

struct free_deleter {
    void operator()(unsigned char *p) const { std::free(p); }
};
// malloc'd, so that the ripper can take it over as its file buffer.
using lec_buffer = std::unique_ptr<unsigned char[], free_deleter>;

struct lec_data {
    lec_buffer data;   // the decoded bytes
    std::size_t size = 0;
    lec_index index;
    bool xor_coded = true;   // as the file was stored
};

// Decodes (unless it is plain) and walks a malloc'd file that it takes over.
// On a failure the value holds nothing.
outcome<lec_data> parse_lec(lec_buffer buffer, std::size_t size);

// Reads the file at `path` and parses it.
outcome<lec_data> read_lec_file(const char *path);

// The index file beside a LEC file: its stem (any letter case) with ".000";
// an exact stem wins over one that differs in case. Empty when there is none.
std::string find_index_beside(const std::string &lec_path);

// An index file read whole and decoded (some tools write it plain: its
// first tag, RNAM as it stands, says so).
outcome<std::vector<std::uint8_t>> read_index_bytes(const std::string &path);
