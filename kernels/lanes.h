// The vector vocabulary of the blocked and tiled kernels: four doubles in
// one vector register, and the loads that fill such vectors from four
// columns at once. Only with compilers that have these vector types (GCC 12
// or later, Clang), which define KAFMEX_LANES; elsewhere the blocked
// kernels run their scalar loops, with the same results.
//
// Every function here is always inlined, so that it is compiled for the
// instruction set of the loop that calls it (KAFMEX_ISA_DISPATCH).

#ifndef KAFMEX_CORE_LANES_H
#define KAFMEX_CORE_LANES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/isa.h"

#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 12)
#define KAFMEX_LANES 1
// Four doubles that the compiler keeps in one vector register (two on
// SSE2). Every operation on it is the element-wise IEEE operation, so a
// lane computes exactly what the scalar code computes.
typedef double kafmex_lanes __attribute__((vector_size(32), aligned(8)));

// Two doubles, half of kafmex_lanes.
typedef double kafmex_pair __attribute__((vector_size(16), aligned(8)));

// Elements k and k + 1 of four columns, one vector each.
struct lanes_2 {
    kafmex_lanes at_k;
    kafmex_lanes at_k1;
};

// Elements k and k + 1 of four columns `step` apart: four contiguous reads
// of two elements and a transpose. With a step of 0 (one shared column)
// each element is spread over the four lanes instead.
KAFMEX_BLOCK_INLINE lanes_2 load_2x4(const double* p, std::ptrdiff_t step,
                                     std::int32_t k)
{
    if (step == 0) {
        const double e0 = p[k];
        const double e1 = p[k + 1];
        return {kafmex_lanes{e0, e0, e0, e0}, kafmex_lanes{e1, e1, e1, e1}};
    }
    kafmex_pair c0, c1, c2, c3;
    std::memcpy(&c0, p + k, sizeof c0);
    std::memcpy(&c1, p + step + k, sizeof c1);
    std::memcpy(&c2, p + 2 * step + k, sizeof c2);
    std::memcpy(&c3, p + 3 * step + k, sizeof c3);
    const kafmex_lanes x0 = __builtin_shufflevector(c0, c2, 0, 1, 2, 3);
    const kafmex_lanes x1 = __builtin_shufflevector(c1, c3, 0, 1, 2, 3);
    return {__builtin_shufflevector(x0, x1, 0, 4, 2, 6),
            __builtin_shufflevector(x0, x1, 1, 5, 3, 7)};
}

// Element k of four columns `step` apart, into *out. (A lone vector leaves
// these functions through a pointer and enters them by reference: passed
// or returned by value, a four-double vector has an ABI of its own outside
// AVX code, which the compiler warns of even where the call is inlined.)
KAFMEX_BLOCK_INLINE void load_1(const double* p, std::ptrdiff_t step,
                                std::int32_t k, kafmex_lanes* out)
{
    *out = kafmex_lanes{p[k], p[step + k], p[2 * step + k], p[3 * step + k]};
}

// Components k and k + 1 of a block are read from its eight columns, that
// is 16 doubles' worth of the block's 8*m; the same share of the next block
// (`ahead`, 8*m contiguous doubles) is requested: two cache lines at 8*k.
// Into the second-level cache: a whole block ahead fits there, not in the
// first level beside the current one. A prefetch is only a hint and reads
// nothing.
KAFMEX_BLOCK_INLINE void prefetch_ahead(const double* ahead, std::int32_t k)
{
    __builtin_prefetch(ahead + 8 * k, 0, 2);
    __builtin_prefetch(ahead + 8 * k + 8, 0, 2);
}
#endif // KAFMEX_LANES

#endif // KAFMEX_CORE_LANES_H
