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
inline complex_value cgauss_value(double e, double a)
{
    const double g = std::exp(e);
    return {std::cos(a) * g, std::sin(a) * g};
}

// Two successive divisions by the width: e = -((R/w)/w), a = -((I/w)/w).
inline complex_value cgauss_finish(double r, double i, double width)
{
    return cgauss_value(-((r / width) / width), -((i / width) / width));
}

// One division by the width: e = -(R/w), a = -(I/w).
inline complex_value cgauss_finish_1div(double r, double i, double width)
{
    return cgauss_value(-(r / width), -(i / width));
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
// Gateway conventions
// ---------------------------------------------------------------------------

#ifndef KAFMEX_KERNELS_ONLY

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

// Start of column `col` of a matrix with `rows` rows, in the pointer's own
// width so that col * rows cannot overflow.
inline std::ptrdiff_t column_offset(std::int32_t col, std::int32_t rows)
{
    return static_cast<std::ptrdiff_t>(col) * rows;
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
