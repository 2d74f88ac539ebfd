// The engine's call 'predict_budget': the outputs (and for KRLS-T the
// predictive variances) of one real filter of a budget kind at the columns
// of X, the filter unchanged.
//
//   out = kafmex_engine('predict_budget', f, part, X)
//
// f and part as for 'train_budget' (engine/train_budget.h), X M-by-count
// real. out, a 1-by-1 struct: y (1-by-count) and v (1-by-count for KRLS-T,
// NaN while the part has no centre; 1-by-0 for FB-KRLS), each what
// 'train_budget' would give as the a priori output and variance of that
// input next, bit for bit.

#ifndef KAFMEX_ENGINE_PREDICT_BUDGET_H
#define KAFMEX_ENGINE_PREDICT_BUDGET_H

#include <cstdint>
#include <cstdlib>

#include "engine/train_budget.h"

inline void predict_budget_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    enum { IN_FILTER = 0, IN_PART, IN_X, IN_COUNT };
    static const char* const params[IN_COUNT] = {"f", "part", "X"};
    const gateway_call call{"kafmex_engine", prhs, params};
    check_arg_counts(call, nlhs, nrhs, IN_COUNT, 1);
    const budget_settings set = read_budget_settings(call, IN_FILTER);
    std::int32_t rows = 0;
    std::int32_t count = 0;
    read_budget_data(call, IN_X, &rows, &count);
    const budget_part_in part = read_budget_part(call, IN_PART, set, rows);
    const bool krlst = set.kind == budget_krlst;

    static const char* names[] = {"y", "v"};
    mxArray* out = mxCreateStructMatrix(1, 1, 2, names);
    mxArray* y = mxCreateDoubleMatrix(1, static_cast<mwSize>(count), mxREAL);
    mxArray* v = mxCreateDoubleMatrix(1, krlst ? static_cast<mwSize>(count) : 0, mxREAL);
    if (!(budget_set(out, "y", y) && budget_set(out, "v", v))) {
        refuse(call, "noMemory", "Out of memory for the outputs.");
    }
    budget_memory mem;
    if (!budget_load(set, part, rows, part.n + 1, &mem)) {
        refuse(call, "noMemory", "Out of memory for the state of %d centres.",
               static_cast<int>(part.n));
    }
    const double* x = count > 0 ? mxGetPr(prhs[IN_X]) : nullptr;
    double* yp = count > 0 ? mxGetPr(y) : nullptr;
    double* vp = count > 0 && krlst ? mxGetPr(v) : nullptr;
    for (std::int32_t k = 0; k < count; ++k) {
        const double* xk = x + static_cast<std::ptrdiff_t>(k) * rows;
        if (krlst) {
            const krlst_state& s = mem.krlst;
            double* kt = s.work;
            krlst_predict(s, set.krlst, xk, kt, kt + s.room, kt + 2 * s.room, yp + k, vp + k);
        } else {
            yp[k] = fbkrls_predict(mem.fbkrls, set.fbkrls, xk, mem.fbkrls.work);
        }
    }
    std::free(mem.block);
    plhs[0] = out;
}

#endif // KAFMEX_ENGINE_PREDICT_BUDGET_H
