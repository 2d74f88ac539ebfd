// cgk_norm_step: norm of a complex Gaussian kernel expansion after the terms
// of dictionary columns s..e (1-based, inclusive, n = e - s + 1) were
// appended, from the norm r before:
//   sqrt((r*r + 2*X) + S),
//   S = sum_{i,j in window} (Re(conj(alpha_i) alpha_j) * 2) * Re kappa(c_i, c_j),
//   X = sum_{j<n} Re(alpha_j * z_{n-1-j}),
// with alpha = a + i*b the window coefficients and z = u + i*v the cross
// vector, read backwards. Only the kernel's real part is used, so
// conj_select does not change the result.
//
//   r_new = cgk_norm_step(a, b, C_re, C_im, u, v, s, e, r, conj_select, w)
//
// The selector stands before the width. An empty window (e < s, NaN in e
// included) gives |r|.

#include "mex/kafmex.h"

namespace {

enum {
    IN_A = 0,
    IN_B,
    IN_C_RE,
    IN_C_IM,
    IN_U,
    IN_V,
    IN_START,
    IN_END,
    IN_NORM,
    IN_CONJ_SELECT,
    IN_WIDTH,
    IN_COUNT
};

enum { OUT_NORM = 0, OUT_COUNT };

// The inputs' names, as the help gives them.
const char* const param_names[IN_COUNT] = {"a", "b", "C_re", "C_im", "u", "v", "s", "e", "r", "conj_select", "w"};

// sum over ordered window pairs, p outer, q inner, of (pair*2) * Re k(p, q)
// with pair = a[p]*a[q] + b[p]*b[q]; window column p (real parts w_re,
// imaginary parts w_im) is the kernel's first argument. Row p's values come
// from cgauss_window_row_re, blocked over q (on the tiles when there are
// some); every form gives the same bits.
KAFMEX_ISA_DISPATCH
double window_sum(const double* a, const double* b, const double* w_re,
                  const double* w_im, const double* t_re, const double* t_im,
                  std::int32_t m, std::int32_t n, double width, bool conj)
{
    double pair_sum = 0.0;
    cgauss_window_walk_re(w_re, w_im, t_re, t_im, m, n, width, conj,
                          [&](double re, std::int32_t p, std::int32_t q) {
                              const double pair = a[p] * a[q] + b[p] * b[q];
                              pair_sum = pair_sum + (pair * 2.0) * re;
                          });
    return pair_sum;
}

} // namespace

extern "C" KAFMEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                          const mxArray* prhs[])
{
    const gateway_call call{"cgk_norm_step", prhs, param_names};
    check_arg_counts(call, nlhs, nrhs, IN_COUNT, OUT_COUNT);

    // Every read below stays inside the inputs: a non-empty window lies in
    // columns 1..e of both dictionary matrices (window_length refuses
    // s < 1 and e beyond the columns of argument 3, and forms n without
    // overflow), and the coefficients and the cross vector hold n elements.
    require_double_array(call, IN_C_RE);
    const std::int32_t m = array_rows(call, IN_C_RE);
    const std::int32_t s = scalar_to_int32(scalar_arg(call, IN_START));
    const std::int32_t e = scalar_to_int32(scalar_arg(call, IN_END));
    const std::int32_t n = window_length(call, s, e, IN_START, IN_C_RE);
    const size_source in_window{size_from::window, IN_START};
    require_matrix(call, IN_C_IM, m, {size_from::rows, IN_C_RE},
                   n > 0 ? e : 0, {size_from::window_end, IN_START});
    require_elements(call, IN_A, n, in_window);
    require_elements(call, IN_B, n, in_window);
    require_elements(call, IN_U, n, in_window);
    require_elements(call, IN_V, n, in_window);
    const double r = scalar_arg(call, IN_NORM);
    const bool conj = selects_conj(scalar_arg(call, IN_CONJ_SELECT));
    const double width = scalar_arg(call, IN_WIDTH);

    const double* a = mxGetPr(prhs[IN_A]);
    const double* b = mxGetPr(prhs[IN_B]);
    const double* c_re = mxGetPr(prhs[IN_C_RE]);
    const double* c_im = mxGetPr(prhs[IN_C_IM]);
    const double* u = mxGetPr(prhs[IN_U]);
    const double* v = mxGetPr(prhs[IN_V]);

    // Pair sum over all ordered pairs of window columns, diagonal included;
    // the factor 2 multiplies the coefficient product before the kernel's
    // real part does. Column numbers are formed only for a non-empty
    // window, where 1 <= s holds, so s - 1 cannot overflow.
    // The window is read once per column p: both parts tiled once, it is
    // read without transposes (on the window itself if either tiling is
    // missing).
    double pair_sum = 0.0;
    if (n > 0) {
        const std::ptrdiff_t first = column_offset(s - 1, m);
        const double* w_re = c_re + first;
        const double* w_im = c_im + first;
        window_tiles t_re = make_tiles(w_re, m, n);
        window_tiles t_im = make_tiles(w_im, m, n);
        pair_sum = window_sum(a, b, w_re, w_im, t_re.tiles, t_im.tiles, m, n,
                              width, conj);
        release_tiles(t_im);
        release_tiles(t_re);
    }

    // Cross term: coefficients upwards, cross vector downwards; each
    // difference is formed in full before it is added.
    double cross = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        cross = cross + (a[j] * u[n - 1 - j] - b[j] * v[n - 1 - j]);
    }

    set_output(plhs, OUT_NORM, std::sqrt((r * r + 2.0 * cross) + pair_sum));
}

// Octave self-tests, run by test("cgk_norm_step.cpp"), and by pkg test once
// installed from the Octave package:
/*
%!shared a, b, C_re, C_im, u, v
%! a = [1, 0.5];  b = [0.5, 1];
%! C_re = [0, 1, 0.5];  C_im = [0, 0.5, 0.25];
%! u = [0.2, 0.1];  v = [0.3, -0.1];
%!test
%! r = cgk_norm_step (a, b, C_re, C_im, u, v, 2, 3, 1, 0, 1);
%! assert (r, 3.86085075357, 1e-11);
%!test
%! ## Only the kernel's real part enters: the selector changes nothing.
%! r = cgk_norm_step (a, b, C_re, C_im, u, v, 2, 3, 1, 2, 1);
%! assert (r, 3.86085075357, 1e-11);
%!test
%! ## An empty window leaves the norm as it was: |r|.
%! assert (cgk_norm_step (a, b, C_re, C_im, u, v, 3, 2, -1.5, 0, 1), 1.5);
%! assert (cgk_norm_step (a, b, C_re, C_im, u, v, 2, NaN, -1.5, 0, 1), 1.5);
%!error <11 inputs required> cgk_norm_step (a, b, C_re)
%!error <1 output required> cgk_norm_step (a, b, C_re, C_im, u, v, 2, 3, 1, 0, 1)
%!error id=kafmex:cgk_norm_step:window r = cgk_norm_step (a, b, C_re, C_im, u, v, 2, 4, 1, 0, 1);
%!error id=kafmex:cgk_norm_step:tooShort r = cgk_norm_step (a, b, C_re, C_im, u, v(1), 2, 3, 1, 0, 1);
*/
