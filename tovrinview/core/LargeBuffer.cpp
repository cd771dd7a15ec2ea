#include "LargeBuffer.h"

#include <sys/mman.h>

namespace tv {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;

} // namespace

void reserveLarge(std::vector<std::uint8_t> &buffer, std::size_t bytes)
{
    if (bytes <= buffer.capacity())
        return;
    buffer.reserve(bytes);
    if (bytes < 2 * kHugePage)
        return;
    // Only the whole huge pages inside the new room; its untouched part is
    // where the kernel has not mapped anything yet.
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data() + buffer.size());
    const auto end = reinterpret_cast<std::uintptr_t>(buffer.data()) + buffer.capacity();
    const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = end & ~(kHugePage - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
}

std::vector<std::uint8_t> zeroedLarge(std::size_t bytes)
{
    std::vector<std::uint8_t> buffer;
    reserveLarge(buffer, bytes);
    buffer.resize(bytes);
    return buffer;
}

} // namespace tv
