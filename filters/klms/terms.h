// The terms of the filter recursions: for one centre, its kernel values
// against a run of samples and what they add to each sample's running sums;
// for one sample, the step that turns its finished sums into its output,
// error, admission, coefficient and norm update.
//
// Each sum is the one a plug-in forms for the same filter, term by term in
// the plug-in's order, and every kernel value has the bits of the one-pair
// kernels (kernels/pair_kernels.h), whether a run's values come kernel_block at a
// time through the blocked kernels or one by one:
//   klms    realk_probe       y = y + k * a
//   cxklms  pairk_probe       P = P + (a*2) * k,  Q = Q - (b*2) * k
//   cklms   cgk_eval          A = (A + a*k.re) + b*k.im
//                             B = (B + a*k.im) - b*k.re
//   wlklms  cgk_eval_aug1/2/3 with p = a, q = b (four terms a, b, p, q)
// and, where the norm is tracked for the complex kernels, the prefix sums
// of cgk_probe, S1 = S1 + (a*2) * re, S2 = S2 - (b*2) * re, re the real part
// of the probe's kernel (width w, two divisions): for cklms and wlklms forms
// 1 and 2 the evaluator's own kernel value (form 1: its first), for form 3,
// whose evaluator divides once by its own width, a value of its own from
// the same sums R, I.
//
// The centre is always the kernel's first argument, the sample its second,
// as in the plug-ins (the complex kernel is not symmetric).
//
// The novelty test's distance is the one the training loop forms in the
// host language: sum over the components of (c - x)^2, a plain loop in
// increasing index from 0 (for the real kernels the kernel's own S), and
// for complex data the sum of (dr*dr + di*di).

#ifndef KAFMEX_CORE_TRAIN_TERMS_H
#define KAFMEX_CORE_TRAIN_TERMS_H

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>

#include "kernels/blocked.h"
#include "kernels/integers.h"
#include "kernels/isa.h"
#include "kernels/pair_kernels.h"

// The kinds of filter and the evaluator forms of the widely linear one.
enum train_kind : int {
    train_klms = 1,
    train_cxklms = 2,
    train_cklms = 3,
    train_wlklms = 4
};

// Everything fixed for a training call. width_eval is the evaluator's
// width (for wlklms form 3 the host's w^2, otherwise w), width_sq the
// host's w^2 for the normalizing factor, dist2 the host's squared novelty
// distance: the host forms them, so their bits are its own.
struct train_settings {
    int kind;
    int form; // 0 for cklms; 1, 2 or 3 for wlklms; 0 for the real kinds
    bool conj;
    bool normalize;
    bool track;
    bool has_limit;
    bool has_novelty;
    double lim_re;
    double lim_im;
    double dist2;
    double err_min;
    double width;
    double width_eval;
    double width_sq;
    double step;
    double split; // 1, or 2 for wlklms
};

// The running sums of the samples of a block, one array per sum (so that
// the samples' sums are independent lanes), and the novelty flags: some
// admitted centre within the distance (inside), some distance not NaN (seen).
struct sample_sums {
    double* s0;
    double* s1;
    double* s2;
    double* s3;
    unsigned char* inside;
    unsigned char* seen;
};

// One centre of the dictionary: its parts and its coefficient.
struct train_centre {
    const double* re;
    const double* im; // null for the real kinds
    double a;
    double b;
};

// What the sums of a sample need: the kind's settings and the shape of
// the data.
struct train_shape {
    const train_settings* set;
    std::int32_t rows;
};

// R + iI of one pair with every imaginary part negated as it is read: the
// sums of cgauss_sums on the conjugated centre and input, whose imaginary
// sum is (-u_im) + (-v_im), made without the negated copies.
inline void cgauss_sums_conj_data(const double* u_re, const double* u_im,
                                  const double* v_re, const double* v_im,
                                  std::int32_t m, bool conj, double* r_out,
                                  double* i_out)
{
    double r = 0.0;
    double i = 0.0;
    for (std::int32_t k = 0; k < m; ++k) {
        const double d = u_re[k] - v_re[k];
        const double s = (-u_im[k]) + (-v_im[k]);
        r = (r + d * d) - s * s;
        if (conj) {
            i = i - (2.0 * d) * s;
        } else {
            i = i + (2.0 * d) * s;
        }
    }
    *r_out = r;
    *i_out = i;
}

// The novelty distance of two split complex vectors.
inline double split_sq_distance(const double* u_re, const double* u_im,
                                const double* v_re, const double* v_im,
                                std::int32_t m)
{
    double s = 0.0;
    for (std::int32_t k = 0; k < m; ++k) {
        const double dr = u_re[k] - v_re[k];
        const double di = u_im[k] - v_im[k];
        s = s + (dr * dr + di * di);
    }
    return s;
}

// The novelty flags of a sample after one more admitted centre at distance
// dist: the host's test min(distances) > dist2 passes when some distance
// is not NaN (min skips NaN) and none that is not NaN fails d > dist2.
KAFMEX_BLOCK_INLINE void note_distance(double dist, double dist2,
                                       unsigned char* inside,
                                       unsigned char* seen)
{
    if (dist == dist) {
        *seen = 1;
        if (!(dist > dist2)) {
            *inside = 1;
        }
    }
}

// The kernel values of kernel_block pairs (or of one), pair t = (u +
// t*u_step, v + t*v_step), u the centres' side: what the terms of every
// kind need. Real kernels (Complex false): k and the distance S. Complex
// kernels: k (Form 3: the evaluator's single division by width_eval), k2
// (Form 1: the conjugated data's), pre (the probe's real part, Track), the
// novelty distance dist (Novelty).
struct pair_values {
    double k[kernel_block];
    complex_value kc[kernel_block];
    complex_value k2[kernel_block];
    double pre[kernel_block];
    double dist[kernel_block];
};

template <bool Complex, int Form, bool Track, bool Novelty>
KAFMEX_BLOCK_INLINE void block_values(const train_settings& set, std::int32_t rows,
                                      const double* u_re, const double* u_im,
                                      std::ptrdiff_t u_step, const double* v_re,
                                      const double* v_im, std::ptrdiff_t v_step,
                                      pair_values* out)
{
    const double w = set.width;
    if (!Complex) {
        sq_distance_block(u_re, u_step, v_re, v_step, rows, out->dist, nullptr);
        gauss_finish_block(out->dist, w, out->k);
        return;
    }
    const bool conj = set.conj;
    if (Form == 1) {
        cgauss_kernel_block_and_conj_data(u_re, u_im, u_step, v_re, v_im, v_step, rows, w,
                                          conj, out->kc, out->k2);
    } else {
        double r[kernel_block];
        double i[kernel_block];
        cgauss_sums_block_sel<false>(u_re, u_im, u_step, v_re, v_im, v_step, rows, conj, r, i,
                                     block_ahead{});
        if (Form == 3) {
            const double we = set.width_eval;
            double e[kernel_block];
            double ph[kernel_block];
            for (int t = 0; t < kernel_block; ++t) {
                e[t] = -(r[t] / we);
                ph[t] = cgauss_phase_1div(i[t], we);
            }
            for (int t = 0; t < kernel_block; ++t) {
                out->kc[t] = cgauss_value(e[t], ph[t]);
            }
            if (Track) {
                cgauss_finish_block_re(r, i, w, out->pre);
            }
        } else {
            cgauss_finish_block(r, i, w, out->kc);
        }
    }
    if (Form != 3) {
        for (int t = 0; t < kernel_block; ++t) {
            out->pre[t] = out->kc[t].re;
        }
    }
    if (Novelty) {
        for (int t = 0; t < kernel_block; ++t) {
            out->dist[t] = split_sq_distance(u_re + t * u_step, u_im + t * u_step,
                                             v_re + t * v_step, v_im + t * v_step, rows);
        }
    }
}

// The same values of one pair, into element 0, by the one-pair kernels.
template <bool Complex, int Form, bool Track, bool Novelty>
KAFMEX_BLOCK_INLINE void one_values(const train_settings& set, std::int32_t rows,
                                    const double* u_re, const double* u_im,
                                    const double* v_re, const double* v_im,
                                    pair_values* out)
{
    const double w = set.width;
    if (!Complex) {
        const double sq = sq_distance(u_re, v_re, rows);
        out->dist[0] = sq;
        out->k[0] = std::exp(-((sq / w) / w));
        return;
    }
    double r;
    double i;
    cgauss_sums(u_re, u_im, v_re, v_im, rows, set.conj, &r, &i);
    if (Form == 3) {
        out->kc[0] = cgauss_finish_1div(r, i, set.width_eval);
        if (Track) {
            out->pre[0] = cgauss_finish(r, i, w).re;
        }
    } else {
        out->kc[0] = cgauss_finish(r, i, w);
        out->pre[0] = out->kc[0].re;
        if (Form == 1) {
            double r2;
            double i2;
            cgauss_sums_conj_data(u_re, u_im, v_re, v_im, rows, set.conj, &r2, &i2);
            out->k2[0] = cgauss_finish(r2, i2, w);
        }
    }
    if (Novelty) {
        out->dist[0] = split_sq_distance(u_re, u_im, v_re, v_im, rows);
    }
}

// Value t's terms, of a centre with coefficient a + ib, added to sample
// j's sums (and its novelty flags). Kind: 0 klms, 1 cxklms, 2 the complex
// kernels.
template <int Kind, int Form, bool Track, bool Novelty>
KAFMEX_BLOCK_INLINE void add_terms(const pair_values& v, int t, double a, double b,
                                   double dist2, const sample_sums& s, std::int32_t j)
{
    if (Kind == 0) {
        s.s0[j] = s.s0[j] + v.k[t] * a;
    } else if (Kind == 1) {
        s.s0[j] = s.s0[j] + (a * 2.0) * v.k[t];
        s.s1[j] = s.s1[j] - (b * 2.0) * v.k[t];
    } else {
        const complex_value k = v.kc[t];
        double sa = s.s0[j];
        double sb = s.s1[j];
        if (Form == 0) {
            sa = (sa + a * k.re) + b * k.im;
            sb = (sb + a * k.im) - b * k.re;
        } else if (Form == 2) {
            sa = (((sa + a * k.re) + b * k.im) + a * k.re) - b * k.im;
            sb = (((sb + a * k.im) - b * k.re) - a * k.im) - b * k.re;
        } else if (Form == 1) {
            const complex_value k2 = v.k2[t];
            sa = (((sa + a * k.re) + b * k.im) + a * k2.re) + b * k2.im;
            sb = (((sb + a * k.im) - b * k.re) + a * k2.im) - b * k2.re;
        } else {
            sa = (((sa + a * k.re) + b * k.im) + a * k.re) + b * k.im;
            sb = (((sb + a * k.im) - b * k.re) + a * k.im) - b * k.re;
        }
        s.s0[j] = sa;
        s.s1[j] = sb;
        if (Track) {
            s.s2[j] = s.s2[j] + (a * 2.0) * v.pre[t];
            s.s3[j] = s.s3[j] - (b * 2.0) * v.pre[t];
        }
    }
    if (Novelty) {
        note_distance(v.dist[t], dist2, s.inside + j, s.seen + j);
    }
}

// One centre c against `count` samples (columns of x from the first), its
// terms added to their sums s[0 .. count-1]: kernel_block samples at a
// time through the blocked kernels (the samples in the lanes), the rest
// one by one.
template <int Kind, int Form, bool Track, bool Novelty>
KAFMEX_BLOCK_INLINE void centre_onto_samples(const train_settings& set, std::int32_t rows,
                                             const train_centre& c, const double* x_re,
                                             const double* x_im, std::int32_t count,
                                             const sample_sums& s)
{
    constexpr bool complex_kernel = Kind == 2;
    pair_values v;
    std::int32_t j = 0;
    for (; count - j >= kernel_block; j += kernel_block) {
        const std::ptrdiff_t at = column_offset(j, rows);
        block_values<complex_kernel, Form, Track, Novelty>(
            set, rows, c.re, c.im, 0, x_re + at, complex_kernel ? x_im + at : nullptr, rows, &v);
        for (int t = 0; t < kernel_block; ++t) {
            add_terms<Kind, Form, Track, Novelty>(v, t, c.a, c.b, set.dist2, s, j + t);
        }
    }
    for (; j < count; ++j) {
        const std::ptrdiff_t at = column_offset(j, rows);
        one_values<complex_kernel, Form, Track, Novelty>(
            set, rows, c.re, c.im, x_re + at, complex_kernel ? x_im + at : nullptr, &v);
        add_terms<Kind, Form, Track, Novelty>(v, 0, c.a, c.b, set.dist2, s, j);
    }
}

// `count` centres (columns of c from the first, coefficients a, b) against
// one sample x, their terms added to its sums s[0] in centre order:
// kernel_block centres at a time through the blocked kernels (the centres
// in the lanes), the rest one by one. For tiles of few samples.
template <int Kind, int Form, bool Track, bool Novelty>
KAFMEX_BLOCK_INLINE void centres_onto_sample(const train_settings& set, std::int32_t rows,
                                             const double* c_re, const double* c_im,
                                             const double* a, const double* b,
                                             std::int32_t count, const double* x_re,
                                             const double* x_im, const sample_sums& s)
{
    constexpr bool complex_kernel = Kind == 2;
    pair_values v;
    std::int32_t q = 0;
    for (; count - q >= kernel_block; q += kernel_block) {
        const std::ptrdiff_t at = column_offset(q, rows);
        block_values<complex_kernel, Form, Track, Novelty>(
            set, rows, c_re + at, complex_kernel ? c_im + at : nullptr, rows, x_re, x_im, 0, &v);
        for (int t = 0; t < kernel_block; ++t) {
            add_terms<Kind, Form, Track, Novelty>(v, t, a[q + t], b == nullptr ? 0.0 : b[q + t],
                                                  set.dist2, s, 0);
        }
    }
    for (; q < count; ++q) {
        const std::ptrdiff_t at = column_offset(q, rows);
        one_values<complex_kernel, Form, Track, Novelty>(
            set, rows, c_re + at, complex_kernel ? c_im + at : nullptr, x_re, x_im, &v);
        add_terms<Kind, Form, Track, Novelty>(v, 0, a[q], b == nullptr ? 0.0 : b[q], set.dist2,
                                              s, 0);
    }
}

#endif // KAFMEX_CORE_TRAIN_TERMS_H
