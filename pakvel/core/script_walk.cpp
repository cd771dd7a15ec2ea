// The walk of one script's instructions, both script versions. Every
// opcode is sized from its own table below; what the tables do not name is
// refused, never skipped over, so a text or a jump is only ever reported
// where the script really holds one. docs/script-texts.md gives the tables'
// sources and the choices made where the documentation is silent.
#include "script_walk.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <string>

std::size_t escape_length(const unsigned char *text, std::size_t size, script_version)
{
    if (size < 2)
        return 0;
    const unsigned code = text[1];
    if (code == 0x01 || code == 0x02 || code == 0x03 || code == 0x08)
        return 2;
    if (size < 4)
        return 0;
    // A voice reference: its two 32-bit values spread over four groups,
    // each group sized like any one-word escape.
    if (code == 0x0A && size >= 16) {
        bool voice = true;
        for (std::size_t group = 4; group < 16; group += 4)
            voice = voice && text[group] == 0xFF && text[group + 1] == 0x0A;
        if (voice)
            return 16;
    }
    return 4;
}

std::size_t text_end(const unsigned char *text, std::size_t size, script_version version)
{
    std::size_t i = 0;
    while (i < size) {
        if (text[i] == 0x00)
            return i;
        if (text[i] != 0xFF) {
            ++i;
            continue;
        }
        const std::size_t escape = escape_length(text + i, size - i, version);
        if (escape == 0)
            return size;
        i += escape;
    }
    return size;
}

namespace {

struct refusal {
    std::string reason;
};

// What an opcode holds inline, SCUMM v5. Parameters marked p8 are a byte,
// or a variable when their parameter bit is set; p16 a word or a variable.
enum class v5 : unsigned char {
    unknown,
    none,
    byte,   // one constant byte
    begin_override,   // one byte: non-zero begins, and a jump follows
    p8,
    p16,
    p8_p8,
    p8_p16,
    p16_p8,
    p8_p16_p16,
    result,
    result_p8,
    result_p16,
    result_p8_p8,
    result_p16_p16,
    var,
    compare,   // var p16 jump
    zero_test,   // var jump
    jump,
    script_args,   // p8 list
    start_object,   // p16 p8 list
    list,
    set_class,   // p16 list
    if_class_of_is,   // p16 list jump
    is_actor_in_box,   // p8 p8 jump
    walk_actor_to_actor,   // p8 p8 byte
    load_room_with_ego,   // p16 p8 word word
    lights,   // p8 byte byte
    delay,   // three constant bytes
    set_var_range,
    do_sentence,
    draw_object,
    draw_box,
    resource_routines,
    actor_ops,
    print,
    print_ego,
    string_ops,
    cursor_command,
    matrix_ops,
    room_ops,
    set_object_name,
    verb_ops,
    save_restore_verbs,
    expression,
    wait,
    pseudo_room,
};

// What an opcode holds inline, SCUMM v6: most take their operands from the
// stack and hold nothing but the opcode.
enum class v6 : unsigned char {
    unknown,
    none,
    byte,
    word,
    jump,
    begin_override,   // nothing inline; its jump follows
    text,
    sub,   // a sub-opcode byte, nothing else inline
    sub_word,   // a sub-opcode byte and a word
    print,
    actor_ops,
    verb_ops,
    array_ops,
    wait,
};

template <typename Kind>
struct table {
    std::array<Kind, 256> kind{};
    void set(Kind k, std::initializer_list<unsigned> opcodes)
    {
        for (const unsigned o : opcodes)
            kind[o] = k;
    }
    void range(Kind k, unsigned first, unsigned last)
    {
        for (unsigned o = first; o <= last; ++o)
            kind[o] = k;
    }
};

table<v5> make_v5_table()
{
    table<v5> t;
    // ifState/ifNotState, pickupObjectOld and oldRoomEffect belong to the
    // versions before 5; 0xA7 is not named for version 5.
    t.set(v5::none, {0x00, 0x20, 0x80, 0xA0, 0xC0});
    t.set(v5::byte, {0x98});
    t.set(v5::begin_override, {0x58});
    t.set(v5::p8, {0x02, 0x82, 0x1C, 0x9C, 0x3C, 0xBC, 0x52, 0xD2, 0x60, 0xE0, 0x62, 0xE2, 0x72, 0xF2});
    t.set(v5::p16, {0x12, 0x92, 0x32, 0xB2, 0x6B, 0xEB, 0x6E, 0xEE});
    t.set(v5::p8_p8, {0x11, 0x51, 0x91, 0xD1, 0x2D, 0x6D, 0xAD, 0xED});
    t.set(v5::p8_p16, {0x09, 0x49, 0x89, 0xC9, 0x0E, 0x4E, 0x8E, 0xCE, 0x36, 0x76, 0xB6, 0xF6});
    t.set(v5::p16_p8, {0x07, 0x47, 0x87, 0xC7, 0x25, 0x65, 0xA5, 0xE5, 0x29, 0x69, 0xA9, 0xE9});
    t.set(v5::p8_p16_p16, {0x01, 0x21, 0x41, 0x61, 0x81, 0xA1, 0xC1, 0xE1});
    t.set(v5::p8_p16_p16, {0x1E, 0x3E, 0x5E, 0x7E, 0x9E, 0xBE, 0xDE, 0xFE});
    t.set(v5::result, {0x46, 0xC6});
    t.set(v5::result_p8, {0x03, 0x83, 0x06, 0x86, 0x16, 0x96, 0x22, 0xA2, 0x31, 0xB1, 0x3B, 0xBB, 0x56, 0xD6,
                          0x63, 0xE3, 0x67, 0xE7, 0x68, 0xE8, 0x6C, 0xEC, 0x71, 0xF1, 0x7B, 0xFB, 0x7C, 0xFC});
    t.set(v5::result_p16, {0x0F, 0x8F, 0x10, 0x90, 0x17, 0x97, 0x1A, 0x9A, 0x1B, 0x9B, 0x23, 0xA3,
                           0x3A, 0xBA, 0x43, 0xC3, 0x57, 0xD7, 0x5A, 0xDA, 0x5B, 0xDB, 0x66, 0xE6});
    t.set(v5::result_p8_p8, {0x35, 0x75, 0xB5, 0xF5, 0x3D, 0x7D, 0xBD, 0xFD});
    t.set(v5::result_p16_p16, {0x0B, 0x4B, 0x8B, 0xCB, 0x15, 0x55, 0x95, 0xD5, 0x34, 0x74, 0xB4, 0xF4});
    t.set(v5::var, {0x2B});
    t.set(v5::compare, {0x04, 0x84, 0x08, 0x88, 0x38, 0xB8, 0x44, 0xC4, 0x48, 0xC8, 0x78, 0xF8});
    t.set(v5::zero_test, {0x28, 0xA8});
    t.set(v5::jump, {0x18});
    t.set(v5::script_args, {0x0A, 0x2A, 0x4A, 0x6A, 0x8A, 0xAA, 0xCA, 0xEA, 0x42, 0xC2});
    t.set(v5::start_object, {0x37, 0x77, 0xB7, 0xF7});
    t.set(v5::list, {0x40, 0x4C});
    t.set(v5::set_class, {0x5D, 0xDD});
    t.set(v5::if_class_of_is, {0x1D, 0x9D});
    t.set(v5::is_actor_in_box, {0x1F, 0x5F, 0x9F, 0xDF});
    t.set(v5::walk_actor_to_actor, {0x0D, 0x4D, 0x8D, 0xCD});
    t.set(v5::load_room_with_ego, {0x24, 0x64, 0xA4, 0xE4});
    t.set(v5::lights, {0x70, 0xF0});
    t.set(v5::delay, {0x2E});
    t.set(v5::set_var_range, {0x26, 0xA6});
    t.set(v5::do_sentence, {0x19, 0x39, 0x59, 0x79, 0x99, 0xB9, 0xD9, 0xF9});
    t.set(v5::draw_object, {0x05, 0x45, 0x85, 0xC5});
    t.set(v5::draw_box, {0x3F, 0x7F, 0xBF, 0xFF});
    t.set(v5::resource_routines, {0x0C, 0x8C});
    t.set(v5::actor_ops, {0x13, 0x53, 0x93, 0xD3});
    t.set(v5::print, {0x14, 0x94});
    t.set(v5::print_ego, {0xD8});
    t.set(v5::string_ops, {0x27});
    t.set(v5::cursor_command, {0x2C});
    t.set(v5::matrix_ops, {0x30, 0xB0});
    t.set(v5::room_ops, {0x33, 0x73, 0xB3, 0xF3});
    t.set(v5::set_object_name, {0x54, 0xD4});
    t.set(v5::verb_ops, {0x7A, 0xFA});
    t.set(v5::save_restore_verbs, {0xAB});
    t.set(v5::expression, {0xAC});
    t.set(v5::wait, {0xAE});
    t.set(v5::pseudo_room, {0xCC});
    return t;
}

table<v6> make_v6_table()
{
    table<v6> t;
    t.set(v6::byte, {0x00, 0x02, 0x06, 0x0A, 0x42, 0x46, 0x4A, 0x4E, 0x52, 0x56, 0x5A});
    t.set(v6::word, {0x01, 0x03, 0x07, 0x0B, 0x43, 0x47, 0x4B, 0x4F, 0x53, 0x57, 0x5B, 0xD4, 0xE3});
    t.range(v6::none, 0x0C, 0x1A);
    t.set(v6::jump, {0x5C, 0x5D, 0x73});
    t.range(v6::none, 0x5E, 0x72);
    t.range(v6::none, 0x74, 0x85);
    t.set(v6::none, {0x87, 0x88});
    t.range(v6::none, 0x8A, 0x94);
    t.set(v6::begin_override, {0x95});
    t.set(v6::none, {0x96});
    t.set(v6::text, {0x97, 0xBA, 0xBB, 0xC1});
    t.set(v6::none, {0x98, 0x99, 0x9A, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA6, 0xA7, 0xA8, 0xAA, 0xAB, 0xAC, 0xAD, 0xAF});
    t.range(v6::none, 0xB0, 0xB3);
    t.set(v6::none, {0xBD, 0xBE, 0xBF});
    t.range(v6::none, 0xC4, 0xCD);
    t.set(v6::none, {0xD0, 0xD1, 0xD2, 0xD5, 0xD6, 0xD7, 0xD8, 0xDD, 0xE1, 0xE4, 0xEC, 0xED});
    t.set(v6::sub, {0x6B, 0x9B, 0x9C, 0xA5, 0xAE});
    t.set(v6::sub_word, {0xBC, 0xC0});
    t.range(v6::print, 0xB4, 0xB9);
    t.set(v6::actor_ops, {0x9D});
    t.set(v6::verb_ops, {0x9E});
    t.set(v6::array_ops, {0xA4});
    t.set(v6::wait, {0xA9});
    return t;
}

const table<v5> v5_table = make_v5_table();
const table<v6> v6_table = make_v6_table();

// A nested instruction inside an expression may itself be an expression;
// real scripts nest once, a damaged one must not exhaust the stack.
constexpr int max_nesting = 8;

class walker {
public:
    walker(script_version version, const unsigned char *code, std::size_t size)
        : version_(version), code_(code), size_(size)
    {
    }

    script_walk run()
    {
        while (pos_ < size_) {
            start_ = pos_;
            walk_.instructions.push_back(pos_);
            const std::size_t first_jump = walk_.jumps.size();
            if (version_ == script_version::v5)
                v5_instruction(0);
            else
                v6_instruction();
            // Every offset counts from the end of the instruction that holds it.
            for (std::size_t j = first_jump; j < walk_.jumps.size(); ++j)
                walk_.jumps[j].from = pos_;
        }
        return std::move(walk_);
    }

private:
    [[noreturn]] void refuse(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        char message[200];
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
        throw refusal{message};
    }

    void need(std::size_t bytes)
    {
        if (size_ - pos_ < bytes)
            refuse("byte %zu: opcode 0x%02X runs past the end of the script", start_, code_[start_]);
    }

    unsigned byte()
    {
        need(1);
        return code_[pos_++];
    }

    void skip(std::size_t bytes)
    {
        need(bytes);
        pos_ += bytes;
    }

    void text()
    {
        const std::size_t end = text_end(code_ + pos_, size_ - pos_, version_);
        if (end == size_ - pos_)
            refuse("byte %zu: opcode 0x%02X: the text at byte %zu has no end", start_, code_[start_], pos_);
        walk_.texts.push_back({pos_, end, start_});
        pos_ += end + 1;
    }

    void file_name()
    {
        const std::size_t end = text_end(code_ + pos_, size_ - pos_, version_);
        if (end == size_ - pos_)
            refuse("byte %zu: opcode 0x%02X: the file name at byte %zu has no end", start_, code_[start_], pos_);
        pos_ += end + 1;
    }

    // The override's own jump follows it: the engine steps over those bytes
    // as a jump, so anything else there cannot be walked.
    void jump_follows(unsigned jump_opcode)
    {
        if (pos_ >= size_ || code_[pos_] != jump_opcode)
            refuse("byte %zu: opcode 0x%02X is not followed by its jump 0x%02X", start_, code_[start_], jump_opcode);
    }

    void jump()
    {
        need(2);
        walk_.jumps.push_back({pos_, 0, start_});
        pos_ += 2;
    }

    [[noreturn]] void unknown_sub(std::size_t at)
    {
        refuse("byte %zu: opcode 0x%02X has an unknown sub-opcode 0x%02X at byte %zu", start_, code_[start_], code_[at],
               at);
    }

    // ---- version 5 ----

    // A variable: a word, and a second word when it is indexed (0x2000).
    void var()
    {
        need(2);
        const unsigned word = code_[pos_] | (code_[pos_ + 1] << 8);
        pos_ += 2;
        if (word & 0x2000)
            skip(2);
    }

    void p8(unsigned bits, unsigned bit)
    {
        if (bits & bit)
            var();
        else
            skip(1);
    }

    void p16(unsigned bits, unsigned bit)
    {
        if (bits & bit)
            var();
        else
            skip(2);
    }

    // Words, each behind an aux byte that holds its parameter bit; 0xFF ends.
    void arg_list()
    {
        for (;;) {
            const unsigned aux = byte();
            if (aux == 0xFF)
                return;
            p16(aux, 0x80);
        }
    }

    void v5_instruction(int depth)
    {
        const std::size_t at = pos_;
        const unsigned op = byte();
        switch (v5_table.kind[op]) {
        case v5::unknown: refuse("byte %zu: unknown opcode 0x%02X", at, op);
        case v5::none: return;
        case v5::byte: skip(1); return;
        case v5::begin_override:
            if (byte() != 0 && depth == 0)
                jump_follows(0x18);
            return;
        case v5::p8: p8(op, 0x80); return;
        case v5::p16: p16(op, 0x80); return;
        case v5::p8_p8:
            p8(op, 0x80);
            p8(op, 0x40);
            return;
        case v5::p8_p16:
            p8(op, 0x80);
            p16(op, 0x40);
            return;
        case v5::p16_p8:
            p16(op, 0x80);
            p8(op, 0x40);
            return;
        case v5::p8_p16_p16:
            p8(op, 0x80);
            p16(op, 0x40);
            p16(op, 0x20);
            return;
        case v5::result: var(); return;
        case v5::result_p8:
            var();
            p8(op, 0x80);
            return;
        case v5::result_p16:
            var();
            p16(op, 0x80);
            return;
        case v5::result_p8_p8:
            var();
            p8(op, 0x80);
            p8(op, 0x40);
            return;
        case v5::result_p16_p16:
            var();
            p16(op, 0x80);
            p16(op, 0x40);
            return;
        case v5::var: var(); return;
        case v5::compare:
            var();
            p16(op, 0x80);
            jump();
            return;
        case v5::zero_test:
            var();
            jump();
            return;
        case v5::jump: jump(); return;
        case v5::script_args:
            p8(op, 0x80);
            arg_list();
            return;
        case v5::start_object:
            p16(op, 0x80);
            p8(op, 0x40);
            arg_list();
            return;
        case v5::list: arg_list(); return;
        case v5::set_class:
            p16(op, 0x80);
            arg_list();
            return;
        case v5::if_class_of_is:
            p16(op, 0x80);
            arg_list();
            jump();
            return;
        case v5::is_actor_in_box:
            p8(op, 0x80);
            p8(op, 0x40);
            jump();
            return;
        case v5::walk_actor_to_actor:
            p8(op, 0x80);
            p8(op, 0x40);
            skip(1);
            return;
        case v5::load_room_with_ego:
            p16(op, 0x80);
            p8(op, 0x40);
            skip(4);
            return;
        case v5::lights:
            p8(op, 0x80);
            skip(2);
            return;
        case v5::delay: skip(3); return;
        case v5::set_var_range: {
            var();
            // The count is taken before it is tested: 0 would run on.
            const unsigned count = byte();
            if (count == 0)
                refuse("byte %zu: opcode 0x%02X sets no variables", start_, op);
            skip(std::size_t(count) * ((op & 0x80) ? 2 : 1));
            return;
        }
        case v5::do_sentence:
            // A constant verb 0xFE stops the sentence and takes nothing more.
            if (!(op & 0x80)) {
                if (byte() == 0xFE)
                    return;
            } else {
                var();
            }
            p16(op, 0x40);
            p16(op, 0x20);
            return;
        case v5::draw_object: {
            p16(op, 0x80);
            const std::size_t sub_at = pos_;
            const unsigned sub = byte();
            switch (sub & 0x1F) {
            case 0x01:
                p16(sub, 0x80);
                p16(sub, 0x40);
                return;
            case 0x02: p16(sub, 0x80); return;
            case 0x1F: return;
            default: unknown_sub(sub_at);
            }
        }
        case v5::draw_box: {
            p16(op, 0x80);
            p16(op, 0x40);
            const unsigned aux = byte();
            p16(aux, 0x80);
            p16(aux, 0x40);
            p8(aux, 0x20);
            return;
        }
        case v5::resource_routines: {
            const std::size_t sub_at = pos_;
            const unsigned sub = byte();
            const unsigned which = sub & 0x1F;
            if (which < 0x01 || which > 0x14)
                unknown_sub(sub_at);
            if (which != 0x11)
                p8(sub, 0x80);
            if (which == 0x14)
                p16(sub, 0x40);
            return;
        }
        case v5::actor_ops:
            p8(op, 0x80);
            v5_actor_ops();
            return;
        case v5::print:
            p8(op, 0x80);
            v5_print();
            return;
        case v5::print_ego: v5_print(); return;
        case v5::string_ops: v5_string_ops(); return;
        case v5::cursor_command: v5_cursor_command(); return;
        case v5::matrix_ops: {
            const std::size_t sub_at = pos_;
            const unsigned sub = byte();
            switch (sub & 0x1F) {
            case 0x01:
            case 0x02:
            case 0x03:
                p8(sub, 0x80);
                p8(sub, 0x40);
                return;
            case 0x04: return;
            default: unknown_sub(sub_at);
            }
        }
        case v5::room_ops: v5_room_ops(); return;
        case v5::set_object_name:
            p16(op, 0x80);
            text();
            return;
        case v5::verb_ops:
            p8(op, 0x80);
            v5_verb_ops();
            return;
        case v5::save_restore_verbs: {
            const unsigned sub = byte();
            p8(sub, 0x80);
            p8(sub, 0x40);
            p8(sub, 0x20);
            return;
        }
        case v5::expression: v5_expression(depth); return;
        case v5::wait: {
            const std::size_t sub_at = pos_;
            const unsigned sub = byte();
            switch (sub & 0x1F) {
            case 0x01: p8(sub, 0x80); return;
            case 0x02:
            case 0x03:
            case 0x04: return;
            default: unknown_sub(sub_at);
            }
        }
        case v5::pseudo_room:
            skip(1);
            while (byte() != 0x00) {}
            return;
        }
        refuse("byte %zu: unknown opcode 0x%02X", at, op);
    }

    void v5_actor_ops()
    {
        for (;;) {
            const std::size_t sub_at = pos_;
            const unsigned sub = byte();
            if (sub == 0xFF)
                return;
            switch (sub & 0x1F) {
            case 0x00:
            case 0x01:
            case 0x03:
            case 0x04:
            case 0x06:
            case 0x0C:
            case 0x0E:
            case 0x10:
            case 0x13:
            case 0x16:
            case 0x17: p8(sub, 0x80); break;
            case 0x02:
            case 0x05:
            case 0x0B:
            case 0x11:
                p8(sub, 0x80);
                p8(sub, 0x40);
                break;
            case 0x07:
                p8(sub, 0x80);
                p8(sub, 0x40);
                p8(sub, 0x20);
                break;
            case 0x09: p16(sub, 0x80); break;
            case 0x08:
            case 0x0A:
            case 0x12:
            case 0x14:
            case 0x15: break;
            case 0x0D: text(); break;
            default: unknown_sub(sub_at);
            }
        }
    }

    // print's and printEgo's sub-opcodes up to 0xFF; the text sub-opcode
    // is the last one and ends the instruction without a 0xFF.
    void v5_print()
    {
        for (;;) {
            const std::size_t sub_at = pos_;
            const unsigned sub = byte();
            if (sub == 0xFF)
                return;
            switch (sub & 0x1F) {
            case 0x00:
            case 0x03:
            case 0x08:
                p16(sub, 0x80);
                p16(sub, 0x40);
                break;
            case 0x01: p8(sub, 0x80); break;
            case 0x02: p16(sub, 0x80); break;
            case 0x04:
            case 0x06:
            case 0x07: break;
            case 0x0F: text(); return;
            default: unknown_sub(sub_at);
            }
        }
    }

    void v5_string_ops()
    {
        const std::size_t sub_at = pos_;
        const unsigned sub = byte();
        switch (sub & 0x1F) {
        case 0x01:
            p8(sub, 0x80);
            text();
            return;
        case 0x02:
        case 0x05:
            p8(sub, 0x80);
            p8(sub, 0x40);
            return;
        case 0x03:
            p8(sub, 0x80);
            p8(sub, 0x40);
            p8(sub, 0x20);
            return;
        case 0x04:
            var();
            p8(sub, 0x80);
            p8(sub, 0x40);
            return;
        default: unknown_sub(sub_at);
        }
    }

    void v5_cursor_command()
    {
        const std::size_t sub_at = pos_;
        const unsigned sub = byte();
        switch (sub & 0x1F) {
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x07:
        case 0x08: return;
        case 0x0A:
            p8(sub, 0x80);
            p8(sub, 0x40);
            return;
        case 0x0B:
            p8(sub, 0x80);
            p8(sub, 0x40);
            p8(sub, 0x20);
            return;
        case 0x0C:
        case 0x0D: p8(sub, 0x80); return;
        case 0x0E: arg_list(); return;
        default: unknown_sub(sub_at);
        }
    }

    void v5_room_ops()
    {
        const std::size_t sub_at = pos_;
        const unsigned sub = byte();
        switch (sub & 0x1F) {
        case 0x01:
        case 0x02:
        case 0x03:
            p16(sub, 0x80);
            p16(sub, 0x40);
            return;
        case 0x04: {
            // Red, green, blue, then the colour's index behind an aux byte.
            p16(sub, 0x80);
            p16(sub, 0x40);
            p16(sub, 0x20);
            const unsigned aux = byte();
            p8(aux, 0x80);
            return;
        }
        case 0x05:
        case 0x06: return;
        case 0x07: {
            p8(sub, 0x80);
            p8(sub, 0x40);
            const unsigned aux = byte();
            p8(aux, 0x80);
            p8(aux, 0x40);
            const unsigned last = byte();
            p8(last, 0x40);
            return;
        }
        case 0x08:
            p8(sub, 0x80);
            p8(sub, 0x40);
            p8(sub, 0x20);
            return;
        case 0x09:
        case 0x10:
            p8(sub, 0x80);
            p8(sub, 0x40);
            return;
        case 0x0A: p16(sub, 0x80); return;
        case 0x0B:
        case 0x0C: {
            p16(sub, 0x80);
            p16(sub, 0x40);
            p16(sub, 0x20);
            const unsigned aux = byte();
            p8(aux, 0x80);
            p8(aux, 0x40);
            return;
        }
        case 0x0D:
        case 0x0E:
            // A save file's name, up to its 00: walked over, but no text a
            // player reads.
            p8(sub, 0x80);
            file_name();
            return;
        case 0x0F: {
            p8(sub, 0x80);
            const unsigned aux = byte();
            p8(aux, 0x80);
            p8(aux, 0x40);
            const unsigned last = byte();
            p8(last, 0x80);
            return;
        }
        default: unknown_sub(sub_at);
        }
    }

    void v5_verb_ops()
    {
        for (;;) {
            const std::size_t sub_at = pos_;
            const unsigned sub = byte();
            if (sub == 0xFF)
                return;
            switch (sub & 0x1F) {
            case 0x01:
            case 0x14: p16(sub, 0x80); break;
            case 0x02: text(); break;
            case 0x03:
            case 0x04:
            case 0x10:
            case 0x12:
            case 0x17: p8(sub, 0x80); break;
            case 0x05:
                p16(sub, 0x80);
                p16(sub, 0x40);
                break;
            case 0x06:
            case 0x07:
            case 0x08:
            case 0x09:
            case 0x11:
            case 0x13: break;
            case 0x16:
                p16(sub, 0x80);
                p8(sub, 0x40);
                break;
            default: unknown_sub(sub_at);
            }
        }
    }

    void v5_expression(int depth)
    {
        var();
        for (;;) {
            const std::size_t sub_at = pos_;
            const unsigned sub = byte();
            if (sub == 0xFF)
                return;
            switch (sub & 0x1F) {
            case 0x01: p16(sub, 0x80); break;
            case 0x02:
            case 0x03:
            case 0x04:
            case 0x05: break;
            case 0x06:
                // A whole instruction whose result the expression takes.
                if (depth >= max_nesting)
                    refuse("byte %zu: opcode 0x%02X nests instructions too deep", start_, code_[start_]);
                v5_instruction(depth + 1);
                break;
            default: unknown_sub(sub_at);
            }
        }
    }

    // ---- version 6 ----

    void v6_instruction()
    {
        const unsigned op = byte();
        switch (v6_table.kind[op]) {
        case v6::unknown: refuse("byte %zu: unknown opcode 0x%02X", start_, op);
        case v6::none: return;
        case v6::byte: skip(1); return;
        case v6::word: skip(2); return;
        case v6::jump: jump(); return;
        case v6::begin_override: jump_follows(0x73); return;
        case v6::text: text(); return;
        case v6::sub: skip(1); return;
        case v6::sub_word: skip(3); return;
        case v6::print: {
            const std::size_t sub_at = pos_;
            switch (byte()) {
            case 0x41:
            case 0x42:
            case 0x43:
            case 0x45:
            case 0x47:
            case 0x48:
            case 0x4A:
            case 0xFE:
            case 0xFF: return;
            case 0x4B: text(); return;
            default: unknown_sub(sub_at);
            }
        }
        case v6::actor_ops:
            if (byte() == 0x58)
                text();
            return;
        case v6::verb_ops:
            if (byte() == 0x7D)
                text();
            return;
        case v6::array_ops: {
            const std::size_t sub_at = pos_;
            const unsigned sub = byte();
            if (sub != 0xCD && sub != 0xD0 && sub != 0xD4)
                unknown_sub(sub_at);
            skip(2);
            if (sub == 0xCD)
                text();
            return;
        }
        case v6::wait: {
            const std::size_t sub_at = pos_;
            switch (byte()) {
            case 0xA8:
            case 0xE2:
            case 0xE8: jump(); return;
            case 0xA9:
            case 0xAA:
            case 0xAB: return;
            default: unknown_sub(sub_at);
            }
        }
        }
        refuse("byte %zu: unknown opcode 0x%02X", start_, op);
    }

    script_version version_;
    const unsigned char *code_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::size_t start_ = 0;
    script_walk walk_;
};

}   // namespace

outcome<script_walk> walk_script(script_version version, const unsigned char *code, std::size_t size)
{
    outcome<script_walk> out;
    try {
        out.value = walker(version, code, size).run();
    } catch (const refusal &r) {
        out.error = r.reason;
    }
    return out;
}

std::int64_t jump_target(const unsigned char *code, const script_jump &jump)
{
    const auto offset = static_cast<std::int16_t>(code[jump.at] | (code[jump.at + 1] << 8));
    return static_cast<std::int64_t>(jump.from) + offset;
}
