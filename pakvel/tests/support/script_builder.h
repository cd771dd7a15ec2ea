// Scripts assembled in the tests, both script versions: each instruction
// emitted from its opcode and parameters, and beside the bytes what a walk
// must find in them: every instruction start, every text and every jump.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

struct script_builder {
    std::vector<unsigned char> bytes;
    std::vector<std::size_t> starts;
    std::vector<std::pair<std::size_t, std::size_t>> texts;   // at, length
    std::vector<std::pair<std::size_t, std::size_t>> jumps;   // at, from

    // A new instruction.
    script_builder &op(unsigned opcode)
    {
        starts.push_back(bytes.size());
        bytes.push_back(static_cast<unsigned char>(opcode));
        return *this;
    }

    // Bytes inside the current instruction.
    script_builder &byte(unsigned value)
    {
        bytes.push_back(static_cast<unsigned char>(value));
        return *this;
    }
    script_builder &word(unsigned value)
    {
        byte(value & 0xFF);
        return byte((value >> 8) & 0xFF);
    }

    // A v5 variable, with its index word when it is indexed.
    script_builder &var(unsigned number, unsigned index = 0)
    {
        word(number);
        return (number & 0x2000) ? word(index) : *this;
    }

    // A v5 argument list: constant words, each behind its aux byte, then FF.
    script_builder &args(std::initializer_list<unsigned> values)
    {
        for (const unsigned v : values)
            byte(0x01).word(v);
        return byte(0xFF);
    }

    // A text as stored (escapes and all) and its terminating 00.
    script_builder &text(std::string_view stored)
    {
        texts.emplace_back(bytes.size(), stored.size());
        bytes.insert(bytes.end(), stored.begin(), stored.end());
        return byte(0x00);
    }

    // Bytes up to a 00 that are no text (a file name).
    script_builder &raw(std::string_view stored)
    {
        bytes.insert(bytes.end(), stored.begin(), stored.end());
        return byte(0x00);
    }

    // A jump offset; it counts from the end of its instruction, which in
    // every opcode that holds one is right after it.
    script_builder &jump(int offset)
    {
        jumps.emplace_back(bytes.size(), bytes.size() + 2);
        return word(static_cast<unsigned>(offset) & 0xFFFF);
    }

    // A nested instruction (v5 expression): its start is not one a jump lands on.
    script_builder &nested(unsigned opcode) { return byte(opcode); }
};
