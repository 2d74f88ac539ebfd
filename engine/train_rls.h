// The engine's call 'train_rls': linear RLS ('rls' real, 'crls' complex;
// filters/rls.h) trained on a block of samples, from the filter's state
// and back.
//
//   out = kafmex_engine('train_rls', f, X_re, X_im, d_re, d_im)
//
// f, the filter of kafmex_filter, by name: kind ('rls' or 'crls'),
// forgetting, and its state weights_re (M-by-1), p_re (M-by-M) and for
// 'crls' weights_im and p_im (M-by-1, M-by-M), M >= 1 (kafmex_train sets
// w = 0, P = I / c before the first sample). X_re (and X_im, 'crls') are
// M-by-count real, d_re (and d_im) the count targets' parts; 'rls' takes
// X_im and d_im empty. out, a 1-by-1 struct: y_re, y_im (1-by-count; y_im
// 1-by-0 for 'rls'), and weights_re, weights_im, p_re, p_im after the
// block (the imaginary parts empty for 'rls').

#ifndef KAFMEX_ENGINE_TRAIN_RLS_H
#define KAFMEX_ENGINE_TRAIN_RLS_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "filters/rls.h"
#include "engine/train_budget.h"

// The kind: false 'rls', true 'crls'; anything else refused.
inline bool engine_rls_complex(const gateway_call& call, int slot)
{
    const mxArray* v = engine_field(call, slot, "kind");
    char text[8];
    if (mxIsChar(v) && host_size(mxGetM(v)) == 1 && host_size(mxGetN(v)) < sizeof text &&
        mxGetString(v, text, sizeof text) == 0) {
        if (std::strcmp(text, "rls") == 0) {
            return false;
        }
        if (std::strcmp(text, "crls") == 0) {
            return true;
        }
    }
    refuse_arg(call, slot, "badFilter", "field 'kind' must be 'rls' or 'crls'.");
    return false;
}

// The filter's state, checked; its arrays copied into `block` (w_re,
// w_im, p_re, p_im, work), which the caller frees.
struct rls_read {
    bool cx;
    double lambda;
    std::int32_t rows;
    const double* w_re;
    const double* w_im;
    const double* p_re;
    const double* p_im;
};

inline rls_read read_rls_filter(const gateway_call& call, int slot)
{
    rls_read r{};
    r.cx = engine_rls_complex(call, slot);
    r.lambda = engine_number(call, slot, "forgetting", 0.0, true, 1.0, false);
    const mxArray* w = engine_field(call, slot, "weights_re");
    if (!mxIsDouble(w) || mxIsSparse(w) || mxIsComplex(w) || host_size(mxGetN(w)) != 1 ||
        host_size(mxGetM(w)) < 1 || host_size(mxGetM(w)) > 46340) {
        refuse_arg(call, slot, "badFilter", "field 'weights_re' must be a real column.");
    }
    r.rows = static_cast<std::int32_t>(host_size(mxGetM(w)));
    r.w_re = engine_matrix(call, slot, "weights_re", r.rows, 1);
    r.p_re = engine_matrix(call, slot, "p_re", r.rows, r.rows);
    if (r.cx) {
        r.w_im = engine_matrix(call, slot, "weights_im", r.rows, 1);
        r.p_im = engine_matrix(call, slot, "p_im", r.rows, r.rows);
    }
    return r;
}

// An M-by-count real part of the data (exactly that size), its data or
// null when empty.
inline const double* rls_data(const gateway_call& call, int slot, std::int32_t rows,
                              std::int32_t count)
{
    require_double_array(call, slot);
    const mxArray* a = call.prhs[slot];
    if (mxGetNumberOfDimensions(a) != 2 ||
        host_size(mxGetM(a)) != static_cast<unsigned long long>(rows) ||
        host_size(mxGetN(a)) != static_cast<unsigned long long>(count)) {
        refuse_arg(call, slot, "sizeMismatch", "must be %d-by-%d.", static_cast<int>(rows),
                   static_cast<int>(count));
    }
    return static_cast<long long>(rows) * count == 0 ? nullptr : mxGetPr(a);
}

// The memory of the state: w_re, w_im, p_re, p_im and the work, loaded;
// null when it cannot be had.
inline double* rls_load(const rls_read& r, rls_state* s)
{
    const double rows = r.rows;
    if (!((6.0 * rows + 2.0 * rows * rows) * sizeof(double) < static_cast<double>(SIZE_MAX))) {
        return nullptr;
    }
    const std::size_t m = static_cast<std::size_t>(r.rows);
    double* block = static_cast<double*>(std::calloc(2 * m + 2 * m * m + rls_work_doubles(r.rows),
                                                     sizeof(double)));
    if (block == nullptr) {
        return nullptr;
    }
    s->rows = r.rows;
    s->w_re = block;
    s->p_re = block + 2 * m;
    s->w_im = r.cx ? block + m : nullptr;
    s->p_im = r.cx ? block + 2 * m + m * m : nullptr;
    s->work = block + 2 * m + 2 * m * m;
    std::memcpy(s->w_re, r.w_re, m * sizeof(double));
    std::memcpy(s->p_re, r.p_re, m * m * sizeof(double));
    if (r.cx) {
        std::memcpy(s->w_im, r.w_im, m * sizeof(double));
        std::memcpy(s->p_im, r.p_im, m * m * sizeof(double));
    }
    return block;
}

inline void train_rls_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    enum { IN_FILTER = 0, IN_X, IN_X_IM, IN_D, IN_D_IM, IN_COUNT };
    static const char* const params[IN_COUNT] = {"f", "X_re", "X_im", "d_re", "d_im"};
    const gateway_call call{"kafmex_engine", prhs, params};
    check_arg_counts(call, nlhs, nrhs, IN_COUNT, 1);
    const rls_read r = read_rls_filter(call, IN_FILTER);
    require_double_array(call, IN_X);
    const std::int32_t count = array_cols(call, IN_X);
    const double* x_re = rls_data(call, IN_X, r.rows, count);
    const double* x_im = r.cx ? rls_data(call, IN_X_IM, r.rows, count) : nullptr;
    const double* d_re = rls_data(call, IN_D, 1, count);
    const double* d_im = r.cx ? rls_data(call, IN_D_IM, 1, count) : nullptr;

    static const char* names[] = {"y_re", "y_im", "weights_re", "weights_im", "p_re", "p_im"};
    mxArray* out = mxCreateStructMatrix(1, 1, 6, names);
    mxArray* y_re = mxCreateDoubleMatrix(1, static_cast<mwSize>(count), mxREAL);
    mxArray* y_im = mxCreateDoubleMatrix(1, r.cx ? static_cast<mwSize>(count) : 0, mxREAL);
    if (!(budget_set(out, "y_re", y_re) && budget_set(out, "y_im", y_im))) {
        refuse(call, "noMemory", "Out of memory for the outputs.");
    }
    rls_state s{};
    double* block = rls_load(r, &s);
    if (block == nullptr) {
        refuse(call, "noMemory", "Out of memory for the state.");
    }
    const std::int32_t m = r.rows;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(k) * m;
        if (r.cx) {
            rls_step_complex(&s, r.lambda, x_re + at, x_im + at, d_re[k], d_im[k],
                             mxGetPr(y_re) + k, mxGetPr(y_im) + k);
        } else {
            mxGetPr(y_re)[k] = rls_step_real(&s, r.lambda, x_re + at, d_re[k]);
        }
    }
    const bool ok = budget_set(out, "weights_re", budget_array(m, 1, s.w_re, m)) &&
                    budget_set(out, "p_re", budget_array(m, m, s.p_re, m)) &&
                    budget_set(out, "weights_im", budget_array(r.cx ? m : 0, 1, s.w_im, m)) &&
                    budget_set(out, "p_im", budget_array(r.cx ? m : 0, r.cx ? m : 0, s.p_im, m));
    std::free(block);
    if (!ok) {
        refuse(call, "noMemory", "Out of memory for the outputs.");
    }
    plhs[0] = out;
}

#endif // KAFMEX_ENGINE_TRAIN_RLS_H
