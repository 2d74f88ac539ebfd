// realk_probe: a real Gaussian kernel expansion at one input vector x, over
// a leading part of the dictionary only,
//   sum_{i < K} a_i * k(c_i, x),   K = min(L, N),
// N being the dictionary's own column count. L below 1 (NaN and values
// beyond the int32 range included) gives 0.
//
//   y = realk_probe(a, C, x, L, w)
//
// M = rows of C, N = columns of C.

#include "mex/kafmex.h"

namespace {

enum { IN_A = 0, IN_C, IN_X, IN_L, IN_WIDTH, IN_COUNT };

enum { OUT_Y = 0, OUT_COUNT };

// The inputs' names, as the help gives them.
const char* const param_names[IN_COUNT] = {"a", "C", "x", "L", "w"};

// sum k_i * a[i] over centres 0..count-1 in increasing i (no pass when
// count <= 0). Kernel values come kernel_block centres at a time, the rest
// one by one; both give the same bits.
KAFMEX_ISA_DISPATCH
double prefix_sum(const double* a, const double* c, const double* x,
                  std::int32_t m, std::int32_t count, double width)
{
    double sum = 0.0;
    const auto add_centre = [&](double k, std::int32_t t) {
        sum = sum + k * a[t];
    };
    gauss_column_walk<false>(c, x, m, count, width, add_centre);
    return sum;
}

} // namespace

extern "C" KAFMEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                          const mxArray* prhs[])
{
    const gateway_call call{"realk_probe", prhs, param_names};
    check_arg_counts(call, nlhs, nrhs, IN_COUNT, OUT_COUNT);

    // Every read below stays inside the inputs: K <= N columns of the
    // M-by-N dictionary, K coefficients, M input components.
    require_double_array(call, IN_C);
    const std::int32_t m = array_rows(call, IN_C);
    const std::int32_t n = array_cols(call, IN_C);
    const std::int32_t k_count = clamp_prefix(scalar_to_int32(scalar_arg(call, IN_L)), n);
    require_elements(call, IN_A, k_count, {size_from::prefix, IN_L});
    require_input_vector(call, IN_X, m, {size_from::rows, IN_C});
    const double width = scalar_arg(call, IN_WIDTH);

    const double* a = mxGetPr(prhs[IN_A]);
    const double* c = mxGetPr(prhs[IN_C]);
    const double* x = mxGetPr(prhs[IN_X]);

    // The kernel value comes first in each product: k * a[i].
    const double sum = prefix_sum(a, c, x, m, k_count, width);

    set_output(plhs, OUT_Y, sum);
}

// Octave self-tests, run by test("realk_probe.cpp"), and by pkg test once
// installed from the Octave package:
/*
%!shared a, C, x
%! a = [2, -1, 0.5];  C = [0, 1, 2];  x = 0.5;
%!test
%! ## L = 5 is clamped to the dictionary's 3 columns.
%! assert (realk_probe (a, C, x, 5, 1), 0.831500395352, 1e-11);
%!test
%! ## L = 1.9 is truncated to 1.
%! assert (realk_probe (a, C, x, 1.9, 1), 1.55760156614, 1e-11);
%!error <5 inputs required> realk_probe (a, C)
%!error <1 output required> realk_probe (a, C, x, 5, 1)
%!error id=kafmex:realk_probe:tooShort y = realk_probe (a(1:2), C, x, 5, 1);
%!error id=kafmex:realk_probe:sparse y = realk_probe (a, sparse (C), x, 5, 1);
*/
