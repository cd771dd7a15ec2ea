// Entry types and actions: what an entry is and what the viewer does with
// it, decided only by substrings of its lower-cased name. Pure data and
// text formatting; the viewer shows the results.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tv {

// The action's caption before any typed entry was selected.
inline constexpr std::string_view kInitialActionCaption = "[Action]";

// One row of the type table, used when an entry is selected.
struct EntryTypeRow {
    std::string_view contains; // empty: matches every name (the last row)
    std::string_view typeText; // what the entry is, as the viewer names it
    std::string_view actionCaption; // empty: the action keeps its caption
    bool actionEnabled; // the entry's action can run
    bool saveBmpEnabled; // the entry can be saved as a BMP file
    // The row matches only the name's last extension, not its text anywhere
    // (so ".bm" does not claim "x.bmp.old" or "x.zbm").
    bool lastExtension = false;
};

// What the viewer does with an entry when it is opened.
enum class EntryAction { none, ViewTileScreen, ViewText, ViewFont, ViewTgaImage, ViewBitmap, PlayAudio };

// One row of the action table.
struct EntryActionRow {
    std::string_view contains;
    EntryAction action;
    bool lastExtension = false; // as in EntryTypeRow
};

// First match wins, in this order. The rows matched on the last extension
// name the kinds the older bundles hold; they come after the others, which
// keep their matching anywhere in the name.
inline constexpr std::array<EntryTypeRow, 27> kEntryTypeTable{{
    {".bmp", "Bitmap image", "View BMP image", true, true},
    {".til", "Tile", "View image", true, true},
    {".tab", "Text table", "Show text", true, false},
    {".aif", "Audio file", "Play AIF", true, false},
    {".tga", "TGA image", "View TGA image", true, true},
    {".laf", "LucasArt font", "View font", true, true},
    {".sur", "Model surface description", "View surface", true, false},
    {".wvc", "Wave (voice compressed)", "", false, false},
    {".anim", "Model animation", "", false, false},
    {".lua", "Lua script", "", false, false},
    {".cos", "Model costume", "", false, false},
    {".mesh", "Model mesh", "", false, false},
    {".spr", "Sprite", "", false, false},
    {".skl", "Model skeleton", "", false, false},
    {".lip", "Lip sync file", "", false, false},
    {".3do", "3D model", "", false, false, true},
    {".bm", "Background bitmap", "", false, false, true},
    {".zbm", "Depth bitmap", "", false, false, true},
    {".mat", "Model material", "", false, false, true},
    {".cmp", "Colour map", "", false, false, true},
    {".key", "Keyframe animation", "", false, false, true},
    {".set", "Set description", "", false, false, true},
    {".snm", "Cutscene movie", "", false, false, true},
    {".imu", "Music (iMUSE)", "", false, false, true},
    {".wav", "Wave audio", "", false, false, true},
    {".txt", "Text file", "Show text", true, false, true},
    {"", "?", "", false, false},
}};

// First match wins, in this order (not the order of the type table, so a
// name with two extensions can show one type and run another action).
inline constexpr std::array<EntryActionRow, 8> kEntryActionTable{{
    {".til", EntryAction::ViewTileScreen},
    {".tab", EntryAction::ViewText},
    {".sur", EntryAction::ViewText},
    {".laf", EntryAction::ViewFont},
    {".tga", EntryAction::ViewTgaImage},
    {".bmp", EntryAction::ViewBitmap},
    {".aif", EntryAction::PlayAudio},
    {".txt", EntryAction::ViewText, true},
}};

// Lower-cases A-Z only; every other byte (Windows-1252 letters included)
// stays as it is.
std::string lowerAscii(std::string_view name);

// The name's last extension: from its last "." to the end, when no folder
// separator follows that "."; empty otherwise.
std::string_view lastExtension(std::string_view name);

// The first row of the type table whose substring the lower-cased raw name
// contains; the "?" row when none does. Never fails.
const EntryTypeRow &entryTypeOf(std::string_view rawName);

// The action of the first matching row of the action table, or none.
EntryAction entryActionOf(std::string_view rawName);

// Decimal text with a full stop before every group of three digits
// ("2.147.483.647", "-1.000"), whatever the locale.
std::string GroupDigits(std::int32_t value);

// "0x" and eight upper-case hex digits of the 32-bit two's complement.
std::string offsetText(std::int32_t offset);

// GroupDigits(size) + " bytes".
std::string sizeText(std::int32_t size);

// Everything the viewer shows of one entry: its facts and which of its
// actions can run.
struct EntryInfo {
    std::string offset;
    std::string size;
    std::string_view typeText;
    std::string actionCaption; // the action's caption after the selection
    bool actionEnabled;
    bool saveBmpEnabled;
};

// The facts and action states of an entry. currentCaption is what the
// action shows now; untyped rows keep it.
EntryInfo describeEntry(std::string_view rawName, std::int32_t offset, std::int32_t size,
                        std::string_view currentCaption);

} // namespace tv
