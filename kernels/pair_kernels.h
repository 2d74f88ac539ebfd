// The one-pair kernels: one kernel value of two vectors at a time, each
// function documenting the order of its floating-point operations. That
// order is the reference: every blocked, tiled or vector form elsewhere in
// the core gives these functions' bits, and a result checked by hand is
// checked against the order written here.
//
// Build with -ffp-contract=off and without fast-math: a fused multiply-add
// or a reassociated sum changes the last bits of the results.

#ifndef KAFMEX_CORE_PAIR_KERNELS_H
#define KAFMEX_CORE_PAIR_KERNELS_H

#include <cmath>
#include <cstdint>

// For its refusal of x87 arithmetic on 32-bit x86.
#include "kernels/isa.h"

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

#endif // KAFMEX_CORE_PAIR_KERNELS_H
