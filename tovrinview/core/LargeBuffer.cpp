#include "LargeBuffer.h"

#include <sys/mman.h>

#include <limits>
#include <new>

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

ScratchRoom::ScratchRoom(std::size_t bytes) : m_size(bytes)
{
    // Room for the request from a huge page boundary on; the kernel maps
    // nothing until it is touched, so the slack costs only address space.
    if (bytes > std::numeric_limits<std::size_t>::max() - 2 * kHugePage)
        throw std::bad_alloc();
    const std::size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    m_mapBytes = rounded + kHugePage;
    m_map = ::mmap(nullptr, m_mapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m_map == MAP_FAILED) {
        m_map = nullptr;
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(m_map);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    m_data = reinterpret_cast<std::uint8_t *>(aligned);
    if (rounded != 0)
        ::madvise(m_data, rounded, MADV_HUGEPAGE);
}

ScratchRoom::~ScratchRoom()
{
    if (m_map)
        ::munmap(m_map, m_mapBytes);
}

} // namespace tv
