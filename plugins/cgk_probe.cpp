// cgk_probe: doubled weighted sums of the real part of the complex Gaussian
// kernel between one input vector and the first K centres,
//   S1 =  sum_{i<K} (a_i * 2) * Re kappa(c_i, x),
//   S2 = -sum_{i<K} (b_i * 2) * Re kappa(c_i, x),
// read together as 2 * sum conj(alpha_i) * Re kappa(c_i, x). The two kernel
// forms have equal real parts, so conj_select does not change the result.
//
//   [S1, S2] = cgk_probe(a, b, C_re, C_im, x_re, x_im, L, w, conj_select)
//
// K = L if L < N, else N, with N = columns of a and L truncated to an
// integer (NaN and values beyond the int32 range give INT32_MIN, so K <= 0
// and both sums are 0). M = rows of C_re. The width stands before the
// selector.

#include "mex/kafmex.h"

namespace {

enum {
    IN_A = 0,
    IN_B,
    IN_C_RE,
    IN_C_IM,
    IN_X_RE,
    IN_X_IM,
    IN_L,
    IN_WIDTH,
    IN_CONJ_SELECT,
    IN_COUNT
};

enum { OUT_S1 = 0, OUT_S2, OUT_COUNT };

// The inputs' names, as the help gives them.
const char* const param_names[IN_COUNT] = {"a", "b", "C_re", "C_im", "x_re", "x_im", "L", "w", "conj_select"};

// sum1 = sum (a[i]*2)*re, sum2 = - sum (b[i]*2)*re over centres
// 0..count-1 in increasing i (no pass when count <= 0). Kernel values come
// kernel_block centres at a time, the rest one by one; both give the same
// bits.
KAFMEX_ISA_DISPATCH
void prefix_sums(const double* a, const double* b, const double* c_re,
                 const double* c_im, const double* x_re, const double* x_im,
                 std::int32_t m, std::int32_t count, double width, bool conj,
                 double* sum1_out, double* sum2_out)
{
    // The two running sums in one object: the walk may call add_centre out
    // of line, where two locals reached through references might alias each
    // other and so stay in memory; two members of one object cannot, and
    // stay in registers.
    struct {
        double s1;
        double s2;
    } sum = {0.0, 0.0};
    const auto add_centre = [&](double re, std::int32_t t) {
        sum.s1 = sum.s1 + (a[t] * 2.0) * re;
        sum.s2 = sum.s2 - (b[t] * 2.0) * re;
    };
    cgauss_column_walk_re(c_re, c_im, x_re, x_im, m, count, width, conj, add_centre);
    *sum1_out = sum.s1;
    *sum2_out = sum.s2;
}

} // namespace

extern "C" KAFMEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                          const mxArray* prhs[])
{
    const gateway_call call{"cgk_probe", prhs, param_names};
    check_arg_counts(call, nlhs, nrhs, IN_COUNT, OUT_COUNT);

    // Every read below stays inside the inputs: K coefficients of each
    // part, an M-by-K part of both dictionary matrices, M input components.
    require_coefficient_row(call, IN_A);
    require_double_array(call, IN_C_RE);
    const std::int32_t n = array_cols(call, IN_A);
    const std::int32_t m = array_rows(call, IN_C_RE);
    const std::int32_t k_count =
        clamp_prefix(scalar_to_int32(scalar_arg(call, IN_L)), n);
    const size_source centres{size_from::prefix, IN_L};
    const size_source rows{size_from::rows, IN_C_RE};
    require_elements(call, IN_A, k_count, centres);
    require_elements(call, IN_B, k_count, centres);
    require_matrix(call, IN_C_RE, m, rows, k_count, centres);
    require_matrix(call, IN_C_IM, m, rows, k_count, centres);
    require_input_vector(call, IN_X_RE, m, rows);
    require_input_vector(call, IN_X_IM, m, rows);
    const double width = scalar_arg(call, IN_WIDTH);
    const bool conj = selects_conj(scalar_arg(call, IN_CONJ_SELECT));

    const double* a = mxGetPr(prhs[IN_A]);
    const double* b = mxGetPr(prhs[IN_B]);
    const double* c_re = mxGetPr(prhs[IN_C_RE]);
    const double* c_im = mxGetPr(prhs[IN_C_IM]);
    const double* x_re = mxGetPr(prhs[IN_X_RE]);
    const double* x_im = mxGetPr(prhs[IN_X_IM]);

    // The coefficient is doubled first, then multiplied by the real part;
    // S2 is built by subtraction from 0.
    double sum1;
    double sum2;
    prefix_sums(a, b, c_re, c_im, x_re, x_im, m, k_count, width, conj, &sum1,
                &sum2);

    set_output(plhs, OUT_S1, sum1);
    set_output(plhs, OUT_S2, sum2);
}

// Octave self-tests, run by test("cgk_probe.cpp"), and by pkg test once
// installed from the Octave package:
/*
%!shared a, b, C_re, C_im, x_re, x_im
%! a = [1, 2];  b = [0.5, -1];
%! C_re = [0, 1];  C_im = [0, 0.5];
%! x_re = 0.5;  x_im = 0.25;
%!test
%! [S1, S2] = cgk_probe (a, b, C_re, C_im, x_re, x_im, 3, 1, 0);
%! assert ([S1, S2], [5.60691364957, 1.19694360366], 1e-11);
%!test
%! [S1, S2] = cgk_probe (a, b, C_re, C_im, x_re, x_im, 1, 1, 0);
%! assert ([S1, S2], [1.60651322113, -0.803256610565], 1e-11);
%!test
%! ## Only the kernel's real part enters: the selector changes nothing.
%! [S1, S2] = cgk_probe (a, b, C_re, C_im, x_re, x_im, 3, 1, 2);
%! assert ([S1, S2], [5.60691364957, 1.19694360366], 1e-11);
%!error <9 inputs required> cgk_probe (a, b, C_re)
%!error <2 outputs required> cgk_probe (a, b, C_re, C_im, x_re, x_im, 3, 1, 0)
%!error id=kafmex:cgk_probe:tooFewColumns [S1, S2] = cgk_probe (a, b, C_re(1), C_im, x_re, x_im, 3, 1, 0);
%!error id=kafmex:cgk_probe:notScalar [S1, S2] = cgk_probe (a, b, C_re, C_im, x_re, x_im, [], 1, 0);
*/
