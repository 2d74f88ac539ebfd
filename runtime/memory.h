// The one checked allocation of the library's scratch: count values of
// `size` bytes from std::malloc, refused (null) rather than wrapped when
// the byte count does not fit size_t. Host-free and pool-free: the
// kernel-only builds use it too.

#ifndef KAFMEX_RUNTIME_MEMORY_H
#define KAFMEX_RUNTIME_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// count * size as a byte count, or 0 when count is below 1 or the product
// does not fit size_t.
inline std::size_t checked_bytes(std::int64_t count, std::size_t size)
{
    if (count <= 0 || static_cast<std::uint64_t>(count) > SIZE_MAX / size) {
        return 0;
    }
    return static_cast<std::size_t>(count) * size;
}

// Scratch of `count` values of `size` bytes, or null (also for a count
// below 1 and when the byte count does not fit size_t).
inline void* checked_malloc(std::int64_t count, std::size_t size)
{
    const std::size_t bytes = checked_bytes(count, size);
    return bytes == 0 ? nullptr : std::malloc(bytes);
}

} // namespace

#endif // KAFMEX_RUNTIME_MEMORY_H
