// realk_norm: norm of a real Gaussian kernel expansion in the kernel's
// Hilbert space, from scratch,
//   sqrt( sum_{i < n} sum_{j < n} (a_i * a_j) * k(c_i, c_j) ).
// Every ordered pair is visited, the diagonal included, and every kernel
// value is evaluated afresh: no symmetry shortcut, so the rounding is that
// of the full double sum in this order.
//
//   r = realk_norm(a, C, n, w)
//
// M = rows of C; n is truncated toward zero, and below 1 (NaN and values
// beyond the int32 range included) gives 0.

#include "mex/kafmex.h"

namespace {

enum { IN_A = 0, IN_C, IN_N, IN_WIDTH, IN_COUNT };

enum { OUT_NORM = 0, OUT_COUNT };

// The inputs' names, as the help gives them.
const char* const param_names[IN_COUNT] = {"a", "C", "n", "w"};

// sum over ordered pairs, p outer, q inner, of (a[p]*a[q]) * k(p, q),
// centre p the kernel's first argument, the diagonal included and every
// value afresh (on the tiles when there are some).
KAFMEX_ISA_DISPATCH
double pair_sum(const double* a, const double* c, const double* tiles,
                std::int32_t m, std::int32_t n, double width)
{
    double sum = 0.0;
    gauss_window_walk(c, tiles, m, n, width, [&](double k, std::int32_t p, std::int32_t q) {
        sum = sum + (a[p] * a[q]) * k;
    });
    return sum;
}

} // namespace

extern "C" KAFMEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                          const mxArray* prhs[])
{
    const gateway_call call{"realk_norm", prhs, param_names};
    check_arg_counts(call, nlhs, nrhs, IN_COUNT, OUT_COUNT);

    // Every read below stays inside the inputs: n coefficients and the
    // first n columns of the M-row dictionary.
    require_double_array(call, IN_C);
    const std::int32_t m = array_rows(call, IN_C);
    const std::int32_t n = scalar_to_int32(scalar_arg(call, IN_N));
    const size_source centres{size_from::count, IN_N};
    require_elements(call, IN_A, n, centres);
    require_matrix(call, IN_C, m, {size_from::rows, IN_C}, n, centres);
    const double width = scalar_arg(call, IN_WIDTH);

    const double* a = mxGetPr(prhs[IN_A]);
    const double* c = mxGetPr(prhs[IN_C]);

    // The window is read once per centre: tiled once, it is read without
    // transposes. The two coefficients are multiplied first, then by the
    // kernel value.
    window_tiles tiles = make_tiles(c, m, n);
    const double sum = pair_sum(a, c, tiles.tiles, m, n, width);
    release_tiles(tiles);

    set_output(plhs, OUT_NORM, std::sqrt(sum));
}

// Octave self-tests, run by test("realk_norm.cpp"), and by pkg test once
// installed from the Octave package:
/*
%!shared a, C
%! a = [1, -0.5, 3];
%! C = [0, 1, 0; 0, 0, 2];
%!test
%! ## n = 2.7 is truncated to 2: the third coefficient and column are unused.
%! assert (realk_norm (a, C, 2.7, 1), 0.939212733532, 1e-11);
%!error <4 inputs required> realk_norm (a, C)
%!error <1 output required> realk_norm (a, C, 2.7, 1)
%!error id=kafmex:realk_norm:tooShort r = realk_norm (a(1), C, 2.7, 1);
%!error id=kafmex:realk_norm:tooFewColumns r = realk_norm (a, C(:,1), 2.7, 1);
*/
