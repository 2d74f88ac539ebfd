// pairk_norm: norm of a kernel expansion with complex coefficients
// a_i + i*b_i over the first n centres, with the real Gaussian kernel:
//   sqrt(2 * sum_i sum_j k(d_i, d_j) * (b_i*b_j + a_i*a_j)).
//
//   r = pairk_norm(a, b, D, n, w)
//
// n is a scalar (truncated toward zero), M = rows of D.

#include "mex/kafmex.h"

namespace {

enum { IN_A = 0, IN_B, IN_D, IN_CENTRES, IN_WIDTH, IN_COUNT };

enum { OUT_NORM = 0, OUT_COUNT };

// The inputs' names, as the help gives them.
const char* const param_names[IN_COUNT] = {"a", "b", "D", "n", "w"};

// T = sum over ordered pairs, i outer, j inner, of k(i, j) * (b[i]*b[j] +
// a[i]*a[j]), centre i the kernel's first argument. Row i's values come
// from gauss_window_row, blocked over j (on the tiles when there are some);
// every form gives the same bits.
KAFMEX_ISA_DISPATCH
double pair_sum(const double* a, const double* b, const double* d,
                const double* tiles, std::int32_t m, std::int32_t n,
                double width)
{
    double sum = 0.0;
    gauss_window_walk(d, tiles, m, n, width, [&](double k, std::int32_t i, std::int32_t j) {
        sum = sum + k * (b[i] * b[j] + a[i] * a[j]);
    });
    return sum;
}

} // namespace

extern "C" KAFMEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                          const mxArray* prhs[])
{
    const gateway_call call{"pairk_norm", prhs, param_names};
    check_arg_counts(call, nlhs, nrhs, IN_COUNT, OUT_COUNT);

    // Every read below stays inside the inputs: n values of a and b and an
    // M-by-n part of the dictionary.
    require_double_array(call, IN_D);
    const std::int32_t m = array_rows(call, IN_D);
    const std::int32_t n = scalar_to_int32(scalar_arg(call, IN_CENTRES));
    const size_source centres{size_from::count, IN_CENTRES};
    require_elements(call, IN_A, n, centres);
    require_elements(call, IN_B, n, centres);
    require_matrix(call, IN_D, m, {size_from::rows, IN_D}, n, centres);
    const double width = scalar_arg(call, IN_WIDTH);

    const double* a = mxGetPr(prhs[IN_A]);
    const double* b = mxGetPr(prhs[IN_B]);
    const double* d = mxGetPr(prhs[IN_D]);

    // All ordered pairs, outer index first, diagonal included; every kernel
    // value is computed afresh. The b-product plus the a-product is
    // multiplied by the kernel value, then added.
    // The window, read once per centre, is tiled once so that it is read
    // without transposes.
    window_tiles tiles = make_tiles(d, m, n);
    const double sum = pair_sum(a, b, d, tiles.tiles, m, n, width);
    release_tiles(tiles);

    set_output(plhs, OUT_NORM, std::sqrt(sum * 2.0));
}

// Octave self-tests, run by test("pairk_norm.cpp"), and by pkg test once
// installed from the Octave package:
/*
%!shared a, b, D
%! a = [1, 2];  b = [0.5, -1];
%! D = [0, 1; 0, 0];
%!test
%! assert (pairk_norm (a, b, D, 2, 2), 4.1440082889, 1e-9);
%!test
%! assert (pairk_norm (a, b, D, 1, 2), 1.5811388301, 1e-9);
%!error <5 inputs required> pairk_norm (a, b, D)
%!error <1 output required> pairk_norm (a, b, D, 2, 2)
%!error id=kafmex:pairk_norm:tooShort r = pairk_norm (a, b(1), D, 2, 2);
%!error id=kafmex:pairk_norm:tooFewColumns r = pairk_norm (a, b, D(:,1), 2, 2);
*/
