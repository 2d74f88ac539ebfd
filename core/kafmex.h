// kafmex kernel core.
//
// Two halves in one header:
//   1. The kernel functions: pure functions of their arguments, no host
//      types, testable without any host. Each one documents the order of
//      its floating-point operations; that order fixes the rounding of
//      every plug-in result and must not be regrouped.
//   2. The gateway conventions shared by every plug-in: argument-count
//      checks with their fixed messages, the conversion of scalar counts to
//      32-bit integers, input checks that keep every read inside the
//      caller's arrays, and output creation. This half needs the host API
//      ("mex.h") and is left out when KAFMEX_KERNELS_ONLY is defined.
//
// Build with -ffp-contract=off and without fast-math: a fused multiply-add
// or a reassociated sum changes the last bits of the results.

#ifndef KAFMEX_CORE_H
#define KAFMEX_CORE_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// 32-bit x86 must compute in SSE2 registers: x87 arithmetic keeps 80-bit
// intermediates and rounds every result differently.
#if (defined(__i386__) || defined(_M_IX86)) && defined(__GNUC__) && \
    !defined(__SSE2_MATH__)
#error "32-bit x86 builds need -msse2 -mfpmath=sse (x87 arithmetic changes the results)"
#endif

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// Complex Gaussian kernel pair on split complex vectors
// ---------------------------------------------------------------------------

struct complex_value {
    double re;
    double im;
};

// Accumulates R + iI = sum_k (u_k - conj v_k)^2 in index order:
//   d = u_re[k] - v_re[k];  s = u_im[k] + v_im[k];
//   R = (R + d*d) - s*s;    I = I + (2*d)*s   (I - (2*d)*s when conj).
// m <= 0 means no components.
inline void cgauss_sums(const double* u_re, const double* u_im,
                        const double* v_re, const double* v_im,
                        std::int32_t m, bool conj, double* r_out,
                        double* i_out)
{
    double r = 0.0;
    double i = 0.0;
    for (std::int32_t k = 0; k < m; ++k) {
        const double d = u_re[k] - v_re[k];
        const double s = u_im[k] + v_im[k];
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

// g = exp(e); (re, im) = (cos(a)*g, sin(a)*g) for exponent e and phase a.
// cos and sin take the same operand, so the compiler makes them one sincos
// call where the library has one; the values are those of the two calls.
inline complex_value cgauss_value(double e, double a)
{
    const double g = std::exp(e);
    return {std::cos(a) * g, std::sin(a) * g};
}

// The phase -((I/w)/w), formed as ((-I)/w)/w. Negation is exact and a
// division rounds symmetrically, so both give the same bits (a NaN may
// differ in sign). The form matters for speed only: with the negation
// outermost the compiler rewrites cos(-p) as cos(p) while sin keeps -p, and
// the two calls can no longer share one sincos.
inline double cgauss_phase(double i, double width)
{
    return ((-i) / width) / width;
}

// The same for the single division: -(I/w), formed as (-I)/w.
inline double cgauss_phase_1div(double i, double width)
{
    return (-i) / width;
}

// Two successive divisions by the width: e = -((R/w)/w), a = -((I/w)/w).
inline complex_value cgauss_finish(double r, double i, double width)
{
    return cgauss_value(-((r / width) / width), cgauss_phase(i, width));
}

// One division by the width: e = -(R/w), a = -(I/w).
inline complex_value cgauss_finish_1div(double r, double i, double width)
{
    return cgauss_value(-(r / width), cgauss_phase_1div(i, width));
}

// exp(-sum (u_k - conj v_k)^2 / width^2). Not symmetric: swapping u and v
// gives the conjugate form.
inline complex_value cgauss_kernel(const double* u_re, const double* u_im,
                                   const double* v_re, const double* v_im,
                                   std::int32_t m, double width)
{
    double r;
    double i;
    cgauss_sums(u_re, u_im, v_re, v_im, m, false, &r, &i);
    return cgauss_finish(r, i, width);
}

// Complex conjugate of cgauss_kernel: the phase sum is accumulated by
// subtraction.
inline complex_value cgauss_kernel_conj(const double* u_re,
                                        const double* u_im,
                                        const double* v_re,
                                        const double* v_im, std::int32_t m,
                                        double width)
{
    double r;
    double i;
    cgauss_sums(u_re, u_im, v_re, v_im, m, true, &r, &i);
    return cgauss_finish(r, i, width);
}

// exp(-sum (u_k - conj v_k)^2 / width), the width dividing once.
inline complex_value cgauss_kernel_1div(const double* u_re,
                                        const double* u_im,
                                        const double* v_re,
                                        const double* v_im, std::int32_t m,
                                        double width)
{
    double r;
    double i;
    cgauss_sums(u_re, u_im, v_re, v_im, m, false, &r, &i);
    return cgauss_finish_1div(r, i, width);
}

// Complex conjugate of cgauss_kernel_1div.
inline complex_value cgauss_kernel_conj_1div(const double* u_re,
                                             const double* u_im,
                                             const double* v_re,
                                             const double* v_im,
                                             std::int32_t m, double width)
{
    double r;
    double i;
    cgauss_sums(u_re, u_im, v_re, v_im, m, true, &r, &i);
    return cgauss_finish_1div(r, i, width);
}

// The selector input picks the conjugate kernel when it is exactly 2.0;
// every other value, NaN included, picks the plain one.
inline bool selects_conj(double conj_select)
{
    return conj_select == 2.0;
}

// cgauss_kernel or cgauss_kernel_conj, as the selector says.
inline complex_value cgauss_kernel_sel(const double* u_re,
                                       const double* u_im,
                                       const double* v_re,
                                       const double* v_im, std::int32_t m,
                                       double width, bool conj)
{
    return conj ? cgauss_kernel_conj(u_re, u_im, v_re, v_im, m, width)
                : cgauss_kernel(u_re, u_im, v_re, v_im, m, width);
}

// ---------------------------------------------------------------------------
// Real Gaussian kernel
// ---------------------------------------------------------------------------

// S = sum_k (u[k] - v[k])^2, one accumulator in index order.
inline double sq_distance(const double* u, const double* v, std::int32_t m)
{
    double s = 0.0;
    for (std::int32_t k = 0; k < m; ++k) {
        const double d = u[k] - v[k];
        s = s + d * d;
    }
    return s;
}

// exp(-((S / width) / width)): two successive divisions.
inline double gauss_kernel(const double* u, const double* v, std::int32_t m,
                           double width)
{
    const double s = sq_distance(u, v, m);
    return std::exp(-((s / width) / width));
}

// exp(-(S / (width * width))): one division by the squared width. Equal to
// gauss_kernel in exact arithmetic; the last bit can differ.
inline double gauss_kernel_sqw(const double* u, const double* v,
                               std::int32_t m, double width)
{
    const double s = sq_distance(u, v, m);
    return std::exp(-(s / (width * width)));
}

// ---------------------------------------------------------------------------
// Blocked kernels
// ---------------------------------------------------------------------------
//
// A sum over the M components is one dependent chain of additions, so one
// kernel value at a time waits on add latency. The blocked forms evaluate
// kernel_block pairs at once: pair j has its own accumulators, updated in
// exactly the order of the one-pair functions above, so every value is
// bit-identical to theirs (only the sign or payload of a NaN may differ).
// The block's inner loop runs over the pairs, which the compiler keeps in
// vector registers; the divisions by the width are done for the whole block
// before the library's exp, cos, sin are called once per value.
//
// Pair j of a block takes u = (u_re, u_im) + j*u_step and v = (v_re, v_im)
// + j*v_step: a step of M walks consecutive dictionary columns, a step of 0
// gives every pair the same vector. Every read stays inside those
// kernel_block columns of m elements each.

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

// The blocked kernels are always inlined into their caller, so that they
// are compiled for the instruction set of the caller's version (see
// KAFMEX_ISA_DISPATCH below).
#if defined(__GNUC__) || defined(__clang__)
#define KAFMEX_BLOCK_INLINE inline __attribute__((always_inline))
#else
#define KAFMEX_BLOCK_INLINE inline
#endif

#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 12)
#define KAFMEX_LANES 1
// Four doubles that the compiler keeps in one vector register (two on
// SSE2). Every operation on it is the element-wise IEEE operation, so a
// lane computes exactly what the scalar code computes.
typedef double kafmex_lanes __attribute__((vector_size(32), aligned(8)));

// Two doubles, half of kafmex_lanes.
typedef double kafmex_pair __attribute__((vector_size(16), aligned(8)));

// Elements k and k+1 of four columns `step` apart, one vector per element:
// out0 and out1 hold elements k and k+1 of the four columns. Four
// contiguous reads of two elements and a transpose; with a step of 0 (one
// shared column) each element is spread over the four lanes instead.
#define KAFMEX_LOAD_2X4(p, step, k, out0, out1)                              \
    do {                                                                     \
        if ((step) == 0) {                                                   \
            const double e0_ = (p)[(k)];                                     \
            const double e1_ = (p)[(k) + 1];                                 \
            (out0) = kafmex_lanes{e0_, e0_, e0_, e0_};                       \
            (out1) = kafmex_lanes{e1_, e1_, e1_, e1_};                       \
        } else {                                                             \
            kafmex_pair c0_, c1_, c2_, c3_;                                  \
            std::memcpy(&c0_, (p) + (k), sizeof c0_);                        \
            std::memcpy(&c1_, (p) + (step) + (k), sizeof c1_);               \
            std::memcpy(&c2_, (p) + 2 * (step) + (k), sizeof c2_);           \
            std::memcpy(&c3_, (p) + 3 * (step) + (k), sizeof c3_);           \
            const kafmex_lanes x0_ =                                         \
                __builtin_shufflevector(c0_, c2_, 0, 1, 2, 3);               \
            const kafmex_lanes x1_ =                                         \
                __builtin_shufflevector(c1_, c3_, 0, 1, 2, 3);               \
            (out0) = __builtin_shufflevector(x0_, x1_, 0, 4, 2, 6);          \
            (out1) = __builtin_shufflevector(x0_, x1_, 1, 5, 3, 7);          \
        }                                                                    \
    } while (0)

// Components k and k + 1 of a block are read from its eight columns, that
// is 16 doubles' worth of the block's 8*m; the same share of the next block
// (`ahead`, 8*m contiguous doubles) is requested: two cache lines at 8*k.
// Into the second-level cache: a whole block ahead fits there, not in the
// first level beside the current one.
#define KAFMEX_PREFETCH_AHEAD(ahead, k)                                      \
    do {                                                                     \
        __builtin_prefetch((ahead) + 8 * (k), 0, 2);                         \
        __builtin_prefetch((ahead) + 8 * (k) + 8, 0, 2);                     \
    } while (0)

// Element k of four columns `step` apart.
#define KAFMEX_LOAD_1(p, step, k)                                            \
    (kafmex_lanes{(p)[(k)], (p)[(step) + (k)], (p)[2 * (step) + (k)],        \
                  (p)[3 * (step) + (k)]})

// One component's update of four pairs' R and I sums.
#define KAFMEX_CGAUSS_STEP(r, i, d, s)                                       \
    do {                                                                     \
        (r) = ((r) + (d) * (d)) - (s) * (s);                                 \
        if (Conj) {                                                          \
            (i) = (i) - (2.0 * (d)) * (s);                                   \
        } else {                                                             \
            (i) = (i) + (2.0 * (d)) * (s);                                   \
        }                                                                    \
    } while (0)

// One component's update of four pairs' sums r, i and of the sums rn, in
// of the same pairs conjugated. The conjugated pairs have the same d and
// the imaginary sum (-u_im) + (-v_im), which is -s exactly (rounding is
// symmetric), so their products are those of the pairs up to an exact sign:
// n*n = s*s and (2*d)*n = -((2*d)*s). The products are made once, and every
// sum gets the bits of its own KAFMEX_CGAUSS_STEP.
#define KAFMEX_CGAUSS_STEP_BOTH(r, i, rn, in, d, s)                          \
    do {                                                                     \
        const kafmex_lanes dd_ = (d) * (d);                                  \
        const kafmex_lanes ss_ = (s) * (s);                                  \
        const kafmex_lanes t_ = (2.0 * (d)) * (s);                           \
        (r) = ((r) + dd_) - ss_;                                             \
        (rn) = ((rn) + dd_) - ss_;                                           \
        if (Conj) {                                                          \
            (i) = (i) - t_;                                                  \
            (in) = (in) + t_;                                                \
        } else {                                                             \
            (i) = (i) + t_;                                                  \
            (in) = (in) - t_;                                                \
        }                                                                    \
    } while (0)

// Components k and k + 1 of one group of four pairs: the sums r, i (and
// with Both rn, in of the conjugated pairs) updated in index order.
#define KAFMEX_CGAUSS_GROUP_2(ure, uim, vre, vim, r, i, rn, in)               \
    do {                                                                     \
        kafmex_lanes ura_, urb_, vra_, vrb_, uia_, uib_, via_, vib_;         \
        KAFMEX_LOAD_2X4(ure, u_step, k, ura_, urb_);                         \
        KAFMEX_LOAD_2X4(vre, v_step, k, vra_, vrb_);                         \
        const kafmex_lanes da_ = ura_ - vra_;                                \
        const kafmex_lanes db_ = urb_ - vrb_;                                \
        KAFMEX_LOAD_2X4(uim, u_step, k, uia_, uib_);                         \
        KAFMEX_LOAD_2X4(vim, v_step, k, via_, vib_);                         \
        if (NegIm) {                                                         \
            uia_ = -uia_;                                                    \
            uib_ = -uib_;                                                    \
            via_ = -via_;                                                    \
            vib_ = -vib_;                                                    \
        }                                                                    \
        const kafmex_lanes sa_ = uia_ + via_;                                \
        const kafmex_lanes sb_ = uib_ + vib_;                                \
        if (Both) {                                                          \
            KAFMEX_CGAUSS_STEP_BOTH(r, i, rn, in, da_, sa_);                 \
            KAFMEX_CGAUSS_STEP_BOTH(r, i, rn, in, db_, sb_);                 \
        } else {                                                             \
            KAFMEX_CGAUSS_STEP(r, i, da_, sa_);                              \
            KAFMEX_CGAUSS_STEP(r, i, db_, sb_);                              \
        }                                                                    \
    } while (0)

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
            KAFMEX_PREFETCH_AHEAD(ahead.re, k);
            KAFMEX_PREFETCH_AHEAD(ahead.im, k);
        }
        // Components k and k + 1 of the first group, then of the second.
        // Each group's reads are used before the next group's are made,
        // which keeps the accumulators in registers.
        KAFMEX_CGAUSS_GROUP_2(u_re, u_im, v_re, v_im, r0, i0, r0n, i0n);
        KAFMEX_CGAUSS_GROUP_2(u_re1, u_im1, v_re1, v_im1, r1, i1, r1n, i1n);
    }
    for (; k < m; ++k) {
        const kafmex_lanes d0 =
            KAFMEX_LOAD_1(u_re, u_step, k) - KAFMEX_LOAD_1(v_re, v_step, k);
        const kafmex_lanes d1 =
            KAFMEX_LOAD_1(u_re1, u_step, k) - KAFMEX_LOAD_1(v_re1, v_step, k);
        kafmex_lanes ui0 = KAFMEX_LOAD_1(u_im, u_step, k);
        kafmex_lanes vi0 = KAFMEX_LOAD_1(v_im, v_step, k);
        kafmex_lanes ui1 = KAFMEX_LOAD_1(u_im1, u_step, k);
        kafmex_lanes vi1 = KAFMEX_LOAD_1(v_im1, v_step, k);
        if (NegIm) {
            ui0 = -ui0;
            vi0 = -vi0;
            ui1 = -ui1;
            vi1 = -vi1;
        }
        const kafmex_lanes s0 = ui0 + vi0;
        const kafmex_lanes s1 = ui1 + vi1;
        KAFMEX_CGAUSS_STEP(r0, i0, d0, s0);
        KAFMEX_CGAUSS_STEP(r1, i1, d1, s1);
        if (Both) {
            const kafmex_lanes n0 = (-ui0) + (-vi0);
            const kafmex_lanes n1 = (-ui1) + (-vi1);
            KAFMEX_CGAUSS_STEP(r0n, i0n, d0, n0);
            KAFMEX_CGAUSS_STEP(r1n, i1n, d1, n1);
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
            KAFMEX_PREFETCH_AHEAD(ahead, k);
        }
        kafmex_lanes u0a, u0b, v0a, v0b, u1a, u1b, v1a, v1b;
        KAFMEX_LOAD_2X4(u, u_step, k, u0a, u0b);
        KAFMEX_LOAD_2X4(v, v_step, k, v0a, v0b);
        KAFMEX_LOAD_2X4(u1, u_step, k, u1a, u1b);
        KAFMEX_LOAD_2X4(v1, v_step, k, v1a, v1b);
        const kafmex_lanes d0a = u0a - v0a;
        const kafmex_lanes d1a = u1a - v1a;
        s0 = s0 + d0a * d0a;
        s1 = s1 + d1a * d1a;
        const kafmex_lanes d0b = u0b - v0b;
        const kafmex_lanes d1b = u1b - v1b;
        s0 = s0 + d0b * d0b;
        s1 = s1 + d1b * d1b;
    }
    for (; k < m; ++k) {
        const kafmex_lanes d0 = KAFMEX_LOAD_1(u, u_step, k) - KAFMEX_LOAD_1(v, v_step, k);
        const kafmex_lanes d1 = KAFMEX_LOAD_1(u1, u_step, k) - KAFMEX_LOAD_1(v1, v_step, k);
        s0 = s0 + d0 * d0;
        s1 = s1 + d1 * d1;
    }
    for (int j = 0; j < 4; ++j) {
        s_out[j] = s0[j];
        s_out[4 + j] = s1[j];
    }
}
#endif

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

// ---------------------------------------------------------------------------
// Tiled windows for the norms
// ---------------------------------------------------------------------------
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
        KAFMEX_CGAUSS_STEP(r0, i0, ub_re - v_re, ub_im + v_im);
        std::memcpy(&v_re, t_re + at + 4, sizeof v_re);
        std::memcpy(&v_im, t_im + at + 4, sizeof v_im);
        KAFMEX_CGAUSS_STEP(r1, i1, ub_re - v_re, ub_im + v_im);
        if (Tiles == 2) {
            std::memcpy(&v_re, t_re + next + at, sizeof v_re);
            std::memcpy(&v_im, t_im + next + at, sizeof v_im);
            KAFMEX_CGAUSS_STEP(r2, i2, ub_re - v_re, ub_im + v_im);
            std::memcpy(&v_re, t_re + next + at + 4, sizeof v_re);
            std::memcpy(&v_im, t_im + next + at + 4, sizeof v_im);
            KAFMEX_CGAUSS_STEP(r3, i3, ub_re - v_re, ub_im + v_im);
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

// sum over a window's ordered pairs, p outer, q inner, of (a[p]*a[q]) *
// gauss_kernel(column p, column q), the diagonal included and every value
// afresh: the pair sum of the real norms, on the tiles when there are some.
KAFMEX_BLOCK_INLINE double gauss_pair_sum(const double* a, const double* window,
                                          const double* tiles, std::int32_t m,
                                          std::int32_t n, double width)
{
    double sum = 0.0;
    for (std::int32_t p = 0; p < n; ++p) {
        const double a_p = a[p];
        gauss_window_row(window + column_offset(p, m), window, tiles, m, n,
                         width, [&](double k, std::int32_t q) {
                             sum = sum + (a_p * a[q]) * k;
                         });
    }
    return sum;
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

// Marks a loop function to be compiled for the baseline instruction set and
// for AVX2, the version picked when the plug-in is loaded by what the
// processor has. AVX2 here does not bring FMA, and -ffp-contract=off forbids
// contraction anyway, so both versions compute the same bits. Only on
// 64-bit x86 ELF targets with GCC or Clang; elsewhere (32-bit builds stay
// at SSE2) the baseline alone is built.
#if defined(__x86_64__) && defined(__ELF__) && \
    (defined(__GNUC__) || defined(__clang__)) && !defined(KAFMEX_NO_CLONES)
#define KAFMEX_ISA_DISPATCH __attribute__((target_clones("avx2", "default")))
#else
#define KAFMEX_ISA_DISPATCH
#endif

// ---------------------------------------------------------------------------
// Gateway conventions
// ---------------------------------------------------------------------------

#ifndef KAFMEX_KERNELS_ONLY

#include "parallel.h"

#include <cstdio>

#include "mex.h"

#if defined(_WIN32)
#define KAFMEX_EXPORT __declspec(dllexport)
#else
#define KAFMEX_EXPORT __attribute__((visibility("default")))
#endif

// What one gateway call works on: the plug-in's name (for error
// identifiers) and its inputs.
struct gateway_call {
    const char* name;
    const mxArray* const* prhs;
};

// Ends the call through the host with identifier kafmex:<name>:<mnemonic>.
// `format` is a printf format; the message never repeats the function name,
// which the host shows itself. The host's error call does not return: it
// unwinds to the host, so nothing may be held when it is made.
template <typename... Args>
inline void refuse(const gateway_call& call, const char* mnemonic,
                                const char* format, Args... args)
{
    char id[96];
    std::snprintf(id, sizeof id, "kafmex:%s:%s", call.name, mnemonic);
    mexErrMsgIdAndTxt(id, format, args...);
}

// The count checks, inputs first: " 8 inputs required." with the input
// count in place of 8, then " 2 outputs required." or " 1 output required.".
inline void check_arg_counts(int nlhs, int nrhs, int n_in, int n_out)
{
    char message[48];
    if (nrhs != n_in) {
        std::snprintf(message, sizeof message, " %d inputs required.", n_in);
        mexErrMsgTxt(message);
    }
    if (nlhs != n_out) {
        if (n_out == 1) {
            mexErrMsgTxt(" 1 output required.");
        }
        std::snprintf(message, sizeof message, " %d outputs required.",
                      n_out);
        mexErrMsgTxt(message);
    }
}

// Host sizes are size_t in one host and signed 64-bit in another; both are
// widened to unsigned long long here, so a (never seen) negative size turns
// into a huge one and is refused as too large.
template <typename Size>
inline unsigned long long host_size(Size size)
{
    return static_cast<unsigned long long>(size);
}

// Every array that a plug-in reads is a full, real double array.
inline void require_double_array(const gateway_call& call, int slot)
{
    const mxArray* a = call.prhs[slot];
    if (!mxIsDouble(a)) {
        refuse(call, "notDouble", "Argument %d must be a double array.",
               slot + 1);
    }
    if (mxIsSparse(a)) {
        refuse(call, "sparse", "Argument %d must be a full (not sparse) array.",
               slot + 1);
    }
    if (mxIsComplex(a)) {
        refuse(call, "complex",
               "Argument %d must be real; pass real and imaginary parts as "
               "separate arrays.",
               slot + 1);
    }
}

// Row or column count of an array, refused beyond the int32 range instead
// of being narrowed.
inline std::int32_t array_rows(const gateway_call& call, int slot)
{
    const unsigned long long m = host_size(mxGetM(call.prhs[slot]));
    if (m > static_cast<unsigned long long>(INT32_MAX)) {
        refuse(call, "tooLarge",
               "Argument %d has more than 2147483647 rows.", slot + 1);
    }
    return static_cast<std::int32_t>(m);
}

inline std::int32_t array_cols(const gateway_call& call, int slot)
{
    const unsigned long long n = host_size(mxGetN(call.prhs[slot]));
    if (n > static_cast<unsigned long long>(INT32_MAX)) {
        refuse(call, "tooLarge",
               "Argument %d has more than 2147483647 columns.", slot + 1);
    }
    return static_cast<std::int32_t>(n);
}

// A real double array with at least `needed` elements (needed <= 0 asks
// for none). The count is 64-bit so a product of two int32 counts fits.
inline void require_elements(const gateway_call& call, int slot,
                             std::int64_t needed)
{
    require_double_array(call, slot);
    if (needed <= 0) {
        return;
    }
    const unsigned long long have =
        host_size(mxGetNumberOfElements(call.prhs[slot]));
    if (have < static_cast<unsigned long long>(needed)) {
        refuse(call, "tooShort",
               "Argument %d must have at least %lld elements.", slot + 1,
               static_cast<long long>(needed));
    }
}

// A dictionary matrix: a real double array of exactly `rows` rows and at
// least `cols` columns (cols <= 0 asks for none). Returns nothing; the row
// count of the dictionary itself is read with array_rows.
inline void require_matrix(const gateway_call& call, int slot,
                           std::int32_t rows, std::int64_t cols)
{
    require_double_array(call, slot);
    const unsigned long long m = host_size(mxGetM(call.prhs[slot]));
    if (m != static_cast<unsigned long long>(rows)) {
        refuse(call, "rowMismatch", "Argument %d must have %d rows.",
               slot + 1, static_cast<int>(rows));
    }
    if (cols > 0 && host_size(mxGetN(call.prhs[slot])) <
                        static_cast<unsigned long long>(cols)) {
        refuse(call, "tooFewColumns",
               "Argument %d must have at least %lld columns.", slot + 1,
               static_cast<long long>(cols));
    }
}

// A scalar input: a non-empty numeric or logical array, of which the first
// element is used.
inline double scalar_arg(const gateway_call& call, int slot)
{
    const mxArray* a = call.prhs[slot];
    if (!(mxIsNumeric(a) || mxIsLogical(a)) || mxIsEmpty(a)) {
        refuse(call, "notScalar",
               "Argument %d must be a numeric or logical scalar.", slot + 1);
    }
    return mxGetScalar(a);
}

// The array inputs of an expansion over a split complex dictionary, each
// split into real and imaginary parts in consecutive slots: `vectors`
// coefficient vectors from `coef_slot` (2: a, b; 4: a, b, p, q), the
// dictionary's two parts from `dict_slot`, the input vector's two parts
// from `input_slot`. N = columns of the first coefficient vector, M = rows
// of the dictionary's real part.
struct split_expansion {
    std::int32_t m;
    std::int32_t n;
    const double* a;
    const double* b;
    const double* p; // nullptr with two coefficient vectors
    const double* q;
    const double* c_re;
    const double* c_im;
    const double* x_re;
    const double* x_im;
};

// Checks those inputs in one fixed order, so that a call with several bad
// arguments is always refused for the same one: the two arrays that fix N
// and M, then every coefficient vector in slot order (N elements), both
// dictionary parts (M rows, N columns at least), both input parts (M
// elements). Then takes their data pointers; the reads of N centres of M
// components stay inside what was checked.
inline split_expansion split_expansion_inputs(const gateway_call& call,
                                              int coef_slot, int vectors,
                                              int dict_slot, int input_slot)
{
    require_double_array(call, coef_slot);
    require_double_array(call, dict_slot);
    split_expansion in{};
    in.n = array_cols(call, coef_slot);
    in.m = array_rows(call, dict_slot);
    for (int k = 0; k < vectors; ++k) {
        require_elements(call, coef_slot + k, in.n);
    }
    require_matrix(call, dict_slot, in.m, in.n);
    require_matrix(call, dict_slot + 1, in.m, in.n);
    require_elements(call, input_slot, in.m);
    require_elements(call, input_slot + 1, in.m);

    const mxArray* const* prhs = call.prhs;
    in.a = mxGetPr(prhs[coef_slot]);
    in.b = mxGetPr(prhs[coef_slot + 1]);
    if (vectors == 4) {
        in.p = mxGetPr(prhs[coef_slot + 2]);
        in.q = mxGetPr(prhs[coef_slot + 3]);
    }
    in.c_re = mxGetPr(prhs[dict_slot]);
    in.c_im = mxGetPr(prhs[dict_slot + 1]);
    in.x_re = mxGetPr(prhs[input_slot]);
    in.x_im = mxGetPr(prhs[input_slot + 1]);
    return in;
}

// The window s..e of a norm update, 1-based and inclusive. An empty window
// (e < s) reads nothing. A non-empty one must lie inside the dictionary's
// columns; then n = e - s + 1 fits an int32. The difference is formed in
// 64 bits, so bounds of INT32_MIN (NaN, out of range) cannot wrap into a
// large positive count.
inline std::int32_t window_length(const gateway_call& call, std::int32_t s,
                                  std::int32_t e, int dict_slot)
{
    const std::int64_t n = static_cast<std::int64_t>(e) - s + 1;
    if (n <= 0) {
        return 0;
    }
    if (s < 1) {
        refuse(call, "window",
               "The window must start at column 1 or later (start %lld).",
               static_cast<long long>(s));
    }
    if (host_size(mxGetN(call.prhs[dict_slot])) <
        static_cast<unsigned long long>(e)) {
        refuse(call, "window",
               "The window end %lld lies beyond the columns of argument %d.",
               static_cast<long long>(e), dict_slot + 1);
    }
    return static_cast<std::int32_t>(n);
}

// The tiling of a norm's window (tile_window): the host array that holds
// it, to be released with release_tiles, and the tiles, or null members
// when the window is not tiled. A window of fewer than kernel_block columns
// (a count below 1 included) or of no rows needs none, a single-row window
// is its own tiling; if the host has no memory for the tiles, the norm runs
// on the window itself, with the same result.
struct window_tiles {
    mxArray* scratch;
    const double* tiles;
};

inline window_tiles make_tiles(const double* c, std::int32_t m, std::int32_t n)
{
    // n below 1 (a count that gives no pairs) may be negative here.
    if (n < kernel_block || m <= 0) {
        return {nullptr, nullptr};
    }
    const std::int32_t blocks = n / kernel_block;
    if (m == 1) {
        return {nullptr, c};
    }
    // m rows by the tiled columns: exactly the doubles of the tiles.
    mxArray* scratch = mxCreateDoubleMatrix(static_cast<mwSize>(m),
                                            static_cast<mwSize>(blocks) * kernel_block,
                                            mxREAL);
    if (scratch == nullptr) {
        return {nullptr, nullptr};
    }
    double* tiles = mxGetPr(scratch);
    tile_window(c, m, blocks, tiles);
    return {scratch, tiles};
}

inline void release_tiles(window_tiles& t)
{
    if (t.scratch != nullptr) {
        mxDestroyArray(t.scratch);
    }
    t = {nullptr, nullptr};
}

// Creates output `slot` as a new 1-by-1 double (0.0) and writes the value
// through its data pointer.
inline void set_output(mxArray* plhs[], int slot, double value)
{
    plhs[slot] = mxCreateDoubleScalar(0.0);
    *mxGetPr(plhs[slot]) = value;
}

#endif // KAFMEX_KERNELS_ONLY

#endif // KAFMEX_CORE_H
