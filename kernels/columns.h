// The column walks of the evaluators and prefix sums: every kernel value of
// a dictionary's columns against one input vector, in column order, the
// blocks through the blocked kernels and the rest one by one.

#ifndef KAFMEX_CORE_COLUMNS_H
#define KAFMEX_CORE_COLUMNS_H

#include <cstddef>
#include <cstdint>

#include "kernels/blocked.h"
#include "kernels/integers.h"
#include "kernels/isa.h"
#include "kernels/pair_kernels.h"

// The kernel value of every dictionary column i = 0 .. n-1 (M rows) against
// one input vector x, handed to step(k, i) in increasing i: kernel_block
// columns at a time through the blocked kernels, the rest one by one, both
// giving the same bits. Every evaluator and prefix sum runs its sum in
// step, so the order of its terms is its own.
//
// Complex kernel on split data, two divisions by the width (OneDiv: one),
// the conjugate form when conj.
template <bool OneDiv, typename Step>
KAFMEX_BLOCK_INLINE void cgauss_columns(const double* c_re, const double* c_im,
                                        const double* x_re, const double* x_im,
                                        std::int32_t m, std::int32_t n,
                                        double width, bool conj, Step&& step)
{
    std::int32_t i = 0;
    for (; n - i >= kernel_block; i += kernel_block) {
        const std::ptrdiff_t offset = column_offset(i, m);
        const block_ahead ahead = next_block(c_re, c_im, i, n, m);
        complex_value k[kernel_block];
        if (OneDiv) {
            cgauss_kernel_block_1div(c_re + offset, c_im + offset, m, x_re,
                                     x_im, 0, m, width, conj, k, ahead);
        } else {
            cgauss_kernel_block(c_re + offset, c_im + offset, m, x_re, x_im,
                                0, m, width, conj, k, ahead);
        }
        for (int j = 0; j < kernel_block; ++j) {
            step(k[j], i + j);
        }
    }
    for (; i < n; ++i) {
        const std::ptrdiff_t offset = column_offset(i, m);
        const double* u_re = c_re + offset;
        const double* u_im = c_im + offset;
        if (OneDiv) {
            step(conj ? cgauss_kernel_conj_1div(u_re, u_im, x_re, x_im, m, width)
                      : cgauss_kernel_1div(u_re, u_im, x_re, x_im, m, width),
                 i);
        } else {
            step(cgauss_kernel_sel(u_re, u_im, x_re, x_im, m, width, conj), i);
        }
    }
}

// The same walk handing only the real part, step(re, i), for sums that use
// nothing else (two divisions by the width): the sine is never computed.
template <typename Step>
KAFMEX_BLOCK_INLINE void cgauss_columns_re(const double* c_re,
                                           const double* c_im,
                                           const double* x_re,
                                           const double* x_im, std::int32_t m,
                                           std::int32_t n, double width,
                                           bool conj, Step&& step)
{
    std::int32_t i = 0;
    for (; n - i >= kernel_block; i += kernel_block) {
        const std::ptrdiff_t offset = column_offset(i, m);
        double k[kernel_block];
        cgauss_kernel_block_re(c_re + offset, c_im + offset, m, x_re, x_im, 0,
                               m, width, conj, k,
                               next_block(c_re, c_im, i, n, m));
        for (int j = 0; j < kernel_block; ++j) {
            step(k[j], i + j);
        }
    }
    for (; i < n; ++i) {
        const std::ptrdiff_t offset = column_offset(i, m);
        step(cgauss_kernel_sel(c_re + offset, c_im + offset, x_re, x_im, m,
                               width, conj)
                 .re,
             i);
    }
}

// The two kernel values of a widely linear expansion at one centre: on
// (centre, x) and on the conjugated centre and input.
struct complex_pair {
    complex_value k1;
    complex_value k2;
};

// Both values of every column i = first .. n-1 against x, handed to
// step(k1, k2, i) in increasing i: kernel_block columns at a time through
// the blocked kernel, which negates the conjugated parts as it reads them,
// the rest one by one on conjugated copies, y (-x_im, M doubles) and z (M
// doubles, refilled with the centre's negated imaginary parts). Both give
// the same bits.
template <typename Step>
KAFMEX_BLOCK_INLINE void cgauss_columns_and_conj(const double* c_re, const double* c_im,
                                                 const double* x_re, const double* x_im,
                                                 const double* y, double* z, std::int32_t m,
                                                 std::int32_t first, std::int32_t n,
                                                 double width, bool conj, Step&& step)
{
    std::int32_t i = first;
    for (; n - i >= kernel_block; i += kernel_block) {
        const std::ptrdiff_t offset = column_offset(i, m);
        complex_value kb1[kernel_block];
        complex_value kb2[kernel_block];
        cgauss_kernel_block_and_conj_data(c_re + offset, c_im + offset, m, x_re, x_im, 0, m,
                                          width, conj, kb1, kb2,
                                          next_block(c_re, c_im, i, n, m));
        for (int j = 0; j < kernel_block; ++j) {
            step(kb1[j], kb2[j], i + j);
        }
    }
    for (; i < n; ++i) {
        const std::ptrdiff_t offset = column_offset(i, m);
        for (std::int32_t k = 0; k < m; ++k) {
            z[k] = -c_im[offset + k];
        }
        const complex_value k1 =
            cgauss_kernel_sel(c_re + offset, c_im + offset, x_re, x_im, m, width, conj);
        const complex_value k2 = cgauss_kernel_sel(c_re + offset, z, x_re, y, m, width, conj);
        step(k1, k2, i);
    }
}

// Real kernel, two divisions by the width (Sqw: one by its square).
template <bool Sqw, typename Step>
KAFMEX_BLOCK_INLINE void gauss_columns(const double* c, const double* x,
                                       std::int32_t m, std::int32_t n,
                                       double width, Step&& step)
{
    std::int32_t i = 0;
    for (; n - i >= kernel_block; i += kernel_block) {
        double k[kernel_block];
        const double* ahead = next_block(c, nullptr, i, n, m).re;
        if (Sqw) {
            gauss_kernel_block_sqw(c + column_offset(i, m), m, x, 0, m, width, k, ahead);
        } else {
            gauss_kernel_block(c + column_offset(i, m), m, x, 0, m, width, k, ahead);
        }
        for (int j = 0; j < kernel_block; ++j) {
            step(k[j], i + j);
        }
    }
    for (; i < n; ++i) {
        const double* u = c + column_offset(i, m);
        step(Sqw ? gauss_kernel_sqw(u, x, m, width) : gauss_kernel(u, x, m, width), i);
    }
}

// The kernel values of columns first .. first+count-1 into out[0 ..
// count-1], by the same walks as the serial sums: the chunks of the
// evaluators' and prefix sums' parallel walks, run on any thread. One
// function per walk, each built for both instruction sets.
KAFMEX_ISA_DISPATCH
inline void cgauss_column_values(const double* c_re, const double* c_im,
                                 const double* x_re, const double* x_im,
                                 std::int32_t m, std::int32_t first,
                                 std::int32_t count, double width, bool conj,
                                 complex_value* out)
{
    const std::ptrdiff_t at = column_offset(first, m);
    cgauss_columns<false>(c_re + at, c_im + at, x_re, x_im, m, count, width, conj,
                          [&](complex_value k, std::int32_t j) { out[j] = k; });
}

KAFMEX_ISA_DISPATCH
inline void cgauss_column_values_one_div(const double* c_re, const double* c_im,
                                         const double* x_re, const double* x_im,
                                         std::int32_t m, std::int32_t first,
                                         std::int32_t count, double width,
                                         bool conj, complex_value* out)
{
    const std::ptrdiff_t at = column_offset(first, m);
    cgauss_columns<true>(c_re + at, c_im + at, x_re, x_im, m, count, width, conj,
                         [&](complex_value k, std::int32_t j) { out[j] = k; });
}

KAFMEX_ISA_DISPATCH
inline void gauss_column_values(const double* c, const double* x, std::int32_t m,
                                std::int32_t first, std::int32_t count, double width,
                                double* out)
{
    gauss_columns<false>(c + column_offset(first, m), x, m, count, width,
                         [&](double k, std::int32_t j) { out[j] = k; });
}

KAFMEX_ISA_DISPATCH
inline void gauss_column_values_sqw(const double* c, const double* x, std::int32_t m,
                                    std::int32_t first, std::int32_t count,
                                    double width, double* out)
{
    gauss_columns<true>(c + column_offset(first, m), x, m, count, width,
                        [&](double k, std::int32_t j) { out[j] = k; });
}

// The real parts of columns first .. first+count-1 into out[0 ..
// count-1] (first + count at least kernel_block) by the blocked kernel
// alone, a last part shorter than a block taken from the block that ends
// with it: cgauss_columns_re keeps the one-pair kernel for its tail (where
// the unused sine is dropped); every form gives the same bits.
KAFMEX_ISA_DISPATCH
inline void cgauss_column_values_re(const double* c_re, const double* c_im,
                                    const double* x_re, const double* x_im,
                                    std::int32_t m, std::int32_t first,
                                    std::int32_t count, double width, bool conj,
                                    double* out)
{
    std::int32_t i = 0;
    for (; count - i >= kernel_block; i += kernel_block) {
        const std::ptrdiff_t at = column_offset(first + i, m);
        cgauss_kernel_block_re(c_re + at, c_im + at, m, x_re, x_im, 0, m, width, conj,
                               out + i);
    }
    if (i < count) {
        const std::int32_t start = first + count - kernel_block;
        const std::ptrdiff_t at = column_offset(start, m);
        double k[kernel_block];
        cgauss_kernel_block_re(c_re + at, c_im + at, m, x_re, x_im, 0, m, width, conj, k);
        for (; i < count; ++i) {
            out[i] = k[first + i - start];
        }
    }
}

// Both values of the whole blocks of columns first .. first+count-1 (count
// a multiple of kernel_block) into out[0 .. count-1], by the blocked walk of
// cgauss_columns_and_conj (whose one-by-one rest, the only user of its
// scratch, is then empty).
KAFMEX_ISA_DISPATCH
inline void cgauss_column_values_and_conj(const double* c_re, const double* c_im,
                                          const double* x_re, const double* x_im,
                                          std::int32_t m, std::int32_t first,
                                          std::int32_t count, double width, bool conj,
                                          complex_pair* out)
{
    const std::ptrdiff_t at = column_offset(first, m);
    cgauss_columns_and_conj(c_re + at, c_im + at, x_re, x_im, nullptr, nullptr, m, 0, count,
                            width, conj, [&](complex_value k1, complex_value k2, std::int32_t j) {
                                out[j] = complex_pair{k1, k2};
                            });
}

#endif // KAFMEX_CORE_COLUMNS_H
