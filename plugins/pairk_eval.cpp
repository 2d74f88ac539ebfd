// pairk_eval: output of a kernel LMS filter with complex coefficients
// alpha_i = a_i + i*b_i over the real Gaussian kernel, at one input vector,
// as the two sums
//   S_plus  = sum_i (a_i + b_i) * k_i,
//   S_minus = sum_i (a_i - b_i) * k_i,   k_i = exp(-|d_i - x|^2 / (w*w)).
// This is the one plug-in whose kernel divides once by the squared width.
//
//   [S_plus, S_minus] = pairk_eval(a, b, D, x, w)
//
// N = columns of a, M = rows of D.

#include "mex/kafmex.h"

namespace {

enum { IN_A = 0, IN_B, IN_D, IN_X, IN_WIDTH, IN_COUNT };

enum { OUT_PLUS = 0, OUT_MINUS, OUT_COUNT };

// The inputs' names, as the help gives them.
const char* const param_names[IN_COUNT] = {"a", "b", "D", "x", "w"};

// S_plus = sum (a[i]+b[i])*k_i, S_minus = sum (a[i]-b[i])*k_i over centres
// 0..n-1 in increasing i, k_i the squared-width kernel. Kernel values come
// kernel_block centres at a time, the rest one by one; both give the same
// bits.
KAFMEX_ISA_DISPATCH
void expansion_sums(const double* a, const double* b, const double* d,
                    const double* x, std::int32_t m, std::int32_t n,
                    double width, double* plus_out, double* minus_out)
{
    // The two running sums in one object: the walk may call add_centre out
    // of line, where two locals reached through references might alias each
    // other and so stay in memory; two members of one object cannot, and
    // stay in registers.
    struct {
        double plus;
        double minus;
    } sum = {0.0, 0.0};
    const auto add_centre = [&](double k, std::int32_t t) {
        sum.plus = sum.plus + (a[t] + b[t]) * k;
        sum.minus = sum.minus + (a[t] - b[t]) * k;
    };
    gauss_column_walk<true>(d, x, m, n, width, add_centre);
    *plus_out = sum.plus;
    *minus_out = sum.minus;
}

} // namespace

extern "C" KAFMEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                          const mxArray* prhs[])
{
    const gateway_call call{"pairk_eval", prhs, param_names};
    check_arg_counts(call, nlhs, nrhs, IN_COUNT, OUT_COUNT);

    // Every read below stays inside the inputs: N values of a and b, an
    // M-by-N part of the dictionary, M components of x.
    require_coefficient_row(call, IN_A);
    require_double_array(call, IN_D);
    const std::int32_t n = array_cols(call, IN_A);
    const std::int32_t m = array_rows(call, IN_D);
    const size_source centres{size_from::columns, IN_A};
    const size_source rows{size_from::rows, IN_D};
    require_elements(call, IN_A, n, centres);
    require_elements(call, IN_B, n, centres);
    require_matrix(call, IN_D, m, rows, n, centres);
    require_input_vector(call, IN_X, m, rows);
    const double width = scalar_arg(call, IN_WIDTH);

    const double* a = mxGetPr(prhs[IN_A]);
    const double* b = mxGetPr(prhs[IN_B]);
    const double* d = mxGetPr(prhs[IN_D]);
    const double* x = mxGetPr(prhs[IN_X]);

    // Each weight is formed first, then multiplied by the kernel value,
    // then added.
    double sum_plus;
    double sum_minus;
    expansion_sums(a, b, d, x, m, n, width, &sum_plus, &sum_minus);

    set_output(plhs, OUT_PLUS, sum_plus);
    set_output(plhs, OUT_MINUS, sum_minus);
}

// Octave self-tests, run by test("pairk_eval.cpp"), and by pkg test once
// installed from the Octave package:
/*
%!shared a, b, D, x
%! a = [1, 2];  b = [0.5, -1];
%! D = [0, 1; 0, 0];  x = [0; 1];
%!test
%! [S_plus, S_minus] = pairk_eval (a, b, D, x, 2);
%! assert ([S_plus, S_minus], [1.7747318343, 2.2089923707], 1e-9);
%!error <5 inputs required> pairk_eval (a, b, D)
%!error <2 outputs required> pairk_eval (a, b, D, x, 2)
%!error id=kafmex:pairk_eval:tooFewColumns [S_plus, S_minus] = pairk_eval (a, b, D(:,1), x, 2);
%!error id=kafmex:pairk_eval:tooShort [S_plus, S_minus] = pairk_eval (a, b, D, x(1), 2);
*/
