// gettext PO files, as translators' editors (Poedit, Lokalize, Weblate) and
// msgfmt read and write them: a header entry, then entries of msgctxt,
// msgid and msgstr with C escapes, strings split over lines, comments and
// flags. Pure: entries in, text out; text in, entries or the line and the
// reason out.
#pragma once

#include "outcome.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct po_entry {
    bool has_context = false;
    std::string context;   // msgctxt
    std::string id;   // msgid
    std::string translation;   // msgstr (msgstr[0] of a plural entry)
    bool fuzzy = false;   // "#, fuzzy": a translator's guess, not applied
    std::vector<std::string> comments;   // "#." lines written for the translator, without the "#. "
    int line = 0;   // where its msgid stands in the file read
};

// The header entry's fields, in this order: each "Name: value".
struct po_header {
    std::string project;   // Project-Id-Version
    std::string revision_date;   // PO-Revision-Date, as YYYY-MM-DD HH:MM+ZZZZ
};

// The file: the header entry, then the entries in the order given.
std::string write_po(const po_header &header, const std::vector<po_entry> &entries);

// Every entry but the header (msgid "" without msgctxt) and obsolete ones
// (#~). Refused, with the line: a keyword or string the format does not
// have, an entry without msgid or msgstr, a bad escape, a header naming a
// charset other than UTF-8, text that is not UTF-8.
outcome<std::vector<po_entry>> read_po(std::string_view text);

// A string as a PO file quotes it: "..." with C escapes.
std::string po_quoted(std::string_view s);
void append_po_quoted(std::string &out, std::string_view s);

// One entry as write_po writes it (its blank line first), added to `out`:
// for writers that make the entries one at a time.
void append_po_entry(std::string &out, const po_entry &entry);
