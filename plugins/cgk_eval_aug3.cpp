// cgk_eval_aug3: output of a widely linear complex kernel LMS filter at one
// input vector, with the width dividing once,
//   f(x) = sum_i conj(alpha_i) * kappa1(c_i, x) + conj(beta_i) * kappa1(c_i, x),
//   kappa1(c, x) = exp(-sum_k (c_k - conj(x_k))^2 / w),
// split into its real part A and imaginary part B; kappa1 is conjugated
// when conj_select is exactly 2. One kernel value per centre is weighted by
// both coefficient vectors, so only alpha + beta matters (up to rounding).
//
//   [A, B] = cgk_eval_aug3(a, b, p, q, C_re, C_im, x_re, x_im, w, conj_select)
//
// alpha = a + i*b, beta = p + i*q; N = columns of a, M = rows of C_re.

#include "mex/kafmex.h"

namespace {

enum {
    IN_A = 0,
    IN_B,
    IN_P,
    IN_Q,
    IN_C_RE,
    IN_C_IM,
    IN_X_RE,
    IN_X_IM,
    IN_WIDTH,
    IN_CONJ_SELECT,
    IN_COUNT
};

enum { OUT_A = 0, OUT_B, OUT_COUNT };

// The inputs' names, as the help gives them.
const char* const param_names[IN_COUNT] = {"a", "b", "p", "q", "C_re", "C_im", "x_re", "x_im", "w", "conj_select"};

// A and B over centres 0..n-1 in increasing i, the four terms of a step
// in the order a, b, p, q, with the single-division kernel. Kernel values
// come kernel_block centres at a time, the rest one by one; both give the
// same bits.
KAFMEX_ISA_DISPATCH
void expansion_sums(const double* a, const double* b, const double* p,
                    const double* q, const double* c_re, const double* c_im,
                    const double* x_re, const double* x_im, std::int32_t m,
                    std::int32_t n, double width, bool conj, double* a_out,
                    double* b_out)
{
    // The two running sums in one object: the walk may call add_centre out
    // of line, where two locals reached through references might alias each
    // other and so stay in memory; two members of one object cannot, and
    // stay in registers.
    struct {
        double a;
        double b;
    } sum = {0.0, 0.0};
    const auto add_centre = [&](complex_value k, std::int32_t t) {
        sum.a = (((sum.a + a[t] * k.re) + b[t] * k.im) + p[t] * k.re) + q[t] * k.im;
        sum.b = (((sum.b + a[t] * k.im) - b[t] * k.re) + p[t] * k.im) - q[t] * k.re;
    };
    cgauss_column_walk<true>(c_re, c_im, x_re, x_im, m, n, width, conj, add_centre);
    *a_out = sum.a;
    *b_out = sum.b;
}

} // namespace

extern "C" KAFMEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                          const mxArray* prhs[])
{
    const gateway_call call{"cgk_eval_aug3", prhs, param_names};
    check_arg_counts(call, nlhs, nrhs, IN_COUNT, OUT_COUNT);

    // Every read below stays inside the inputs, as split_expansion_inputs
    // checks them: N elements of each coefficient vector, an M-by-N part of
    // both dictionary matrices, M input components.
    const split_expansion in =
        split_expansion_inputs(call, IN_A, 4, IN_C_RE, IN_X_RE);
    const double width = scalar_arg(call, IN_WIDTH);
    const bool conj = selects_conj(scalar_arg(call, IN_CONJ_SELECT));

    // Both coefficient vectors weight the same single-division kernel
    // value; the four terms of each sum are added in the order a, b, p, q.
    double sum_a;
    double sum_b;
    expansion_sums(in.a, in.b, in.p, in.q, in.c_re, in.c_im, in.x_re, in.x_im,
                   in.m, in.n, width, conj, &sum_a, &sum_b);

    set_output(plhs, OUT_A, sum_a);
    set_output(plhs, OUT_B, sum_b);
}

// Octave self-tests, run by test("cgk_eval_aug3.cpp"), and by pkg test once
// installed from the Octave package:
/*
%!shared a, b, p, q, C_re, C_im, x_re, x_im
%! a = [1.0, -0.5];  b = [0.5, 2.0];  p = [0.25, 1.0];  q = [-1.0, 0.5];
%! C_re = [0.5, 1.0; -1.0, 0.0];  C_im = [0.0, -0.5; 0.5, 0.25];
%! x_re = [0.0; 0.5];  x_im = [0.25; 0.0];
%!test
%! [A, B] = cgk_eval_aug3 (a, b, p, q, C_re, C_im, x_re, x_im, 2, 0);
%! assert ([A, B], [1.028390, -0.840322], 1e-6);
%!test
%! [A, B] = cgk_eval_aug3 (a, b, p, q, C_re, C_im, x_re, x_im, 2, 2);
%! assert ([A, B], [0.180894, -1.538976], 1e-6);
%!error <10 inputs required> cgk_eval_aug3 (a, b, p, q, C_re)
%!error <2 outputs required> cgk_eval_aug3 (a, b, p, q, C_re, C_im, x_re, x_im, 2, 0)
%!error id=kafmex:cgk_eval_aug3:tooShort [A, B] = cgk_eval_aug3 (a, b, p, q, C_re, C_im, x_re(1), x_im, 2, 0);
%!error id=kafmex:cgk_eval_aug3:tooFewColumns [A, B] = cgk_eval_aug3 (a, b, p, q, C_re, C_im(:,1), x_re, x_im, 2, 0);
*/
