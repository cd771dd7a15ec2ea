// Room for buffers of many megabytes (pixel arrays, BMP streams, unpacked
// entries). Filling fresh memory page by page costs more than decoding into
// it on a virtual machine; asked for huge pages first, the kernel maps it in
// a few hundred times fewer steps. Only a hint: without huge pages nothing
// changes but the time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tv {

// Reserves room for at least `bytes` in `buffer` (keeping its contents) and
// asks for huge pages where the room is large enough to hold one.
void reserveLarge(std::vector<std::uint8_t> &buffer, std::size_t bytes);

// A buffer of `bytes` zero bytes, its room taken with reserveLarge.
std::vector<std::uint8_t> zeroedLarge(std::size_t bytes);

// Zeroed working room for one job (bands of rows, pieces read from a file):
// mapped apart from the heap, in one huge page where it fits one, so that
// a fresh process pays one mapping step for it instead of one per 4 KiB.
// Nothing is written to it here: the kernel's zeros are its zeros, and
// only the part used is ever mapped. Throws std::bad_alloc when the system
// has no room.
class ScratchRoom {
public:
    explicit ScratchRoom(std::size_t bytes);
    ~ScratchRoom();
    ScratchRoom(const ScratchRoom &) = delete;
    ScratchRoom &operator=(const ScratchRoom &) = delete;

    std::uint8_t *data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    void *m_map = nullptr;
    std::size_t m_mapBytes = 0;
    std::uint8_t *m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace tv
