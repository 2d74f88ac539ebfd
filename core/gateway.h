// The gateway conventions shared by every plug-in: argument-count checks
// with their fixed messages, the conversion of scalar counts to 32-bit
// integers, input checks that keep every read inside the caller's arrays,
// scratch memory and output creation. Needs the host API ("mex.h"), and is
// left out when KAFMEX_KERNELS_ONLY is defined.

#ifndef KAFMEX_CORE_GATEWAY_H
#define KAFMEX_CORE_GATEWAY_H

#include <cstddef>
#include <cstdint>

#include "blocked.h"
#include "integers.h"
#include "tiled.h"

// ---------------------------------------------------------------------------
// Gateway conventions
// ---------------------------------------------------------------------------

#ifndef KAFMEX_KERNELS_ONLY

#include <cstdio>
#include <cstdlib>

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

// The tiling of a norm's window (tile_window): the scratch memory that
// holds it, to be released with release_tiles, and the tiles, or null
// members when the window is not tiled. A window of fewer than kernel_block
// columns (a count below 1 included) or of no rows needs none, a single-row
// window is its own tiling; if there is no memory for the tiles, the norm
// runs on the window itself, with the same result. The memory comes from
// std::malloc, not from the host: a host's allocation may end the call when
// memory runs out (MATLAB's does) instead of returning null, and the call
// would fail where the untiled norm could still run.
struct window_tiles {
    double* scratch;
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
    // m rows by the tiled columns: exactly the doubles of the tiles. A byte
    // count beyond size_t (only possible on 32-bit hosts) counts as no
    // memory.
    const std::size_t rows = static_cast<std::size_t>(m);
    const std::size_t cols = static_cast<std::size_t>(blocks) * kernel_block;
    if (cols > SIZE_MAX / sizeof(double) / rows) {
        return {nullptr, nullptr};
    }
    double* scratch =
        static_cast<double*>(std::malloc(rows * cols * sizeof(double)));
    if (scratch == nullptr) {
        return {nullptr, nullptr};
    }
    tile_window(c, m, blocks, scratch);
    return {scratch, scratch};
}

inline void release_tiles(window_tiles& t)
{
    std::free(t.scratch);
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

#endif // KAFMEX_CORE_GATEWAY_H
