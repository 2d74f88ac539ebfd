// The integer rules of the kernel core: how a double scalar becomes a
// count, where a column starts, how a prefix length is bounded by the
// dictionary's columns.

#ifndef KAFMEX_CORE_INTEGERS_H
#define KAFMEX_CORE_INTEGERS_H

#include <cstddef>
#include <cstdint>

// A double scalar used as a count, a bound or an index becomes a signed
// 32-bit integer by truncation toward zero. NaN, infinities and values whose
// truncation lies outside the int32 range give INT32_MIN. The range test is
// made on the double before the cast, so the cast is always defined.
inline std::int32_t scalar_to_int32(double x)
{
    if (!(x > -2147483649.0 && x < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(x);
}

// Start of column `col` of a matrix with `rows` rows, in the pointer's own
// width so that col * rows cannot overflow.
inline std::ptrdiff_t column_offset(std::int32_t col, std::int32_t rows)
{
    return static_cast<std::ptrdiff_t>(col) * rows;
}

// K = L if L < N, else N: a signed comparison, so a negative L stays
// negative and the prefix loop makes no pass.
inline std::int32_t clamp_prefix(std::int32_t l, std::int32_t n)
{
    return l < n ? l : n;
}

#endif // KAFMEX_CORE_INTEGERS_H
