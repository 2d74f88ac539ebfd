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

// The call in steps, as train_budget's: read (host, every check), outputs
// (host), run (host-free), finish (host).
struct rls_job {
    rls_read filter;
    std::int32_t count;
    const double* x_re;
    const double* x_im;
    const double* d_re;
    const double* d_im;
    double* y_re;
    double* y_im;
    rls_state state;
    double* block;
    bool no_memory;
    mxArray* out;
};

enum { RLS_FILTER = 0, RLS_X, RLS_X_IM, RLS_D, RLS_D_IM, RLS_COUNT };

// The estimated nanoseconds of one core for the job's run, as kafmex_train
// sizes its blocks.
inline double rls_job_work(const rls_job& job)
{
    const double m = job.filter.rows;
    return job.count * (rls_ns_per_element * m * m * (job.filter.cx ? 4.0 : 1.0) + rls_ns_per_sample);
}

inline void read_train_rls(const gateway_call& call, rls_job* job)
{
    const rls_read r = read_rls_filter(call, RLS_FILTER);
    require_double_array(call, RLS_X);
    const std::int32_t count = array_cols(call, RLS_X);
    const double* x_re = rls_data(call, RLS_X, r.rows, count);
    const double* x_im = r.cx ? rls_data(call, RLS_X_IM, r.rows, count) : nullptr;
    const double* d_re = rls_data(call, RLS_D, 1, count);
    const double* d_im = r.cx ? rls_data(call, RLS_D_IM, 1, count) : nullptr;

    *job = rls_job{};
    job->filter = r;
    job->count = count;
    job->x_re = x_re;
    job->x_im = x_im;
    job->d_re = d_re;
    job->d_im = d_im;
}

// Host: the out struct and the outputs of every sample.
inline void make_train_rls_outputs(const gateway_call& call, rls_job* job)
{
    const rls_read& r = job->filter;
    const std::int32_t count = job->count;
    static const char* names[] = {"y_re", "y_im", "weights_re", "weights_im", "p_re", "p_im"};
    job->out = mxCreateStructMatrix(1, 1, 6, names);
    mxArray* y_re = mxCreateDoubleMatrix(1, static_cast<mwSize>(count), mxREAL);
    mxArray* y_im = mxCreateDoubleMatrix(1, r.cx ? static_cast<mwSize>(count) : 0, mxREAL);
    if (!(budget_set(job->out, "y_re", y_re) && budget_set(job->out, "y_im", y_im))) {
        refuse(call, "noMemory", "Out of memory for the outputs.");
    }
    job->y_re = mxGetPr(y_re);
    job->y_im = mxGetPr(y_im);
}

// Host-free: the samples on the state, which the job then holds.
inline void run_train_rls(rls_job* job)
{
    const rls_read& r = job->filter;
    job->block = rls_load(r, &job->state);
    if (job->block == nullptr) {
        job->no_memory = true;
        return;
    }
    const std::int32_t m = r.rows;
    for (std::int32_t k = 0; k < job->count; ++k) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(k) * m;
        if (r.cx) {
            rls_step_complex(&job->state, r.lambda, job->x_re + at, job->x_im + at, job->d_re[k],
                             job->d_im[k], job->y_re + k, job->y_im + k);
        } else {
            job->y_re[k] = rls_step_real(&job->state, r.lambda, job->x_re + at, job->d_re[k]);
        }
    }
}

// Host: the state after the block into the out struct, which goes to
// plhs[0]; the state's memory freed.
inline void finish_train_rls(const gateway_call& call, rls_job* job, mxArray* plhs[])
{
    if (job->no_memory) {
        refuse(call, "noMemory", "Out of memory for the state.");
    }
    const rls_read& r = job->filter;
    const rls_state& s = job->state;
    const std::int32_t m = r.rows;
    mxArray* out = job->out;
    const bool ok = budget_set(out, "weights_re", budget_array(m, 1, s.w_re, m)) &&
                    budget_set(out, "p_re", budget_array(m, m, s.p_re, m)) &&
                    budget_set(out, "weights_im", budget_array(r.cx ? m : 0, 1, s.w_im, m)) &&
                    budget_set(out, "p_im", budget_array(r.cx ? m : 0, r.cx ? m : 0, s.p_im, m));
    std::free(job->block);
    job->block = nullptr;
    if (!ok) {
        refuse(call, "noMemory", "Out of memory for the outputs.");
    }
    plhs[0] = out;
}

inline void train_rls_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    static const char* const params[RLS_COUNT] = {"f", "X_re", "X_im", "d_re", "d_im"};
    const gateway_call call{"kafmex_engine", prhs, params};
    check_arg_counts(call, nlhs, nrhs, RLS_COUNT, 1);
    rls_job job;
    read_train_rls(call, &job);
    make_train_rls_outputs(call, &job);
    run_train_rls(&job);
    finish_train_rls(call, &job, plhs);
}

#endif // KAFMEX_ENGINE_TRAIN_RLS_H
