// realk_norm_step: norm of a real Gaussian kernel expansion after the terms
// of a window of dictionary columns s..e (1-based, inclusive, n = e - s + 1)
// were appended to an expansion of norm r,
//   sqrt( (r*r + 2*X) + S ),
//   S = sum_{p < n} sum_{q < n} (a_p * a_q) * k(c_{s-1+p}, c_{s-1+q}),
//   X = sum_{j < n} a_j * z_{n-1-j},
// where z, the cross vector, is read backwards. The radicand is added in
// exactly that order. An empty window (e < s) gives |r|.
//
//   r_new = realk_norm_step(a, C, z, s, e, r, w)
//
// M = rows of C.

#include "mex/kafmex.h"

namespace {

enum { IN_A = 0, IN_C, IN_Z, IN_S, IN_E, IN_R, IN_WIDTH, IN_COUNT };

enum { OUT_NORM = 0, OUT_COUNT };

// The inputs' names, as the help gives them.
const char* const param_names[IN_COUNT] = {"a", "C", "z", "s", "e", "r", "w"};

// sum over ordered pairs, p outer, q inner, of (a[p]*a[q]) * k(p, q),
// window column p the kernel's first argument, the diagonal included and
// every value afresh (on the tiles when there are some).
KAFMEX_ISA_DISPATCH
double window_sum(const double* a, const double* window, const double* tiles,
                  std::int32_t m, std::int32_t n, double width)
{
    double sum = 0.0;
    gauss_window_walk(window, tiles, m, n, width,
                      [&](double k, std::int32_t p, std::int32_t q) {
                          sum = sum + (a[p] * a[q]) * k;
                      });
    return sum;
}

} // namespace

extern "C" KAFMEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                          const mxArray* prhs[])
{
    const gateway_call call{"realk_norm_step", prhs, param_names};
    check_arg_counts(call, nlhs, nrhs, IN_COUNT, OUT_COUNT);

    // Every read below stays inside the inputs: a non-empty window lies
    // within the dictionary's columns, and a and z hold n elements each.
    // Bounds from NaN or beyond the int32 range are INT32_MIN: as a start
    // the window is refused, as an end it is empty.
    require_double_array(call, IN_C);
    const std::int32_t m = array_rows(call, IN_C);
    const std::int32_t s = scalar_to_int32(scalar_arg(call, IN_S));
    const std::int32_t e = scalar_to_int32(scalar_arg(call, IN_E));
    const std::int32_t n = window_length(call, s, e, IN_S, IN_C);
    const size_source in_window{size_from::window, IN_S};
    require_elements(call, IN_A, n, in_window);
    require_elements(call, IN_Z, n, in_window);
    const double r = scalar_arg(call, IN_R);
    const double width = scalar_arg(call, IN_WIDTH);

    const double* a = mxGetPr(prhs[IN_A]);
    const double* c = mxGetPr(prhs[IN_C]);
    const double* z = mxGetPr(prhs[IN_Z]);

    // Pair sum over all ordered pairs of window columns, the diagonal
    // included; coefficient p belongs to column s - 1 + p (0-based).
    const double* window = c + column_offset(n > 0 ? s - 1 : 0, m);
    // The window is read once per column p: tiled once, it is read without
    // transposes.
    window_tiles tiles = make_tiles(window, m, n);
    const double pair_sum = window_sum(a, window, tiles.tiles, m, n, width);
    release_tiles(tiles);

    // Cross term: a walked upwards, z downwards from element n - 1.
    double cross = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        cross = cross + a[j] * z[n - 1 - j];
    }

    set_output(plhs, OUT_NORM, std::sqrt((r * r + 2.0 * cross) + pair_sum));
}

// Octave self-tests, run by test("realk_norm_step.cpp"), and by pkg test once
// installed from the Octave package:
/*
%!shared a, C, z
%! a = [0.5, -2];  C = [0, 1, 2];  z = [0.25, 2];
%!test
%! r = realk_norm_step (a, C, z, 2, 3, 1.5, 1);
%! assert (r, 2.60081547167, 1e-11);
%!test
%! ## An empty window leaves the norm as it was: |r|.
%! assert (realk_norm_step (a, C, z, 3, 2, -1.5, 1), 1.5);
%!error <7 inputs required> realk_norm_step (a, C, z)
%!error <1 output required> realk_norm_step (a, C, z, 2, 3, 1.5, 1)
%!error id=kafmex:realk_norm_step:window r = realk_norm_step (a, C, z, 2, 4, 1.5, 1);
%!error id=kafmex:realk_norm_step:tooShort r = realk_norm_step (a, C, z(1), 2, 3, 1.5, 1);
*/
