// One bounds-checked reader over a byte span, shared by every format.
// Every read checks the bytes that remain; a short read throws FormatError,
// never reads past the span.
#pragma once

#include "Errors.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

namespace tv {

// a * b, or nothing when the product does not fit in size_t.
inline std::optional<std::size_t> checkedMul(std::size_t a, std::size_t b)
{
    // Dividing avoids the overflow being tested for, and a zero `a` must skip the division. For a
    // = 2 the largest accepted b is half the maximum, rounded down.
    if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a)
        return std::nullopt;
    return a * b;
}

inline std::optional<std::size_t> checkedAdd(std::size_t a, std::size_t b)
{
    if (b > std::numeric_limits<std::size_t>::max() - a)
        return std::nullopt;
    return a + b;
}

// Keeps m_pos at or below the span's size, so remaining() cannot wrap. Neither the bytes nor the
// `what` text is copied; both must outlive the reader.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data, const char *what = "data") : m_data(data), m_what(what) {}

    std::size_t size() const { return m_data.size(); }
    std::size_t pos() const { return m_pos; }
    std::size_t remaining() const { return m_data.size() - m_pos; }
    bool canRead(std::size_t n) const { return n <= remaining(); }

    void seek(std::size_t pos)
    {
        // The end itself is a valid position, where only reads of zero bytes succeed.
        if (pos > m_data.size())
            fail("position past the end");
        m_pos = pos;
    }
    void skip(std::size_t n)
    {
        need(n);
        m_pos += n;
    }

    std::uint8_t u8()
    {
        // Checking before moving means a failed read leaves the position where it was.
        need(1);
        return m_data[m_pos++];
    }
    std::uint16_t u16le()
    {
        need(2);
        std::uint16_t v = std::uint16_t(m_data[m_pos] | (m_data[m_pos + 1] << 8));
        m_pos += 2;
        return v;
    }
    std::int16_t i16le() { return static_cast<std::int16_t>(u16le()); }
    std::uint32_t u32le()
    {
        need(4);
        // Each byte is widened to unsigned before shifting, since a high byte of 80 hex or more
        // would reach an int's sign bit.
        std::uint32_t v = std::uint32_t(m_data[m_pos]) | std::uint32_t(m_data[m_pos + 1]) << 8 |
                          std::uint32_t(m_data[m_pos + 2]) << 16 | std::uint32_t(m_data[m_pos + 3]) << 24;
        m_pos += 4;
        return v;
    }
    std::int32_t i32le() { return static_cast<std::int32_t>(u32le()); }
    std::uint32_t u32be()
    {
        need(4);
        std::uint32_t v = std::uint32_t(m_data[m_pos]) << 24 | std::uint32_t(m_data[m_pos + 1]) << 16 |
                          std::uint32_t(m_data[m_pos + 2]) << 8 | std::uint32_t(m_data[m_pos + 3]);
        m_pos += 4;
        return v;
    }
    std::span<const std::uint8_t> bytes(std::size_t n)
    {
        need(n);
        // A view into the caller's data, valid only as long as that data is.
        auto s = m_data.subspan(m_pos, n);
        m_pos += n;
        return s;
    }

private:
    void need(std::size_t n) const
    {
        // Compares with what is left rather than adding to m_pos, so a huge n cannot overflow past
        // the check.
        if (n > remaining())
            fail("unexpected end");
    }
    [[noreturn]] void fail(const char *why) const
    {
        // Reports the current position: where the failed read began, or for seek() the old place,
        // not the one asked for.
        throw FormatError(std::string(m_what) + ": " + why + " at byte " + std::to_string(m_pos));
    }

    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
    const char *m_what;
};

} // namespace tv
