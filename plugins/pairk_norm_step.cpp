// pairk_norm_step: update of a pairk_norm-type norm r after the centres
// s..e (1-based, inclusive, n = e - s + 1) joined the expansion with
// coefficients a_p + i*b_p, p = 0..n-1:
//   sqrt((r*r + 2*X) + 2*S),
//   S = sum_p sum_q k(d_p, d_q) * Re((a_p + i*b_p) * conj(a_q + i*b_q)),
//   X = sum_j Re((a_j + i*b_j) * (u_{n-1-j} + i*v_{n-1-j})),
// the cross vector u + i*v being read in reverse order.
//
//   r_new = pairk_norm_step(a, b, D, u, v, s, e, r, w)
//
// M = rows of D. An empty window (e < s) gives |r|.

#include "mex/kafmex.h"

namespace {

enum {
    IN_A = 0,
    IN_B,
    IN_D,
    IN_U,
    IN_V,
    IN_START,
    IN_END,
    IN_NORM,
    IN_WIDTH,
    IN_COUNT
};

enum { OUT_NORM = 0, OUT_COUNT };

// The inputs' names, as the help gives them.
const char* const param_names[IN_COUNT] = {"a", "b", "D", "u", "v", "s", "e", "r", "w"};

// S = sum over ordered window pairs, p outer, q inner, of t * k(p, q) with
// t = a[p]*a[q] - b[p]*(-b[q]); window column p is column p of `window`,
// the kernel's first argument. Row p's values come from gauss_window_row,
// blocked over q (on the tiles when there are some); every form gives the
// same bits.
KAFMEX_ISA_DISPATCH
double window_sum(const double* a, const double* b, const double* window,
                  const double* tiles, std::int32_t m, std::int32_t n,
                  double width)
{
    double sum_window = 0.0;
    gauss_window_walk(window, tiles, m, n, width,
                      [&](double k, std::int32_t p, std::int32_t q) {
                          const double t = a[p] * a[q] - b[p] * (-b[q]);
                          sum_window = sum_window + t * k;
                      });
    return sum_window;
}

} // namespace

extern "C" KAFMEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                          const mxArray* prhs[])
{
    const gateway_call call{"pairk_norm_step", prhs, param_names};
    check_arg_counts(call, nlhs, nrhs, IN_COUNT, OUT_COUNT);

    // Every read below stays inside the inputs: n values of a, b, u and v,
    // columns s..e of the dictionary. window_length refuses a non-empty
    // window that starts before column 1 or ends beyond the dictionary, and
    // forms n without overflow whatever the bounds.
    require_double_array(call, IN_D);
    const std::int32_t m = array_rows(call, IN_D);
    const std::int32_t s = scalar_to_int32(scalar_arg(call, IN_START));
    const std::int32_t e = scalar_to_int32(scalar_arg(call, IN_END));
    const std::int32_t n = window_length(call, s, e, IN_START, IN_D);
    const size_source in_window{size_from::window, IN_START};
    require_elements(call, IN_A, n, in_window);
    require_elements(call, IN_B, n, in_window);
    require_matrix(call, IN_D, m, {size_from::rows, IN_D}, n > 0 ? e : 0,
                   {size_from::window_end, IN_START});
    require_elements(call, IN_U, n, in_window);
    require_elements(call, IN_V, n, in_window);
    const double r = scalar_arg(call, IN_NORM);
    const double width = scalar_arg(call, IN_WIDTH);

    const double* a = mxGetPr(prhs[IN_A]);
    const double* b = mxGetPr(prhs[IN_B]);
    const double* d = mxGetPr(prhs[IN_D]);
    const double* u = mxGetPr(prhs[IN_U]);
    const double* v = mxGetPr(prhs[IN_V]);

    // Window sum over all ordered pairs of window columns, outer first,
    // diagonal included, every kernel value afresh. The pair weight is
    // formed as a_p*a_q - b_p*(-b_q), the real part of a_p+ib_p times the
    // conjugate of a_q+ib_q. With n = 0 neither loop runs.
    // Window column p is dictionary column s - 1 + p (0-based), formed only
    // when n > 0. The window is read once per column p: tiled once, it is
    // read without transposes.
    const double* window = d + column_offset(n > 0 ? s - 1 : 0, m);
    window_tiles tiles = make_tiles(window, m, n);
    const double sum_window = window_sum(a, b, window, tiles.tiles, m, n, width);
    release_tiles(tiles);

    // Cross sum: coefficient j meets cross entry n-1-j, no conjugate.
    double sum_cross = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t rev = n - 1 - j;
        sum_cross = sum_cross + (a[j] * u[rev] - b[j] * v[rev]);
    }

    set_output(plhs, OUT_NORM,
               std::sqrt((r * r + sum_cross * 2.0) + sum_window * 2.0));
}

// Octave self-tests, run by test("pairk_norm_step.cpp"), and by pkg test once
// installed from the Octave package:
/*
%!shared a, b, D, u, v
%! a = [1, -0.5];  b = [0.5, 2];
%! D = [0, 1, 0; 0, 0, 2];
%! u = [0.25, 1];  v = [-1, 0.5];
%!test
%! r = pairk_norm_step (a, b, D, u, v, 2, 3, 1.5, 2);
%! assert (r, 4.3672656885, 1e-9);
%!test
%! ## An empty window leaves the norm as it was: |r|.
%! assert (pairk_norm_step (a, b, D, u, v, 3, 2, -1.5, 2), 1.5);
%!error <9 inputs required> pairk_norm_step (a, b, D)
%!error <1 output required> pairk_norm_step (a, b, D, u, v, 2, 3, 1.5, 2)
%!error id=kafmex:pairk_norm_step:window r = pairk_norm_step (a, b, D, u, v, 0, 3, 1.5, 2);
%!error id=kafmex:pairk_norm_step:tooShort r = pairk_norm_step (a, b, D, u(1), v, 2, 3, 1.5, 2);
*/
