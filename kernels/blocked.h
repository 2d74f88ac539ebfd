// The blocked kernels.
//
// A sum over the M components is one dependent chain of additions, so one
// kernel value at a time waits on add latency. The blocked forms evaluate
// kernel_block pairs at once: pair j has its own accumulators, updated in
// exactly the order of the one-pair kernels (kernels/pair_kernels.h), so every
// value is bit-identical to theirs (only the sign or payload of a NaN may
// differ). The block's inner loop runs over the pairs, which the compiler
// keeps in vector registers (the lanes of kernels/lanes.h; plain loops where the
// compiler has no such vectors); the divisions by the width are done for
// the whole block before the library's exp, cos, sin are called once per
// value.
//
// Pair j of a block takes u = (u_re, u_im) + j*u_step and v = (v_re, v_im)
// + j*v_step: a step of M walks consecutive dictionary columns, a step of 0
// gives every pair the same vector. Every read stays inside those
// kernel_block columns of m elements each.

#ifndef KAFMEX_CORE_BLOCKED_H
#define KAFMEX_CORE_BLOCKED_H

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "kernels/integers.h"
#include "kernels/isa.h"
#include "kernels/lanes.h"
#include "kernels/pair_kernels.h"

// Pairs evaluated together by the blocked kernels.
constexpr int kernel_block = 8;

// Where the next block's columns start (both parts; im unused by the real
// kernel), or null members when the caller has no next block. The blocked
// loop asks the memory system for those columns while it computes the
// current block, so that for dictionaries beyond the cache the reads overlap
// the arithmetic. A prefetch is only a hint: it changes no result, and the
// caller passes addresses inside its own data only.
struct block_ahead {
    const double* re;
    const double* im;
};

// The next block of a column loop over n columns of m rows, at column i:
// the columns i + kernel_block onwards when a whole block follows.
inline block_ahead next_block(const double* c_re, const double* c_im,
                              std::int32_t i, std::int32_t n, std::int32_t m)
{
    if (n - i < 2 * kernel_block) {
        return {nullptr, nullptr};
    }
    const std::ptrdiff_t next = column_offset(i + kernel_block, m);
    return {c_re + next, c_im == nullptr ? nullptr : c_im + next};
}

#if defined(KAFMEX_LANES)
// One component's update of four pairs' R and I sums, in cgauss_sums's
// order: r = (r + d*d) - s*s; i = i + (2*d)*s (i - (2*d)*s when Conj).
template <bool Conj>
KAFMEX_BLOCK_INLINE void cgauss_step(kafmex_lanes* r, kafmex_lanes* i,
                                     const kafmex_lanes& d,
                                     const kafmex_lanes& s)
{
    *r = (*r + d * d) - s * s;
    if (Conj) {
        *i = *i - (2.0 * d) * s;
    } else {
        *i = *i + (2.0 * d) * s;
    }
}

// One component's update of four pairs' sums r, i and of the sums rn, in
// of the same pairs conjugated. The conjugated pairs have the same d and
// the imaginary sum (-u_im) + (-v_im), which is -s exactly (rounding is
// symmetric), so their products are those of the pairs up to an exact sign:
// n*n = s*s and (2*d)*n = -((2*d)*s). The products are made once, and every
// sum gets the bits of its own cgauss_step.
template <bool Conj>
KAFMEX_BLOCK_INLINE void cgauss_step_both(kafmex_lanes* r, kafmex_lanes* i,
                                          kafmex_lanes* rn, kafmex_lanes* in,
                                          const kafmex_lanes& d,
                                          const kafmex_lanes& s)
{
    const kafmex_lanes dd = d * d;
    const kafmex_lanes ss = s * s;
    const kafmex_lanes t = (2.0 * d) * s;
    *r = (*r + dd) - ss;
    *rn = (*rn + dd) - ss;
    if (Conj) {
        *i = *i - t;
        *in = *in + t;
    } else {
        *i = *i + t;
        *in = *in - t;
    }
}

// Components k and k + 1 of one group of four pairs, pair j taking u and v
// at j*u_step and j*v_step: the sums r, i (and with Both rn, in of the
// conjugated pairs) updated in index order. With NegIm every imaginary
// part is negated as it is read.
template <bool Conj, bool NegIm, bool Both>
KAFMEX_BLOCK_INLINE void cgauss_group_2(const double* u_re, const double* u_im,
                                        std::ptrdiff_t u_step,
                                        const double* v_re, const double* v_im,
                                        std::ptrdiff_t v_step, std::int32_t k,
                                        kafmex_lanes* r, kafmex_lanes* i,
                                        kafmex_lanes* rn, kafmex_lanes* in)
{
    const lanes_2 ur = load_2x4(u_re, u_step, k);
    const lanes_2 vr = load_2x4(v_re, v_step, k);
    const kafmex_lanes da = ur.at_k - vr.at_k;
    const kafmex_lanes db = ur.at_k1 - vr.at_k1;
    const lanes_2 ui = load_2x4(u_im, u_step, k);
    const lanes_2 vi = load_2x4(v_im, v_step, k);
    kafmex_lanes uia = ui.at_k;
    kafmex_lanes uib = ui.at_k1;
    kafmex_lanes via = vi.at_k;
    kafmex_lanes vib = vi.at_k1;
    if (NegIm) {
        uia = -uia;
        uib = -uib;
        via = -via;
        vib = -vib;
    }
    const kafmex_lanes sa = uia + via;
    const kafmex_lanes sb = uib + vib;
    if (Both) {
        cgauss_step_both<Conj>(r, i, rn, in, da, sa);
        cgauss_step_both<Conj>(r, i, rn, in, db, sb);
    } else {
        cgauss_step<Conj>(r, i, da, sa);
        cgauss_step<Conj>(r, i, db, sb);
    }
}

// R and I sums of eight pairs, two groups of four lanes, over all m
// components in index order. The two groups advance together, so their
// chains of additions overlap. With NegIm every imaginary part is negated
// as it is read: the sums of the conjugated pairs. With Both, the sums of
// the pairs go to r_out, i_out and those of the conjugated pairs, from the
// same reads, to r2_out, i2_out (NegIm then unused).
template <bool Conj, bool NegIm, bool Both = false>
KAFMEX_BLOCK_INLINE void cgauss_sums_8(const double* u_re, const double* u_im,
                                       std::ptrdiff_t u_step,
                                       const double* v_re, const double* v_im,
                                       std::ptrdiff_t v_step, std::int32_t m,
                                       block_ahead ahead, double* r_out,
                                       double* i_out, double* r2_out = nullptr,
                                       double* i2_out = nullptr)
{
    const double* u_re1 = u_re + 4 * u_step;
    const double* u_im1 = u_im + 4 * u_step;
    const double* v_re1 = v_re + 4 * v_step;
    const double* v_im1 = v_im + 4 * v_step;
    kafmex_lanes r0 = {0.0, 0.0, 0.0, 0.0};
    kafmex_lanes r1 = r0;
    kafmex_lanes i0 = r0;
    kafmex_lanes i1 = r0;
    kafmex_lanes r0n = r0;
    kafmex_lanes r1n = r0;
    kafmex_lanes i0n = r0;
    kafmex_lanes i1n = r0;
    std::int32_t k = 0;
    for (; k <= m - 2; k += 2) {
        if (ahead.re != nullptr) {
            prefetch_ahead(ahead.re, k);
            prefetch_ahead(ahead.im, k);
        }
        // Components k and k + 1 of the first group, then of the second.
        // Each group's reads are used before the next group's are made,
        // which keeps the accumulators in registers.
        cgauss_group_2<Conj, NegIm, Both>(u_re, u_im, u_step, v_re, v_im,
                                          v_step, k, &r0, &i0, &r0n, &i0n);
        cgauss_group_2<Conj, NegIm, Both>(u_re1, u_im1, u_step, v_re1, v_im1,
                                          v_step, k, &r1, &i1, &r1n, &i1n);
    }
    for (; k < m; ++k) {
        kafmex_lanes ur0, vr0, ur1, vr1, ui0, vi0, ui1, vi1;
        load_1(u_re, u_step, k, &ur0);
        load_1(v_re, v_step, k, &vr0);
        const kafmex_lanes d0 = ur0 - vr0;
        load_1(u_re1, u_step, k, &ur1);
        load_1(v_re1, v_step, k, &vr1);
        const kafmex_lanes d1 = ur1 - vr1;
        load_1(u_im, u_step, k, &ui0);
        load_1(v_im, v_step, k, &vi0);
        load_1(u_im1, u_step, k, &ui1);
        load_1(v_im1, v_step, k, &vi1);
        if (NegIm) {
            ui0 = -ui0;
            vi0 = -vi0;
            ui1 = -ui1;
            vi1 = -vi1;
        }
        const kafmex_lanes s0 = ui0 + vi0;
        const kafmex_lanes s1 = ui1 + vi1;
        cgauss_step<Conj>(&r0, &i0, d0, s0);
        cgauss_step<Conj>(&r1, &i1, d1, s1);
        if (Both) {
            const kafmex_lanes n0 = (-ui0) + (-vi0);
            const kafmex_lanes n1 = (-ui1) + (-vi1);
            cgauss_step<Conj>(&r0n, &i0n, d0, n0);
            cgauss_step<Conj>(&r1n, &i1n, d1, n1);
        }
    }
    for (int j = 0; j < 4; ++j) {
        r_out[j] = r0[j];
        r_out[4 + j] = r1[j];
        i_out[j] = i0[j];
        i_out[4 + j] = i1[j];
        if (Both) {
            r2_out[j] = r0n[j];
            r2_out[4 + j] = r1n[j];
            i2_out[j] = i0n[j];
            i2_out[4 + j] = i1n[j];
        }
    }
}

// S sums of eight pairs, two groups of four lanes, in index order.
KAFMEX_BLOCK_INLINE void sq_distance_8(const double* u, std::ptrdiff_t u_step,
                                       const double* v, std::ptrdiff_t v_step,
                                       std::int32_t m, const double* ahead,
                                       double* s_out)
{
    const double* u1 = u + 4 * u_step;
    const double* v1 = v + 4 * v_step;
    kafmex_lanes s0 = {0.0, 0.0, 0.0, 0.0};
    kafmex_lanes s1 = s0;
    std::int32_t k = 0;
    for (; k <= m - 2; k += 2) {
        if (ahead != nullptr) {
            prefetch_ahead(ahead, k);
        }
        const lanes_2 u0 = load_2x4(u, u_step, k);
        const lanes_2 v0 = load_2x4(v, v_step, k);
        const lanes_2 u1k = load_2x4(u1, u_step, k);
        const lanes_2 v1k = load_2x4(v1, v_step, k);
        const kafmex_lanes d0a = u0.at_k - v0.at_k;
        const kafmex_lanes d1a = u1k.at_k - v1k.at_k;
        s0 = s0 + d0a * d0a;
        s1 = s1 + d1a * d1a;
        const kafmex_lanes d0b = u0.at_k1 - v0.at_k1;
        const kafmex_lanes d1b = u1k.at_k1 - v1k.at_k1;
        s0 = s0 + d0b * d0b;
        s1 = s1 + d1b * d1b;
    }
    for (; k < m; ++k) {
        kafmex_lanes u0, v0, u1k, v1k;
        load_1(u, u_step, k, &u0);
        load_1(v, v_step, k, &v0);
        const kafmex_lanes d0 = u0 - v0;
        load_1(u1, u_step, k, &u1k);
        load_1(v1, v_step, k, &v1k);
        const kafmex_lanes d1 = u1k - v1k;
        s0 = s0 + d0 * d0;
        s1 = s1 + d1 * d1;
    }
    for (int j = 0; j < 4; ++j) {
        s_out[j] = s0[j];
        s_out[4 + j] = s1[j];
    }
}
#endif // KAFMEX_LANES

// R and I sums (cgauss_sums) of kernel_block pairs; with NegIm those of
// the conjugated pairs, every imaginary part negated as it is read.
template <bool Conj, bool NegIm>
KAFMEX_BLOCK_INLINE void cgauss_sums_block(const double* u_re,
                                           const double* u_im,
                                           std::ptrdiff_t u_step,
                                           const double* v_re,
                                           const double* v_im,
                                           std::ptrdiff_t v_step,
                                           std::int32_t m, double* r_out,
                                           double* i_out, block_ahead ahead)
{
#if defined(KAFMEX_LANES)
    static_assert(kernel_block == 8, "two groups of four lanes");
    cgauss_sums_8<Conj, NegIm>(u_re, u_im, u_step, v_re, v_im, v_step, m,
                               ahead, r_out, i_out);
#else
    (void)ahead;
    double r[kernel_block];
    double i[kernel_block];
    for (int j = 0; j < kernel_block; ++j) {
        r[j] = 0.0;
        i[j] = 0.0;
    }
    for (std::int32_t k = 0; k < m; ++k) {
        for (int j = 0; j < kernel_block; ++j) {
            double ui = u_im[j * u_step + k];
            double vi = v_im[j * v_step + k];
            if (NegIm) {
                ui = -ui;
                vi = -vi;
            }
            const double d = u_re[j * u_step + k] - v_re[j * v_step + k];
            const double s = ui + vi;
            r[j] = (r[j] + d * d) - s * s;
            if (Conj) {
                i[j] = i[j] - (2.0 * d) * s;
            } else {
                i[j] = i[j] + (2.0 * d) * s;
            }
        }
    }
    for (int j = 0; j < kernel_block; ++j) {
        r_out[j] = r[j];
        i_out[j] = i[j];
    }
#endif
}

// The block's R and I sums for either selector (NegIm as above).
template <bool NegIm>
KAFMEX_BLOCK_INLINE void cgauss_sums_block_sel(const double* u_re,
                                               const double* u_im,
                                               std::ptrdiff_t u_step,
                                               const double* v_re,
                                               const double* v_im,
                                               std::ptrdiff_t v_step,
                                               std::int32_t m, bool conj,
                                               double* r, double* i,
                                               block_ahead ahead)
{
    if (conj) {
        cgauss_sums_block<true, NegIm>(u_re, u_im, u_step, v_re, v_im,
                                       v_step, m, r, i, ahead);
    } else {
        cgauss_sums_block<false, NegIm>(u_re, u_im, u_step, v_re, v_im,
                                        v_step, m, r, i, ahead);
    }
}

// Kernel values from a block's sums, two divisions by the width each.
KAFMEX_BLOCK_INLINE void cgauss_finish_block(const double* r,
                                             const double* i, double width,
                                             complex_value* out)
{
    double e[kernel_block];
    double a[kernel_block];
    for (int j = 0; j < kernel_block; ++j) {
        e[j] = -((r[j] / width) / width);
        a[j] = cgauss_phase(i[j], width);
    }
    for (int j = 0; j < kernel_block; ++j) {
        out[j] = cgauss_value(e[j], a[j]);
    }
}

// Real parts of the kernel values of Count pairs' sums (a block's unless
// given): cos(a)*exp(e), the re of cgauss_value, with the sine left out.
template <int Count = kernel_block>
KAFMEX_BLOCK_INLINE void cgauss_finish_block_re(const double* r,
                                                const double* i, double width,
                                                double* out)
{
    double e[Count];
    double a[Count];
    for (int j = 0; j < Count; ++j) {
        e[j] = -((r[j] / width) / width);
        a[j] = cgauss_phase(i[j], width);
    }
    for (int j = 0; j < Count; ++j) {
        out[j] = std::cos(a[j]) * std::exp(e[j]);
    }
}

// kernel_block values of cgauss_kernel (or cgauss_kernel_conj when conj),
// pair j in out[j]. `ahead`, where given, is the next block's columns.
KAFMEX_BLOCK_INLINE void cgauss_kernel_block(const double* u_re,
                                             const double* u_im,
                                             std::ptrdiff_t u_step,
                                             const double* v_re,
                                             const double* v_im,
                                             std::ptrdiff_t v_step,
                                             std::int32_t m, double width,
                                             bool conj, complex_value* out,
                                             block_ahead ahead = {})
{
    double r[kernel_block];
    double i[kernel_block];
    cgauss_sums_block_sel<false>(u_re, u_im, u_step, v_re, v_im, v_step, m,
                                 conj, r, i, ahead);
    cgauss_finish_block(r, i, width, out);
}

// The real parts alone of cgauss_kernel_block's values, for callers that
// use nothing else: no sine is computed.
KAFMEX_BLOCK_INLINE void cgauss_kernel_block_re(const double* u_re,
                                                const double* u_im,
                                                std::ptrdiff_t u_step,
                                                const double* v_re,
                                                const double* v_im,
                                                std::ptrdiff_t v_step,
                                                std::int32_t m, double width,
                                                bool conj, double* out,
                                                block_ahead ahead = {})
{
    double r[kernel_block];
    double i[kernel_block];
    cgauss_sums_block_sel<false>(u_re, u_im, u_step, v_re, v_im, v_step, m,
                                 conj, r, i, ahead);
    cgauss_finish_block_re(r, i, width, out);
}

// The same kernel on the conjugated pairs, (u_re, -u_im) and (v_re, -v_im):
// the values of cgauss_kernel_block on negated copies of the imaginary
// parts, without making the copies.
KAFMEX_BLOCK_INLINE void cgauss_kernel_block_conj_data(
    const double* u_re, const double* u_im, std::ptrdiff_t u_step,
    const double* v_re, const double* v_im, std::ptrdiff_t v_step,
    std::int32_t m, double width, bool conj, complex_value* out,
    block_ahead ahead = {})
{
    double r[kernel_block];
    double i[kernel_block];
    cgauss_sums_block_sel<true>(u_re, u_im, u_step, v_re, v_im, v_step, m,
                                conj, r, i, ahead);
    cgauss_finish_block(r, i, width, out);
}

// Both at once: out[j] as cgauss_kernel_block gives it, out2[j] as
// cgauss_kernel_block_conj_data gives it, the two sets of sums from one
// pass over the data.
KAFMEX_BLOCK_INLINE void cgauss_kernel_block_and_conj_data(
    const double* u_re, const double* u_im, std::ptrdiff_t u_step,
    const double* v_re, const double* v_im, std::ptrdiff_t v_step,
    std::int32_t m, double width, bool conj, complex_value* out,
    complex_value* out2, block_ahead ahead = {})
{
#if defined(KAFMEX_LANES)
    double r[kernel_block];
    double i[kernel_block];
    double r2[kernel_block];
    double i2[kernel_block];
    if (conj) {
        cgauss_sums_8<true, false, true>(u_re, u_im, u_step, v_re, v_im,
                                         v_step, m, ahead, r, i, r2, i2);
    } else {
        cgauss_sums_8<false, false, true>(u_re, u_im, u_step, v_re, v_im,
                                          v_step, m, ahead, r, i, r2, i2);
    }
    cgauss_finish_block(r, i, width, out);
    cgauss_finish_block(r2, i2, width, out2);
#else
    cgauss_kernel_block(u_re, u_im, u_step, v_re, v_im, v_step, m, width,
                        conj, out, ahead);
    cgauss_kernel_block_conj_data(u_re, u_im, u_step, v_re, v_im, v_step, m,
                                  width, conj, out2, ahead);
#endif
}

// kernel_block values of cgauss_kernel_1div (or cgauss_kernel_conj_1div).
KAFMEX_BLOCK_INLINE void cgauss_kernel_block_1div(const double* u_re,
                                                  const double* u_im,
                                                  std::ptrdiff_t u_step,
                                                  const double* v_re,
                                                  const double* v_im,
                                                  std::ptrdiff_t v_step,
                                                  std::int32_t m, double width,
                                                  bool conj,
                                                  complex_value* out,
                                                  block_ahead ahead = {})
{
    double r[kernel_block];
    double i[kernel_block];
    cgauss_sums_block_sel<false>(u_re, u_im, u_step, v_re, v_im, v_step, m,
                                 conj, r, i, ahead);
    double e[kernel_block];
    double a[kernel_block];
    for (int j = 0; j < kernel_block; ++j) {
        e[j] = -(r[j] / width);
        a[j] = cgauss_phase_1div(i[j], width);
    }
    for (int j = 0; j < kernel_block; ++j) {
        out[j] = cgauss_value(e[j], a[j]);
    }
}

// S sums (sq_distance) of kernel_block pairs.
KAFMEX_BLOCK_INLINE void sq_distance_block(const double* u,
                                           std::ptrdiff_t u_step,
                                           const double* v,
                                           std::ptrdiff_t v_step,
                                           std::int32_t m, double* s_out,
                                           const double* ahead)
{
#if defined(KAFMEX_LANES)
    sq_distance_8(u, u_step, v, v_step, m, ahead, s_out);
#else
    (void)ahead;
    double s[kernel_block];
    for (int j = 0; j < kernel_block; ++j) {
        s[j] = 0.0;
    }
    for (std::int32_t k = 0; k < m; ++k) {
        for (int j = 0; j < kernel_block; ++j) {
            const double d = u[j * u_step + k] - v[j * v_step + k];
            s[j] = s[j] + d * d;
        }
    }
    for (int j = 0; j < kernel_block; ++j) {
        s_out[j] = s[j];
    }
#endif
}

// The kernel values exp(-((S/w)/w)) of Count pairs' S sums (a block's
// unless given), the divisions done together before exp is called.
template <int Count = kernel_block>
KAFMEX_BLOCK_INLINE void gauss_finish_block(const double* s, double width,
                                            double* out)
{
    double e[Count];
    for (int j = 0; j < Count; ++j) {
        e[j] = -((s[j] / width) / width);
    }
    for (int j = 0; j < Count; ++j) {
        out[j] = std::exp(e[j]);
    }
}

// kernel_block values of gauss_kernel.
KAFMEX_BLOCK_INLINE void gauss_kernel_block(const double* u, std::ptrdiff_t u_step,
                               const double* v, std::ptrdiff_t v_step,
                               std::int32_t m, double width, double* out,
                               const double* ahead = nullptr)
{
    double s[kernel_block];
    sq_distance_block(u, u_step, v, v_step, m, s, ahead);
    gauss_finish_block(s, width, out);
}

// kernel_block values of gauss_kernel_sqw.
KAFMEX_BLOCK_INLINE void gauss_kernel_block_sqw(const double* u, std::ptrdiff_t u_step,
                                   const double* v, std::ptrdiff_t v_step,
                                   std::int32_t m, double width, double* out,
                                   const double* ahead = nullptr)
{
    double s[kernel_block];
    sq_distance_block(u, u_step, v, v_step, m, s, ahead);
    const double w2 = width * width;
    double e[kernel_block];
    for (int j = 0; j < kernel_block; ++j) {
        e[j] = -(s[j] / w2);
    }
    for (int j = 0; j < kernel_block; ++j) {
        out[j] = std::exp(e[j]);
    }
}

#endif // KAFMEX_CORE_BLOCKED_H
