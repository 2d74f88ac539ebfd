// The gateway conventions shared by every plug-in: argument-count checks
// with their fixed messages, the conversion of scalar counts to 32-bit
// integers, input checks that keep every read inside the caller's arrays,
// scratch memory and output creation. Needs the host API ("mex.h"), and is
// left out when KAFMEX_KERNELS_ONLY is defined.

#ifndef KAFMEX_CORE_GATEWAY_H
#define KAFMEX_CORE_GATEWAY_H

#include <cstddef>
#include <cstdint>

#include "kernels/blocked.h"
#include "kernels/integers.h"
#include "kernels/tiled.h"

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
// identifiers), its inputs, and the names its help gives them, one per
// input slot (for messages).
struct gateway_call {
    const char* name;
    const mxArray* const* prhs;
    const char* const* params;
};

// Ends the call through the host with identifier kafmex:<name>:<mnemonic>.
// `format` is a printf format; the message never repeats the function name,
// which the host shows itself. The host's error call does not return: it
// unwinds to the host, so nothing may be held when it is made.
inline void refuse_id(const gateway_call& call, const char* mnemonic,
                      char (&id)[96])
{
    std::snprintf(id, sizeof id, "kafmex:%s:%s", call.name, mnemonic);
}

// A message without arguments passes as one, so that no % in it is read as
// a conversion.
inline void refuse(const gateway_call& call, const char* mnemonic,
                   const char* message)
{
    char id[96];
    refuse_id(call, mnemonic, id);
    mexErrMsgIdAndTxt(id, "%s", message);
}

template <typename Arg, typename... Args>
inline void refuse(const gateway_call& call, const char* mnemonic,
                   const char* format, Arg arg, Args... args)
{
    char id[96];
    refuse_id(call, mnemonic, id);
    mexErrMsgIdAndTxt(id, format, arg, args...);
}

// A refusal that blames one argument: "Argument 5 (x_re) " and then the
// rest of the sentence, a printf format.
inline void refuse_arg(const gateway_call& call, int slot,
                       const char* mnemonic, const char* message)
{
    refuse(call, mnemonic, "Argument %d (%s) %s", slot + 1,
           call.params[slot], message);
}

template <typename Arg, typename... Args>
inline void refuse_arg(const gateway_call& call, int slot,
                       const char* mnemonic, const char* format, Arg arg,
                       Args... args)
{
    char rest[256];
    std::snprintf(rest, sizeof rest, format, arg, args...);
    refuse_arg(call, slot, mnemonic, rest);
}

// The count checks, inputs first: " 8 inputs required." with the input
// count in place of 8, then " 2 outputs required." or " 1 output required.",
// with identifiers kafmex:<name>:nargin and kafmex:<name>:nargout.
inline void check_arg_counts(const gateway_call& call, int nlhs, int nrhs,
                             int n_in, int n_out)
{
    if (nrhs != n_in) {
        if (n_in == 1) {
            refuse(call, "nargin", " 1 input required.");
        }
        refuse(call, "nargin", " %d inputs required.", n_in);
    }
    if (nlhs != n_out) {
        if (n_out == 1) {
            refuse(call, "nargout", " 1 output required.");
        }
        refuse(call, "nargout", " %d outputs required.", n_out);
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
        refuse_arg(call, slot, "notDouble", "must be a double array.");
    }
    if (mxIsSparse(a)) {
        refuse_arg(call, slot, "sparse", "must be a full (not sparse) array.");
    }
    if (mxIsComplex(a)) {
        refuse_arg(call, slot, "complex",
                   "must be real; pass real and imaginary parts as "
                   "separate arrays.");
    }
}

// Row or column count of an array, refused beyond the int32 range instead
// of being narrowed.
inline std::int32_t array_rows(const gateway_call& call, int slot)
{
    const unsigned long long m = host_size(mxGetM(call.prhs[slot]));
    if (m > static_cast<unsigned long long>(INT32_MAX)) {
        refuse_arg(call, slot, "tooLarge", "has more than 2147483647 rows.");
    }
    return static_cast<std::int32_t>(m);
}

inline std::int32_t array_cols(const gateway_call& call, int slot)
{
    const unsigned long long n = host_size(mxGetN(call.prhs[slot]));
    if (n > static_cast<unsigned long long>(INT32_MAX)) {
        refuse_arg(call, slot, "tooLarge",
                   "has more than 2147483647 columns.");
    }
    return static_cast<std::int32_t>(n);
}

// Where a required size comes from, so that a size refusal names both
// sides: the rows or columns of another argument, a count argument (n),
// a prefix length (L, already clamped to the centres there are), or the
// window whose bounds s and e sit in `slot` and `slot + 1`.
enum class size_from { rows, columns, count, prefix, window, window_end };

struct size_source {
    size_from kind;
    int slot;
};

// "argument 3 (C_re) has 6 rows" and the like, for the required size
// `value`, into `text`.
inline void describe_source(const gateway_call& call, size_source src,
                            long long value, char* text, std::size_t size)
{
    const int arg = src.slot + 1;
    const char* name = call.params[src.slot];
    switch (src.kind) {
    case size_from::rows:
        std::snprintf(text, size, "argument %d (%s) has %lld rows", arg, name,
                      value);
        break;
    case size_from::columns:
        std::snprintf(text, size, "argument %d (%s) has %lld columns", arg,
                      name, value);
        break;
    case size_from::count:
        std::snprintf(text, size, "argument %d (%s) asks for %lld centres",
                      arg, name, value);
        break;
    case size_from::prefix:
        std::snprintf(text, size, "argument %d (%s) selects %lld centres",
                      arg, name, value);
        break;
    case size_from::window:
        std::snprintf(text, size,
                      "the window %s..%s (arguments %d and %d) holds %lld "
                      "columns",
                      name, call.params[src.slot + 1], arg, arg + 1, value);
        break;
    case size_from::window_end:
        std::snprintf(text, size,
                      "argument %d (%s) ends the window at column %lld",
                      arg + 1, call.params[src.slot + 1], value);
        break;
    }
}

// A real double array with at least `needed` elements (needed <= 0 asks
// for none), `needed` coming from `src`. The count is 64-bit so a product
// of two int32 counts fits.
inline void require_elements(const gateway_call& call, int slot,
                             std::int64_t needed, size_source src)
{
    require_double_array(call, slot);
    if (needed <= 0) {
        return;
    }
    const unsigned long long have =
        host_size(mxGetNumberOfElements(call.prhs[slot]));
    if (have < static_cast<unsigned long long>(needed)) {
        char why[128];
        describe_source(call, src, static_cast<long long>(needed), why,
                        sizeof why);
        refuse_arg(call, slot, "tooShort",
                   "needs at least %lld elements: %s; it has %llu.",
                   static_cast<long long>(needed), why, have);
    }
}

// An input vector x (or one part of it): a real double array with at least
// `needed` elements, of which the first `needed` are read, refused when it
// is a matrix (more than one row and more than one column), whose first
// column alone would be read.
inline void require_input_vector(const gateway_call& call, int slot,
                                 std::int64_t needed, size_source src)
{
    require_double_array(call, slot);
    const unsigned long long m = host_size(mxGetM(call.prhs[slot]));
    const unsigned long long n = host_size(mxGetN(call.prhs[slot]));
    if (m > 1 && n > 1) {
        refuse_arg(call, slot, "notVector",
                   "must be a vector, one input vector per call; it is "
                   "%llu-by-%llu.",
                   m, n);
    }
    require_elements(call, slot, needed, src);
}

// Coefficients whose column count sets the number of centres N: a real
// double row vector. An array of more than one row is refused (unless it
// is empty): its columns would be taken as the centres and only its first
// row read, a column vector of N coefficients acting as one centre.
inline void require_coefficient_row(const gateway_call& call, int slot)
{
    require_double_array(call, slot);
    const mxArray* a = call.prhs[slot];
    const unsigned long long m = host_size(mxGetM(a));
    if (m > 1 && !mxIsEmpty(a)) {
        refuse_arg(call, slot, "notRow",
                   "must be a row vector, 1-by-N for N centres; it has %llu "
                   "rows.",
                   m);
    }
}

// A dictionary matrix: a real double array of exactly `rows` rows (from
// `rows_src`) and at least `cols` columns (from `cols_src`; cols <= 0 asks
// for none). Returns nothing; the row count of the dictionary itself is
// read with array_rows.
inline void require_matrix(const gateway_call& call, int slot,
                           std::int32_t rows, size_source rows_src,
                           std::int64_t cols, size_source cols_src)
{
    require_double_array(call, slot);
    const unsigned long long m = host_size(mxGetM(call.prhs[slot]));
    char why[128];
    if (m != static_cast<unsigned long long>(rows)) {
        describe_source(call, rows_src, rows, why, sizeof why);
        refuse_arg(call, slot, "rowMismatch",
                   "must have %d rows: %s; it has %llu.",
                   static_cast<int>(rows), why, m);
    }
    const unsigned long long n = host_size(mxGetN(call.prhs[slot]));
    if (cols > 0 && n < static_cast<unsigned long long>(cols)) {
        describe_source(call, cols_src, static_cast<long long>(cols), why,
                        sizeof why);
        refuse_arg(call, slot, "tooFewColumns",
                   "needs at least %lld columns: %s; it has %llu.",
                   static_cast<long long>(cols), why, n);
    }
}

// A scalar input: one real numeric or logical value. Anything else is
// refused rather than reduced to a number: a non-numeric or empty array, a
// vector (whose first element would stand for the whole), a complex value
// (whose imaginary part would be dropped).
inline double scalar_arg(const gateway_call& call, int slot)
{
    const mxArray* a = call.prhs[slot];
    if (!(mxIsNumeric(a) || mxIsLogical(a)) || mxIsEmpty(a)) {
        refuse_arg(call, slot, "notScalar",
                   "must be a numeric or logical scalar.");
    }
    const unsigned long long count = host_size(mxGetNumberOfElements(a));
    if (count != 1) {
        refuse_arg(call, slot, "notScalar",
                   "must be one value, a scalar; it has %llu elements.",
                   count);
    }
    if (mxIsComplex(a)) {
        refuse_arg(call, slot, "complex",
                   "must be a real scalar, not a complex one.");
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
// and M (the first coefficient vector a row), then every coefficient vector
// in slot order (N elements), both dictionary parts (M rows, N columns at
// least), both input parts (vectors of M elements). Then takes their data
// pointers; the reads of N centres of M components stay inside what was
// checked.
inline split_expansion split_expansion_inputs(const gateway_call& call,
                                              int coef_slot, int vectors,
                                              int dict_slot, int input_slot)
{
    require_coefficient_row(call, coef_slot);
    require_double_array(call, dict_slot);
    split_expansion in{};
    in.n = array_cols(call, coef_slot);
    in.m = array_rows(call, dict_slot);
    const size_source centres{size_from::columns, coef_slot};
    const size_source rows{size_from::rows, dict_slot};
    for (int k = 0; k < vectors; ++k) {
        require_elements(call, coef_slot + k, in.n, centres);
    }
    require_matrix(call, dict_slot, in.m, rows, in.n, centres);
    require_matrix(call, dict_slot + 1, in.m, rows, in.n, centres);
    require_input_vector(call, input_slot, in.m, rows);
    require_input_vector(call, input_slot + 1, in.m, rows);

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

// The window s..e of a norm update, 1-based and inclusive, its bounds given
// in slots start_slot and start_slot + 1. An empty window (e < s) reads
// nothing. A non-empty one must lie inside the dictionary's columns; then
// n = e - s + 1 fits an int32. The difference is formed in 64 bits, so
// bounds of INT32_MIN (NaN, out of range) cannot wrap into a large positive
// count.
inline std::int32_t window_length(const gateway_call& call, std::int32_t s,
                                  std::int32_t e, int start_slot,
                                  int dict_slot)
{
    const std::int64_t n = static_cast<std::int64_t>(e) - s + 1;
    if (n <= 0) {
        return 0;
    }
    if (s < 1) {
        refuse_arg(call, start_slot, "window",
                   "must be 1 or more: the window starts at column %lld.",
                   static_cast<long long>(s));
    }
    const unsigned long long columns = host_size(mxGetN(call.prhs[dict_slot]));
    if (columns < static_cast<unsigned long long>(e)) {
        refuse_arg(call, start_slot + 1, "window",
                   "ends the window at column %lld, beyond the %llu columns "
                   "of argument %d (%s).",
                   static_cast<long long>(e), columns, dict_slot + 1,
                   call.params[dict_slot]);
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
