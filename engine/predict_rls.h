// The engine's call 'predict_rls': the outputs y = x.' w of a linear RLS
// filter at the columns of X, the filter unchanged, with the bits that
// 'train_rls' (engine/train_rls.h) gives as the a priori outputs.
//
//   out = kafmex_engine('predict_rls', f, X_re, X_im)
//
// f as for 'train_rls'; X_re (and X_im, 'crls'; empty for 'rls') M-by-count
// real. out, a 1-by-1 struct: y_re, y_im (1-by-count; y_im 1-by-0 for
// 'rls').

#ifndef KAFMEX_ENGINE_PREDICT_RLS_H
#define KAFMEX_ENGINE_PREDICT_RLS_H

#include <cstdint>

#include "engine/train_rls.h"

inline void predict_rls_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    enum { IN_FILTER = 0, IN_X, IN_X_IM, IN_COUNT };
    static const char* const params[IN_COUNT] = {"f", "X_re", "X_im"};
    const gateway_call call{"kafmex_engine", prhs, params};
    check_arg_counts(call, nlhs, nrhs, IN_COUNT, 1);
    const rls_read r = read_rls_filter(call, IN_FILTER);
    require_double_array(call, IN_X);
    const std::int32_t count = array_cols(call, IN_X);
    const double* x_re = rls_data(call, IN_X, r.rows, count);
    const double* x_im = r.cx ? rls_data(call, IN_X_IM, r.rows, count) : nullptr;

    static const char* names[] = {"y_re", "y_im"};
    mxArray* out = mxCreateStructMatrix(1, 1, 2, names);
    mxArray* y_re = mxCreateDoubleMatrix(1, static_cast<mwSize>(count), mxREAL);
    mxArray* y_im = mxCreateDoubleMatrix(1, r.cx ? static_cast<mwSize>(count) : 0, mxREAL);
    if (!(budget_set(out, "y_re", y_re) && budget_set(out, "y_im", y_im))) {
        refuse(call, "noMemory", "Out of memory for the outputs.");
    }
    // The state is read in place: prediction writes nothing.
    rls_state s{r.rows, const_cast<double*>(r.w_re), const_cast<double*>(r.w_im),
                const_cast<double*>(r.p_re), const_cast<double*>(r.p_im), nullptr};
    const std::int32_t m = r.rows;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(k) * m;
        double yr;
        double yi;
        rls_output(s, x_re + at, r.cx ? x_im + at : nullptr, &yr, &yi);
        mxGetPr(y_re)[k] = yr;
        if (r.cx) {
            mxGetPr(y_im)[k] = yi;
        }
    }
    plhs[0] = out;
}

#endif // KAFMEX_ENGINE_PREDICT_RLS_H
