// pairk_probe: doubled kernel sums between one input vector and the first
// K centres of the dictionary, for complex coefficients a_i + i*b_i:
//   P =   sum_{i<K} (a_i * 2) * k_i,
//   Q = - sum_{i<K} (b_i * 2) * k_i,     k_i = exp(-|d_i - x|^2 / w / w),
// the real and imaginary parts of 2 * sum conj(a_i + i*b_i) * k_i.
//
//   [P, Q] = pairk_probe(a, b, D, x, L, w)
//
// N = columns of a, K = min(L, N) (signed, so L <= 0 gives no centre),
// M = rows of D.

#include "mex/kafmex.h"

namespace {

enum { IN_A = 0, IN_B, IN_D, IN_X, IN_PREFIX, IN_WIDTH, IN_COUNT };

enum { OUT_P = 0, OUT_Q, OUT_COUNT };

// The inputs' names, as the help gives them.
const char* const param_names[IN_COUNT] = {"a", "b", "D", "x", "L", "w"};

// P = sum (a[i]*2)*k_i, Q = - sum (b[i]*2)*k_i over centres 0..count-1 in
// increasing i (no pass when count <= 0). Kernel values come kernel_block
// centres at a time, the rest one by one; both give the same bits.
KAFMEX_ISA_DISPATCH
void prefix_sums(const double* a, const double* b, const double* d,
                 const double* x, std::int32_t m, std::int32_t count,
                 double width, double* p_out, double* q_out)
{
    // The two running sums in one object: the walk may call add_centre out
    // of line, where two locals reached through references might alias each
    // other and so stay in memory; two members of one object cannot, and
    // stay in registers.
    struct {
        double p;
        double q;
    } sum = {0.0, 0.0};
    const auto add_centre = [&](double k, std::int32_t t) {
        sum.p = sum.p + (a[t] * 2.0) * k;
        sum.q = sum.q - (b[t] * 2.0) * k;
    };
    gauss_column_walk<false>(d, x, m, count, width, add_centre);
    *p_out = sum.p;
    *q_out = sum.q;
}

} // namespace

extern "C" KAFMEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                          const mxArray* prhs[])
{
    const gateway_call call{"pairk_probe", prhs, param_names};
    check_arg_counts(call, nlhs, nrhs, IN_COUNT, OUT_COUNT);

    // Every read below stays inside the inputs: K values of a and b, an
    // M-by-K part of the dictionary, M components of x.
    require_coefficient_row(call, IN_A);
    require_double_array(call, IN_D);
    const std::int32_t n = array_cols(call, IN_A);
    const std::int32_t m = array_rows(call, IN_D);
    const std::int32_t k_used =
        clamp_prefix(scalar_to_int32(scalar_arg(call, IN_PREFIX)), n);
    const size_source centres{size_from::prefix, IN_PREFIX};
    const size_source rows{size_from::rows, IN_D};
    require_elements(call, IN_A, k_used, centres);
    require_elements(call, IN_B, k_used, centres);
    require_matrix(call, IN_D, m, rows, k_used, centres);
    require_input_vector(call, IN_X, m, rows);
    const double width = scalar_arg(call, IN_WIDTH);

    const double* a = mxGetPr(prhs[IN_A]);
    const double* b = mxGetPr(prhs[IN_B]);
    const double* d = mxGetPr(prhs[IN_D]);
    const double* x = mxGetPr(prhs[IN_X]);

    // The coefficient is doubled first, then multiplied by the kernel
    // value; Q is built by subtraction from 0.0.
    double sum_p;
    double sum_q;
    prefix_sums(a, b, d, x, m, k_used, width, &sum_p, &sum_q);

    set_output(plhs, OUT_P, sum_p);
    set_output(plhs, OUT_Q, sum_q);
}

// Octave self-tests, run by test("pairk_probe.cpp"), and by pkg test once
// installed from the Octave package:
/*
%!shared a, b, D, x
%! a = [1, 2];  b = [0.5, -1];
%! D = [0, 1; 0, 0];  x = [0; 1];
%!test
%! [P, Q] = pairk_probe (a, b, D, x, 1, 2);
%! assert ([P, Q], [1.5576015661, -0.7788007831], 1e-9);
%!test
%! ## A prefix longer than the coefficients is clamped to them.
%! [P, Q] = pairk_probe (a, b, D, x, 5, 2);
%! assert ([P, Q], [3.9837242050, 0.4342605364], 1e-9);
%!error <6 inputs required> pairk_probe (a, b, D)
%!error <2 outputs required> pairk_probe (a, b, D, x, 1, 2)
%!error id=kafmex:pairk_probe:tooShort [P, Q] = pairk_probe (a, b(1), D, x, 5, 2);
%!error id=kafmex:pairk_probe:notScalar [P, Q] = pairk_probe (a, b, D, x, 'L', 2);
*/
