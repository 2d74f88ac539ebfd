// kafmex parallel walks: the kernel values of one call computed in chunks
// by the worker pool and the calling thread, and summed by the calling
// thread alone, in the order of the serial walk; and independent tasks run
// on the pool.
//
//
// The machinery is in runtime/walks.h (chunks, the ring of finished values,
// tasks), runtime/team.h (teams and their barrier) and runtime/costs.h (the
// cost model and the thresholds).
//
// The walks in this file are the ones a gateway calls, one per kernel
// form: each hands every value to the gateway's step in the serial order
// and owns the choice between the workers and the serial walk.

#ifndef KAFMEX_PARALLEL_H
#define KAFMEX_PARALLEL_H

#include "kernels/blocked.h"
#include "kernels/columns.h"
#include "kernels/tiled.h"
#include "runtime/costs.h"
#include "runtime/threads.h"
#include "runtime/team.h"
#include "runtime/walks.h"

#include <cstdint>

namespace {

// ---------------------------------------------------------------------------
// The walks a gateway calls, one per kernel form. Each hands every kernel
// value to step, on this thread and in the order of its serial walk; the
// values come from the workers when the call is large enough, otherwise
// from that serial walk. Always inlined, so that the serial walk is
// compiled for the instruction set of the gateway's function.
// ---------------------------------------------------------------------------

// Real kernel against x for columns 0 .. n-1: step(k, i) (Sqw: one
// division by the squared width; gauss_columns).
template <bool Sqw, typename Step>
KAFMEX_BLOCK_INLINE void gauss_column_walk(const double* c, const double* x, std::int32_t m,
                                           std::int32_t n, double width, Step&& step)
{
    const auto fill = [&](std::int32_t first, std::int32_t count, double* out) {
        if (Sqw) {
            gauss_column_values_sqw(c, x, m, first, count, width, out);
        } else {
            gauss_column_values(c, x, m, first, count, width, out);
        }
    };
    if (!parallel_columns<double>(n, real_value_cost(m), fill, step)) {
        gauss_columns<Sqw>(c, x, m, n, width, step);
    }
}

// Complex kernel against x: step(k, i) (OneDiv: one division by the
// width; cgauss_columns).
template <bool OneDiv, typename Step>
KAFMEX_BLOCK_INLINE void cgauss_column_walk(const double* c_re, const double* c_im,
                                            const double* x_re, const double* x_im,
                                            std::int32_t m, std::int32_t n, double width,
                                            bool conj, Step&& step)
{
    const auto fill = [&](std::int32_t first, std::int32_t count, complex_value* out) {
        if (OneDiv) {
            cgauss_column_values_one_div(c_re, c_im, x_re, x_im, m, first, count, width, conj,
                                         out);
        } else {
            cgauss_column_values(c_re, c_im, x_re, x_im, m, first, count, width, conj, out);
        }
    };
    if (!parallel_columns<complex_value>(n, complex_value_cost(m), fill, step)) {
        cgauss_columns<OneDiv>(c_re, c_im, x_re, x_im, m, n, width, conj, step);
    }
}

// Only the real part of the complex kernel against x: step(re, i)
// (cgauss_columns_re; the workers' chunks use the blocked kernel alone,
// which needs a block of columns: fewer stay serial).
template <typename Step>
KAFMEX_BLOCK_INLINE void cgauss_column_walk_re(const double* c_re, const double* c_im,
                                               const double* x_re, const double* x_im,
                                               std::int32_t m, std::int32_t n, double width,
                                               bool conj, Step&& step)
{
    const auto fill = [&](std::int32_t first, std::int32_t count, double* out) {
        cgauss_column_values_re(c_re, c_im, x_re, x_im, m, first, count, width, conj, out);
    };
    if (n < kernel_block ||
        !parallel_columns<double>(n, complex_value_cost(m), fill, step)) {
        cgauss_columns_re(c_re, c_im, x_re, x_im, m, n, width, conj, step);
    }
}

// The widely linear pair, the kernel on (centre, x) and on the conjugated
// centre and input: step(k1, k2, i) (cgauss_columns_and_conj, whose
// scratch y and z it takes). The workers compute the whole blocks.
template <typename Step>
KAFMEX_BLOCK_INLINE void cgauss_column_walk_and_conj(const double* c_re, const double* c_im,
                                                     const double* x_re, const double* x_im,
                                                     const double* y, double* z, std::int32_t m,
                                                     std::int32_t n, double width, bool conj,
                                                     Step&& step)
{
    const std::int32_t blocked = n - n % kernel_block;
    const auto fill = [&](std::int32_t first, std::int32_t count, complex_pair* out) {
        cgauss_column_values_and_conj(c_re, c_im, x_re, x_im, m, first, count, width, conj, out);
    };
    std::int32_t first = 0;
    if (parallel_columns<complex_pair>(blocked, 2.0 * complex_value_cost(m), fill,
                                       [&](const complex_pair& k, std::int32_t i) {
                                           step(k.k1, k.k2, i);
                                       })) {
        first = blocked;
    }
    cgauss_columns_and_conj(c_re, c_im, x_re, x_im, y, z, m, first, n, width, conj, step);
}

// Every ordered pair of a window's n columns, p outer, q inner, real
// kernel of (column p, column q): step(k, p, q) (gauss_window_row, on the
// tiles when there are some).
template <typename Step>
KAFMEX_BLOCK_INLINE void gauss_window_walk(const double* window, const double* tiles,
                                           std::int32_t m, std::int32_t n, double width,
                                           Step&& step)
{
    const auto fill = [&](std::int32_t p, double* out) {
        gauss_window_row_values(window, tiles, m, n, width, p, out);
    };
    if (parallel_rows(n, n, real_value_cost(m), fill, [&](std::int32_t p, const double* k) {
            for (std::int32_t q = 0; q < n; ++q) {
                step(k[q], p, q);
            }
        })) {
        return;
    }
    for (std::int32_t p = 0; p < n; ++p) {
        gauss_window_row(window + column_offset(p, m), window, tiles, m, n, width,
                         [&](double k, std::int32_t q) { step(k, p, q); });
    }
}

// The same pairs of a complex window (real parts w_re, imaginary parts
// w_im, their tiles t_re and t_im or null), the real part of the complex
// kernel only: step(re, p, q) (cgauss_window_row_re; the workers' rows use
// the blocked kernel alone, which needs a block of columns: fewer stay
// serial).
template <typename Step>
KAFMEX_BLOCK_INLINE void cgauss_window_walk_re(const double* w_re, const double* w_im,
                                               const double* t_re, const double* t_im,
                                               std::int32_t m, std::int32_t n, double width,
                                               bool conj, Step&& step)
{
    const auto fill = [&](std::int32_t p, double* out) {
        cgauss_window_row_values_re(w_re, w_im, m, n, width, conj, p, out);
    };
    if (n >= kernel_block &&
        parallel_rows(n, n, complex_value_cost(m), fill, [&](std::int32_t p, const double* re) {
            for (std::int32_t q = 0; q < n; ++q) {
                step(re[q], p, q);
            }
        })) {
        return;
    }
    for (std::int32_t p = 0; p < n; ++p) {
        const std::ptrdiff_t at = column_offset(p, m);
        cgauss_window_row_re(w_re + at, w_im + at, w_re, w_im, t_re, t_im, m, n, width, conj,
                             [&](double re, std::int32_t q) { step(re, p, q); });
    }
}

} // namespace

#endif // KAFMEX_PARALLEL_H
