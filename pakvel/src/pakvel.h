// Shared state and entry points of the costume ripper.
// The reader, the decoders and the browser meet only here: the file buffer,
// the costume list, the decoded costume, and the single error path.
#pragma once

#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// ---- start-up and the single error path (startup.cpp) ----

// Leaves the graphics mode, shows the message, shuts Allegro down.
// The caller gives up at once and returns false up to main.
void fatal_error(const char *message);

// Tests capture messages instead of showing them; pass nullptr to restore.
// Returns the hook it replaces.
std::function<void(const char *)> set_fatal_error_hook(std::function<void(const char *)> hook);

// The whole program after Allegro's magic main: returns the exit code.
int run_pakvel(int argc, char *argv[]);

// When Allegro cannot start (no X display, mostly) it shows nothing itself,
// and allegro_message has nowhere to go: this one line, for standard error,
// says why. allegro_error_text is Allegro's own reason, often empty;
// display is the DISPLAY setting or null.
std::string start_failure_message(const char *allegro_error_text, const char *display);

// ---- blocks of the decoded file, shared by the reader and the decoder ----

// Callers make sure the four bytes lie inside the buffer.
inline bool tag_is(const unsigned char *at, const char *tag)
{
    return at[0] == std::uint8_t(tag[0]) && at[1] == std::uint8_t(tag[1]) && at[2] == std::uint8_t(tag[2]) &&
           at[3] == std::uint8_t(tag[3]);
}

// Block sizes are big-endian; callers make sure the four bytes are there.
inline std::uint32_t read_be32(const unsigned char *at)
{
    return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) | (std::uint32_t(at[2]) << 8) |
           std::uint32_t(at[3]);
}

// ---- the LEC reader (lec_reader.cpp) ----

constexpr std::size_t no_block = SIZE_MAX;   // "none" for a block reference
constexpr int max_costumes = 1024;
constexpr int max_rooms = 256;

struct costume_entry {
    std::size_t costume = no_block;   // position of the "COST" tag in file_buffer
    std::size_t palette = no_block;   // position of the "CLUT"/"APAL" tag, or no_block
};

struct room_record {
    std::size_t lflf_start = 0;
    std::uint32_t lflf_size = 0;
    std::size_t room_start = 0;
    std::uint32_t room_size = 0;
    std::size_t palette = no_block;   // the room's "CLUT"/"APAL" block, or no_block
};

extern unsigned char *file_buffer;      // whole file, XOR-decoded; owned until the browser frees it
extern std::size_t file_buffer_size;
extern costume_entry costume_list[max_costumes];
extern int costume_count;
extern room_record room_records[max_rooms];
extern int room_count;                  // rooms walked, in room_records

// The whole file is read into memory; the games' files hold a few tens of MB.
// A larger file is refused with a message naming it before anything is read.
constexpr std::uint64_t max_lec_file_bytes = std::uint64_t(1) << 30;

bool load_lec_file(const char *path);
void free_file_buffer();

// Undoes the file's XOR coding (every byte XOR 0x69) in place.
void xor_decode(unsigned char *data, std::size_t size);

// Walks a decoded file in place. Returns nullptr with the list, the count and
// the room records filled, or the message naming what is wrong with the list
// emptied (no partial result). Never reads outside data[0, size).
const char *walk_lec_blocks(const unsigned char *data, std::size_t size,
                            costume_entry (&list)[max_costumes], int &count,
                            room_record (&rooms)[max_rooms]);

// Takes over a malloc'd, still XOR-coded file: decodes it and walks it into
// file_buffer and costume_list. False after fatal_error, with the buffer freed.
bool parse_lec_buffer(unsigned char *buffer, std::size_t size);

// ---- the costume and palette decoder (costume.cpp) ----

enum { MODE_MI2 = 0, MODE_DOTT = 1 };
constexpr int max_tables = 16;
constexpr int max_images = 256;

struct rgb8 {
    std::uint8_t r = 0, g = 0, b = 0;
};

struct table_record {
    std::int16_t image_count = 0;
    std::uint16_t image_offsets[max_images] = {};   // byte offsets from the block start, 0 = empty slot
};

struct image_record {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    // Every slot that names the same picture points at the same bitmap. The
    // costume owns its bitmaps: destroy_costume_bitmaps frees each one once,
    // so nobody else may destroy it.
    BITMAP *bitmap = nullptr;
    bool valid = false;
};

// What the bitmaps of one costume's distinct pictures may take together: the
// pixels in the current colour depth and the pointer Allegro keeps for each
// row. A costume beyond it is refused before any of its bitmaps is made.
// Offsets are 16-bit, so every picture starts in the first 64 KB of its
// block, and a byte of run data paints at most 127.5 pixels: pictures that
// do not share their run data come near 8.4 million pixels (34 MB at 32 bits)
// only when they fill those 64 KB with the longest runs there are.
constexpr std::uint64_t max_costume_bitmap_bytes = std::uint64_t(64) << 20;

extern rgb8 costume_palette[256];
extern int costume_mode;
extern int offset_base;
extern int color_count;
extern std::uint8_t costume_color_map[32];   // Allegro owns the name color_map
extern table_record tables[max_tables];
extern image_record images[max_tables][max_images];

// What the pixels of the decoded bitmaps hold.
enum class costume_pixels {
    screen_colors,   // the palette colours, made with makecol in the current depth
    color_numbers,   // 8-bit bitmaps of the costume's colour numbers (0 to 15 or 31),
                     // which tell colour 0 apart from any colour of the same RGB
};

bool decode_palette(std::size_t block);
// Decodes each distinct picture once; slots naming the same offset share it.
bool decode_costume(std::size_t block, costume_pixels kind = costume_pixels::screen_colors);
// Frees the decoded costume's bitmaps and empties every image record.
void destroy_costume_bitmaps();

// ---- the browser (browser.cpp) ----

bool browse_costumes();

// Where the browser stands. The navigation below works on this and on the
// decoded costume only, so it runs without a screen.
struct browser_state {
    int current_costume = 0;
    int previous_costume = 0;   // before the last PgUp/PgDn: the direction for passing over
    int current_table = 0;
    int current_image = 0;
    bool reload = true;
    bool redraw = false;
    bool animating = false;        // the animation view of the costume instead of its pictures
    int palette_room = -1;         // whose room palette colours the costume; -1 its own
    bool palette_chosen = false;   // P pressed since the costume was loaded: the view names the palette
    rgb8 own_palette[256];         // the palette the costume's own room gives, kept while another shows
};

// What a key asks of the browser beyond moving through the costume.
// animation_key: a key the animation view handles itself.
enum class browser_action {
    none,
    leave,
    save_image,
    save_table,
    save_costume,
    toggle_animation,
    next_palette,
    animation_key
};

// -1 when there is none.
int first_table_with_images();
int first_valid_image(int table);
int next_valid_image(int table, int image);
int previous_valid_image(int table, int image);
int neighbour_table(int table, int step);   // step +1 or -1; passes over tables without a valid image

// Decodes the current costume, passing over costumes without images in the
// direction of travel. False after a reported error.
bool load_current_costume(browser_state &state);

// Applies one key (Allegro scan code) to the state.
browser_action apply_key(browser_state &state, int scancode);

// P: colours the current costume with the next room palette of the file
// (own room first, then the others round) and makes its pictures again in
// those colours. False after a reported error.
bool show_next_palette(browser_state &state);
// The line naming the palette in use, as the views show it.
std::string shown_palette_text(const browser_state &state);

// Composes the view of the current image on a 320x200 bitmap.
void compose_view(BITMAP *target, const browser_state &state);

// PCX saving into the current directory. False when a file could not be
// written; `failed` then names it and nothing after it was written.
// "c<costume>_t<table>_i<image>.<extension>": the one naming rule of saved
// pictures, whatever their format.
std::string image_file_name(int costume, int table, int image, const char *extension);
std::string pcx_file_name(int costume, int table, int image);
bool save_image_pcx(int costume, int table, int image, std::string &failed);
bool save_table_pcx(int costume, int table, std::string &failed);
bool save_costume_pcx(int costume, std::string &failed);
