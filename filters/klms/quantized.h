// Quantized kernel LMS of the four kernel LMS kinds: the recursion of
// filters/klms/terms.h in which a sample near a centre adds its coefficient to
// that centre's instead of becoming a centre of its own.
//
// Sample x_n (target d_n) with N centres: its sums over all N centres in
// dictionary order with their current coefficients (the kind's evaluator,
// and for the complex kernels with a tracked norm cgk_probe's), its
// output, limiter, error and coefficient c as finish_sample forms them.
// Then the nearest centre c_j, by the Euclidean distance over the real
// and imaginary parts, sqrt(sum_k ((Re x_k - Re c_k)^2 + (Im x_k -
// Im c_k)^2)) in increasing k from 0 (for real data (x_k - c_k)^2 + 0),
// the first one on ties:
//   N = 0 or distance > q: x_n becomes centre N with coefficient c, the
//     norm updated as for any new centre (finish_sample);
//   otherwise: a_j <- a_j + c; the norm updated by norm_step_at on the
//     window of the one column c_j, its cross vector the filter's sums at
//     c_j over all N centres before the addition.
// The coefficients of merged centres change after their own sample, so
// every sum is formed afresh over the dictionary as it stands: the
// recursion runs sample by sample on the calling thread.

#ifndef KAFMEX_CORE_TRAIN_QUANTIZED_H
#define KAFMEX_CORE_TRAIN_QUANTIZED_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/integers.h"
#include "filters/klms/terms.h"
#include "filters/klms/tiles.h"

// Where the new centres go: their copy, in the order they came (real
// parts, or the stacked parts for cxklms, and the imaginary parts of the
// complex kernels), rows * n doubles each.
struct quantized_room {
    double* new_re;
    double* new_im;
};

// Squared distance of x to column c of `rows` rows, over real and
// imaginary parts: the stacked rows of cxklms (real parts over imaginary
// ones) pair row k with row k + rows / 2.
inline double quantized_sq_distance(const train_settings& set, std::int32_t rows,
                                    const double* c_re, const double* c_im, const double* x_re,
                                    const double* x_im)
{
    double s = 0.0;
    if (set.kind == train_klms) {
        for (std::int32_t k = 0; k < rows; ++k) {
            const double d = c_re[k] - x_re[k];
            s = s + (d * d + 0.0);
        }
        return s;
    }
    if (set.kind == train_cxklms) {
        const std::int32_t m = rows / 2;
        for (std::int32_t k = 0; k < m; ++k) {
            const double dr = c_re[k] - x_re[k];
            const double di = c_re[k + m] - x_re[k + m];
            s = s + (dr * dr + di * di);
        }
        return s;
    }
    return split_sq_distance(c_re, c_im, x_re, x_im, rows);
}

// The sums at x (s[0 .. 3], from 0) over `count` centres of c_re, c_im
// (columns from the first) with coefficients a, b, added in centre order
// to what s holds: the tile functions of filters/klms/terms.h on one sample.
inline void quantized_sums(const train_settings& set, std::int32_t rows, const double* c_re,
                           const double* c_im, const double* a, const double* b,
                           std::int32_t count, const double* x_re, const double* x_im,
                           double* s)
{
    if (count <= 0) {
        return;
    }
    unsigned char flags[2] = {0, 0};
    const train_tile tile{c_re, c_im, a, b, count, x_re, x_im, 1,
                          sample_sums{s, s + 1, s + 2, s + 3, flags, flags + 1}};
    tile_terms_any<false>(set, rows, tile);
}

// Trains on in.n samples from the dictionary of in.m0 centres (in.c_re,
// in.c_im; coefficients in.a, in.b). Writes each output; the coefficients
// of all m0 + count centres into out.coef_re, out.coef_im (m0 + n
// elements each; coef_im null for klms); the 1-based sample numbers of the
// count new centres into out.keep; count and the norm into out. The
// settings have no novelty test. q > 0.
inline void quantized_train(const train_settings& set, double q, const train_input& in,
                            train_output& out, const quantized_room& room)
{
    const std::int32_t rows = in.rows;
    const std::int32_t m0 = in.m0;
    const train_shape sh{&set, rows};
    train_settings untracked = set;
    untracked.track = false;
    const train_shape sh_untracked{&untracked, rows};
    double* a = out.coef_re;
    double* b = out.coef_im;
    for (std::int32_t i = 0; i < m0; ++i) {
        a[i] = in.a[i];
        if (b != nullptr) {
            b[i] = in.b[i];
        }
    }
    const bool complex_kernel = in.x_im != nullptr;
    const std::size_t column_bytes = sizeof(double) * static_cast<std::size_t>(rows);
    std::int32_t count = 0;
    double r = out.norm;
    for (std::int32_t k = 0; k < in.n; ++k) {
        const std::ptrdiff_t at = column_offset(k, rows);
        const double* xr = in.x_re + at;
        const double* xi = complex_kernel ? in.x_im + at : nullptr;

        // The sums over the old centres, then over the new ones.
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        quantized_sums(set, rows, in.c_re, in.c_im, a, b, m0, xr, xi, s);
        quantized_sums(set, rows, room.new_re, room.new_im, a + m0,
                       b == nullptr ? nullptr : b + m0, count, xr, xi, s);

        // The nearest centre, the first one on ties.
        std::int32_t nearest = -1;
        double best = 0.0;
        for (std::int32_t i = 0; i < m0 + count; ++i) {
            const bool old = i < m0;
            const std::ptrdiff_t c_at = column_offset(old ? i : i - m0, rows);
            const double* cr = (old ? in.c_re : room.new_re) + c_at;
            const double* ci = complex_kernel ? (old ? in.c_im : room.new_im) + c_at : nullptr;
            const double dist = std::sqrt(quantized_sq_distance(set, rows, cr, ci, xr, xi));
            if (nearest < 0 || dist < best) {
                nearest = i;
                best = dist;
            }
        }

        const double d_im = in.d_im == nullptr ? 0.0 : in.d_im[k];
        if (nearest < 0 || best > q) {
            const sample_step st = finish_sample(sh, xr, xi, in.d_re[k], d_im, s[0], s[1], s[2],
                                                 s[3], false, false, m0 + count, &r);
            std::memcpy(room.new_re + column_offset(count, rows), xr, column_bytes);
            if (complex_kernel) {
                std::memcpy(room.new_im + column_offset(count, rows), xi, column_bytes);
            }
            a[m0 + count] = st.cr;
            if (b != nullptr) {
                b[m0 + count] = st.ci;
            }
            out.keep[count] = static_cast<double>(k) + 1.0;
            ++count;
            out.y_re[k] = st.y_re;
            if (out.y_im != nullptr) {
                out.y_im[k] = st.y_im;
            }
            continue;
        }
        const sample_step st = finish_sample(sh_untracked, xr, xi, in.d_re[k], d_im, s[0], s[1],
                                             s[2], s[3], false, false, m0 + count, &r);
        const bool old = nearest < m0;
        const std::ptrdiff_t c_at = column_offset(old ? nearest : nearest - m0, rows);
        const double* cr = (old ? in.c_re : room.new_re) + c_at;
        const double* ci = complex_kernel ? (old ? in.c_im : room.new_im) + c_at : nullptr;
        if (set.track) {
            double p[4] = {0.0, 0.0, 0.0, 0.0};
            quantized_sums(set, rows, in.c_re, in.c_im, a, b, m0, cr, ci, p);
            quantized_sums(set, rows, room.new_re, room.new_im, a + m0,
                           b == nullptr ? nullptr : b + m0, count, cr, ci, p);
            norm_step_at(sh, cr, ci, st.cr, st.ci, p[0], p[1], p[2], p[3], &r);
        }
        a[nearest] = a[nearest] + st.cr;
        if (b != nullptr) {
            b[nearest] = b[nearest] + st.ci;
        }
        out.y_re[k] = st.y_re;
        if (out.y_im != nullptr) {
            out.y_im[k] = st.y_im;
        }
    }
    out.count = count;
    out.norm = r;
}

#endif // KAFMEX_CORE_TRAIN_QUANTIZED_H
