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

} // namespace tv
