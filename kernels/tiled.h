// The norms' kernels: a window tiled once, and the kernel values of one
// centre against a window's columns (a row of the norms' pair tables).
//
// A norm from scratch walks the whole window once per outer centre, so the
// blocked kernels' transposes of every block of kernel_block columns are
// redone n times. Tiling the window once removes them: the tile of the
// block at column j holds its kernel_block columns interleaved, component k
// of column j + t at tile[kernel_block*k + t], so that one component of the
// whole block is one contiguous read. The tile of the block at column j
// starts at tiles + j*m, the tiles of consecutive blocks follow each other,
// and n columns need floor(n / kernel_block) tiles: no more doubles than
// the window. A single-row window is its own tiling.
//
// The window rows below walk the tiles where there are some and the
// blocked kernels otherwise, with the same bits either way.

#ifndef KAFMEX_CORE_TILED_H
#define KAFMEX_CORE_TILED_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/blocked.h"
#include "kernels/integers.h"
#include "kernels/isa.h"
#include "kernels/lanes.h"
#include "kernels/pair_kernels.h"

// Tiles of the blocks of `blocks` * kernel_block columns of m rows.
inline void tile_window(const double* c, std::int32_t m, std::int32_t blocks,
                        double* tiles)
{
    for (std::int32_t b = 0; b < blocks; ++b) {
        const std::ptrdiff_t first = column_offset(b * kernel_block, m);
        const double* block = c + first;
        double* tile = tiles + first;
        for (std::int32_t k = 0; k < m; ++k) {
            for (int t = 0; t < kernel_block; ++t) {
                tile[static_cast<std::ptrdiff_t>(kernel_block) * k + t] =
                    block[column_offset(t, m) + k];
            }
        }
    }
}

// S sums of u against the Tiles * kernel_block columns of Tiles consecutive
// tiles (one or two), pair j = u against column j, each in index order as
// sq_distance forms it: d = u[k] - v[k], s = s + d*d. Two tiles give four
// independent chains of additions, enough to hide their latency.
template <int Tiles>
KAFMEX_BLOCK_INLINE void sq_distance_tiled(const double* u, const double* tile,
                                           std::int32_t m, double* s_out)
{
    static_assert(Tiles == 1 || Tiles == 2, "one or two tiles");
    const std::ptrdiff_t next = static_cast<std::ptrdiff_t>(kernel_block) * m;
#if defined(KAFMEX_LANES)
    static_assert(kernel_block == 8, "two groups of four lanes per tile");
    const kafmex_lanes zero = {0.0, 0.0, 0.0, 0.0};
    kafmex_lanes s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    for (std::int32_t k = 0; k < m; ++k) {
        const double uk = u[k];
        const kafmex_lanes ub = {uk, uk, uk, uk};
        const double* t = tile + static_cast<std::ptrdiff_t>(kernel_block) * k;
        kafmex_lanes v0, v1;
        std::memcpy(&v0, t, sizeof v0);
        std::memcpy(&v1, t + 4, sizeof v1);
        const kafmex_lanes d0 = ub - v0;
        const kafmex_lanes d1 = ub - v1;
        s0 = s0 + d0 * d0;
        s1 = s1 + d1 * d1;
        if (Tiles == 2) {
            kafmex_lanes v2, v3;
            std::memcpy(&v2, t + next, sizeof v2);
            std::memcpy(&v3, t + next + 4, sizeof v3);
            const kafmex_lanes d2 = ub - v2;
            const kafmex_lanes d3 = ub - v3;
            s2 = s2 + d2 * d2;
            s3 = s3 + d3 * d3;
        }
    }
    for (int j = 0; j < 4; ++j) {
        s_out[j] = s0[j];
        s_out[4 + j] = s1[j];
        if (Tiles == 2) {
            s_out[8 + j] = s2[j];
            s_out[12 + j] = s3[j];
        }
    }
#else
    double s[Tiles * kernel_block];
    for (int j = 0; j < Tiles * kernel_block; ++j) {
        s[j] = 0.0;
    }
    for (std::int32_t k = 0; k < m; ++k) {
        for (int j = 0; j < Tiles * kernel_block; ++j) {
            const double* t = tile + (j / kernel_block) * next;
            const double d = u[k] - t[static_cast<std::ptrdiff_t>(kernel_block) * k +
                                      j % kernel_block];
            s[j] = s[j] + d * d;
        }
    }
    for (int j = 0; j < Tiles * kernel_block; ++j) {
        s_out[j] = s[j];
    }
#endif
}

// R and I sums (cgauss_sums, the conjugate form when Conj) of u against
// the Tiles * kernel_block columns of Tiles consecutive tiles of a complex
// window, its real parts tiled in t_re and its imaginary parts in t_im.
template <bool Conj, int Tiles>
KAFMEX_BLOCK_INLINE void cgauss_sums_tiled(const double* u_re,
                                           const double* u_im,
                                           const double* t_re,
                                           const double* t_im, std::int32_t m,
                                           double* r_out, double* i_out)
{
    static_assert(Tiles == 1 || Tiles == 2, "one or two tiles");
    const std::ptrdiff_t next = static_cast<std::ptrdiff_t>(kernel_block) * m;
#if defined(KAFMEX_LANES)
    static_assert(kernel_block == 8, "two groups of four lanes per tile");
    const kafmex_lanes zero = {0.0, 0.0, 0.0, 0.0};
    kafmex_lanes r0 = zero, r1 = zero, r2 = zero, r3 = zero;
    kafmex_lanes i0 = zero, i1 = zero, i2 = zero, i3 = zero;
    for (std::int32_t k = 0; k < m; ++k) {
        const double ur = u_re[k];
        const double ui = u_im[k];
        const kafmex_lanes ub_re = {ur, ur, ur, ur};
        const kafmex_lanes ub_im = {ui, ui, ui, ui};
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(kernel_block) * k;
        kafmex_lanes v_re, v_im;
        std::memcpy(&v_re, t_re + at, sizeof v_re);
        std::memcpy(&v_im, t_im + at, sizeof v_im);
        cgauss_step<Conj>(&r0, &i0, ub_re - v_re, ub_im + v_im);
        std::memcpy(&v_re, t_re + at + 4, sizeof v_re);
        std::memcpy(&v_im, t_im + at + 4, sizeof v_im);
        cgauss_step<Conj>(&r1, &i1, ub_re - v_re, ub_im + v_im);
        if (Tiles == 2) {
            std::memcpy(&v_re, t_re + next + at, sizeof v_re);
            std::memcpy(&v_im, t_im + next + at, sizeof v_im);
            cgauss_step<Conj>(&r2, &i2, ub_re - v_re, ub_im + v_im);
            std::memcpy(&v_re, t_re + next + at + 4, sizeof v_re);
            std::memcpy(&v_im, t_im + next + at + 4, sizeof v_im);
            cgauss_step<Conj>(&r3, &i3, ub_re - v_re, ub_im + v_im);
        }
    }
    for (int j = 0; j < 4; ++j) {
        r_out[j] = r0[j];
        r_out[4 + j] = r1[j];
        i_out[j] = i0[j];
        i_out[4 + j] = i1[j];
        if (Tiles == 2) {
            r_out[8 + j] = r2[j];
            r_out[12 + j] = r3[j];
            i_out[8 + j] = i2[j];
            i_out[12 + j] = i3[j];
        }
    }
#else
    for (int j = 0; j < Tiles * kernel_block; ++j) {
        r_out[j] = 0.0;
        i_out[j] = 0.0;
    }
    for (std::int32_t k = 0; k < m; ++k) {
        for (int j = 0; j < Tiles * kernel_block; ++j) {
            const std::ptrdiff_t at = (j / kernel_block) * next +
                                      static_cast<std::ptrdiff_t>(kernel_block) * k +
                                      j % kernel_block;
            const double d = u_re[k] - t_re[at];
            const double s = u_im[k] + t_im[at];
            r_out[j] = (r_out[j] + d * d) - s * s;
            if (Conj) {
                i_out[j] = i_out[j] - (2.0 * d) * s;
            } else {
                i_out[j] = i_out[j] + (2.0 * d) * s;
            }
        }
    }
#endif
}

// The real parts of Tiles * kernel_block values of cgauss_kernel_sel(u,
// column j), the columns those of Tiles consecutive tiles: cos(a)*exp(e),
// no sine computed.
template <int Tiles>
KAFMEX_BLOCK_INLINE void cgauss_kernel_tiled_re(const double* u_re,
                                                const double* u_im,
                                                const double* t_re,
                                                const double* t_im,
                                                std::int32_t m, double width,
                                                bool conj, double* out)
{
    double r[Tiles * kernel_block];
    double i[Tiles * kernel_block];
    if (conj) {
        cgauss_sums_tiled<true, Tiles>(u_re, u_im, t_re, t_im, m, r, i);
    } else {
        cgauss_sums_tiled<false, Tiles>(u_re, u_im, t_re, t_im, m, r, i);
    }
    cgauss_finish_block_re<Tiles * kernel_block>(r, i, width, out);
}

// Tiles * kernel_block values of gauss_kernel(u, column j), the columns
// those of Tiles consecutive tiles.
template <int Tiles>
KAFMEX_BLOCK_INLINE void gauss_kernel_tiled(const double* u, const double* tile,
                                            std::int32_t m, double width,
                                            double* out)
{
    double s[Tiles * kernel_block];
    sq_distance_tiled<Tiles>(u, tile, m, s);
    gauss_finish_block<Tiles * kernel_block>(s, width, out);
}

// The kernel values gauss_kernel(u, column j) of a window's first n columns
// (M rows), handed to step(k, j) in increasing j: with the window tiled
// (tiles not null, see tile_window) two tiles and then one at a time,
// otherwise kernel_block columns at a time through the blocked kernel; the
// rest one by one. All give the same bits.
template <typename Step>
KAFMEX_BLOCK_INLINE void gauss_window_row(const double* u, const double* c,
                                          const double* tiles, std::int32_t m,
                                          std::int32_t n, double width,
                                          Step&& step)
{
    std::int32_t j = 0;
    if (tiles != nullptr) {
        for (; n - j >= 2 * kernel_block; j += 2 * kernel_block) {
            double k[2 * kernel_block];
            gauss_kernel_tiled<2>(u, tiles + column_offset(j, m), m, width, k);
            for (int t = 0; t < 2 * kernel_block; ++t) {
                step(k[t], j + t);
            }
        }
        for (; n - j >= kernel_block; j += kernel_block) {
            double k[kernel_block];
            gauss_kernel_tiled<1>(u, tiles + column_offset(j, m), m, width, k);
            for (int t = 0; t < kernel_block; ++t) {
                step(k[t], j + t);
            }
        }
    } else {
        for (; n - j >= kernel_block; j += kernel_block) {
            double k[kernel_block];
            gauss_kernel_block(u, 0, c + column_offset(j, m), m, m, width, k);
            for (int t = 0; t < kernel_block; ++t) {
                step(k[t], j + t);
            }
        }
    }
    for (; j < n; ++j) {
        step(gauss_kernel(u, c + column_offset(j, m), m, width), j);
    }
}

// Row p's kernel values gauss_kernel(column p, column q), q = 0 .. n-1,
// into out[0 .. n-1] by gauss_window_row's walk: a row of the real norms'
// parallel walks, run on any thread, built for both instruction sets.
KAFMEX_ISA_DISPATCH
inline void gauss_window_row_values(const double* window, const double* tiles,
                                    std::int32_t m, std::int32_t n, double width,
                                    std::int32_t p, double* out)
{
    gauss_window_row(window + column_offset(p, m), window, tiles, m, n, width,
                     [&](double k, std::int32_t q) { out[q] = k; });
}

// The real parts of the complex kernel values cgauss_kernel_sel(u, column
// j) of a complex window's first n columns (M rows, real parts c_re,
// imaginary parts c_im), handed to step(re, j) in increasing j, as
// gauss_window_row walks: on the tiles of both parts when t_re and t_im
// are given, otherwise through the blocked kernel; the rest one by one.
template <typename Step>
KAFMEX_BLOCK_INLINE void cgauss_window_row_re(const double* u_re,
                                              const double* u_im,
                                              const double* c_re,
                                              const double* c_im,
                                              const double* t_re,
                                              const double* t_im,
                                              std::int32_t m, std::int32_t n,
                                              double width, bool conj,
                                              Step&& step)
{
    std::int32_t j = 0;
    if (t_re != nullptr && t_im != nullptr) {
        for (; n - j >= 2 * kernel_block; j += 2 * kernel_block) {
            const std::ptrdiff_t at = column_offset(j, m);
            double k[2 * kernel_block];
            cgauss_kernel_tiled_re<2>(u_re, u_im, t_re + at, t_im + at, m,
                                      width, conj, k);
            for (int t = 0; t < 2 * kernel_block; ++t) {
                step(k[t], j + t);
            }
        }
        for (; n - j >= kernel_block; j += kernel_block) {
            const std::ptrdiff_t at = column_offset(j, m);
            double k[kernel_block];
            cgauss_kernel_tiled_re<1>(u_re, u_im, t_re + at, t_im + at, m,
                                      width, conj, k);
            for (int t = 0; t < kernel_block; ++t) {
                step(k[t], j + t);
            }
        }
    } else {
        for (; n - j >= kernel_block; j += kernel_block) {
            const std::ptrdiff_t at = column_offset(j, m);
            double k[kernel_block];
            cgauss_kernel_block_re(u_re, u_im, 0, c_re + at, c_im + at, m, m,
                                   width, conj, k);
            for (int t = 0; t < kernel_block; ++t) {
                step(k[t], j + t);
            }
        }
    }
    for (; j < n; ++j) {
        const std::ptrdiff_t at = column_offset(j, m);
        step(cgauss_kernel_sel(u_re, u_im, c_re + at, c_im + at, m, width, conj).re,
             j);
    }
}

// Row p's real parts, Re cgauss_kernel_sel(column p, column q), q = 0 ..
// n-1 (n at least kernel_block), of a complex window into out[0 .. n-1], by
// the blocked kernel alone, a last part shorter than a block taken from the
// block that ends the row: cgauss_window_row_re keeps the one-pair kernel
// for its tail (where the unused sine is dropped); every form gives the
// same bits.
KAFMEX_ISA_DISPATCH
inline void cgauss_window_row_values_re(const double* w_re, const double* w_im,
                                        std::int32_t m, std::int32_t n, double width,
                                        bool conj, std::int32_t p, double* out)
{
    const std::ptrdiff_t row = column_offset(p, m);
    std::int32_t q = 0;
    for (; n - q >= kernel_block; q += kernel_block) {
        const std::ptrdiff_t at = column_offset(q, m);
        cgauss_kernel_block_re(w_re + row, w_im + row, 0, w_re + at, w_im + at, m, m, width,
                               conj, out + q);
    }
    if (q < n) {
        const std::int32_t start = n - kernel_block;
        const std::ptrdiff_t at = column_offset(start, m);
        double k[kernel_block];
        cgauss_kernel_block_re(w_re + row, w_im + row, 0, w_re + at, w_im + at, m, m, width,
                               conj, k);
        for (; q < n; ++q) {
            out[q] = k[q - start];
        }
    }
}

#endif // KAFMEX_CORE_TILED_H
