// The call train_klms: a whole training sequence of a kernel LMS filter
// (filters/klms/klms.h) or a quantized one (filters/klms/quantized.h)
// from its named settings and its arrays.
//
//   [y_re, y_im, coef_re, coef_im, keep, count, r] =
//       kafmex_engine('train_klms', settings, C, C_im, a, b, X, X_im, d, d_im)
//
// settings, a struct of named settings: kind ('klms', 'cxklms', 'cklms'
// or 'wlklms'), form (0; 1, 2 or 3 for wlklms), conj, normalize, track,
// limit and novelty (true or false), limit_re, limit_im, dist2, err_min,
// width, width_eval, width_sq, step, norm (the norm before the call),
// centres (m, the old centres: the first m columns of C and C_im with
// coefficients a + ib) and quantize ([] or q).
// X (and X_im) hold the n samples, one per column (cxklms: the real parts
// over the imaginary ones), d (and d_im) their targets. Outputs: the n
// outputs; the coefficients of the count new centres and the numbers of
// their samples in the first count elements of coef_re, coef_im, keep
// (each 1-by-n); r the norm after the last sample. The real kinds have no
// imaginary outputs (1-by-0).
//
// With quantize q > 0 (and no novelty test) the filter is quantized:
// coef_re and coef_im (1-by-(m + n)) then hold the coefficients of all
// m + count centres after the call, the old ones included, which merges
// change. Argument numbers in messages count from
// settings, the first argument after the call's name.
#ifndef KAFMEX_ENGINE_TRAIN_KLMS_H
#define KAFMEX_ENGINE_TRAIN_KLMS_H

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "mex/engine_arguments.h"
#include "filters/klms/klms.h"
#include "filters/klms/quantized.h"
#include "mex/gateway.h"

namespace {

enum {
    IN_SETTINGS = 0,
    IN_C,
    IN_C_IM,
    IN_A,
    IN_B,
    IN_X,
    IN_X_IM,
    IN_D,
    IN_D_IM,
    IN_COUNT
};

enum { OUT_Y_RE = 0, OUT_Y_IM, OUT_COEF_RE, OUT_COEF_IM, OUT_KEEP, OUT_N, OUT_NORM, OUT_COUNT };

const char* const param_names[IN_COUNT] = {"settings", "C", "C_im", "a", "b",
                                           "X", "X_im", "d", "d_im"};


// A dictionary part: rows of X and at least m columns when it holds
// centres, any real double array otherwise.
void require_dictionary(const gateway_call& call, int slot, std::int32_t rows, std::int32_t m)
{
    require_double_array(call, slot);
    if (m > 0) {
        require_matrix(call, slot, rows, {size_from::rows, IN_X}, m, {size_from::count, IN_SETTINGS});
    }
}

// A data part: exactly the rows and columns of X.
void require_like_x(const gateway_call& call, int slot, std::int32_t rows, std::int32_t n)
{
    require_matrix(call, slot, rows, {size_from::rows, IN_X}, 0, {size_from::columns, IN_X});
    if (array_cols(call, slot) != n) {
        refuse_arg(call, slot, "sizeMismatch", "must have the %d columns of argument %d (X).",
                   static_cast<int>(n), IN_X + 1);
    }
}

// ---------------------------------------------------------------------------
// The call in three steps: read (on the host's thread: every check, then
// the outputs), run (host-free: any thread, the recursion and its working
// memory) and finish (on the host's thread: the scalar outputs, or the
// refusal of a run that could not have its memory). One call takes the
// three in turn; a bank of filters reads every call, runs them all as
// tasks of the pool, then finishes them.
// ---------------------------------------------------------------------------

enum klms_failure { klms_ran = 0, klms_no_room, klms_no_work };

// A read call: what its run needs, and its outputs.
struct klms_job {
    train_settings set;
    bool quantized;
    double q;
    train_input in;
    train_output out;
    int failure;
    mxArray* outputs[OUT_COUNT];
};

// The estimated nanoseconds of one core for the job's run.
inline double klms_job_work(const klms_job& job)
{
    return train_work_estimate(job.set, job.in);
}

// The old coefficients as they are, for a call without samples.
void quantized_copy_old(const train_input& in, train_output& out)
{
    for (std::int32_t i = 0; i < in.m0; ++i) {
        out.coef_re[i] = in.a[i];
        if (out.coef_im != nullptr) {
            out.coef_im[i] = in.b[i];
        }
    }
}

// Quantized kernel LMS (the setting quantize): the recursion of
// filters/klms/quantized.h, serial, on memory for the new centres' copy.
void run_quantized(klms_job* job)
{
    const train_input& in = job->in;
    const std::int64_t cells = static_cast<std::int64_t>(in.rows) * in.n;
    quantized_room room{static_cast<double*>(train_malloc(cells, sizeof(double))), nullptr};
    if (room.new_re != nullptr && in.x_im != nullptr) {
        room.new_im = static_cast<double*>(train_malloc(cells, sizeof(double)));
    }
    if (room.new_re == nullptr || (in.x_im != nullptr && room.new_im == nullptr)) {
        std::free(room.new_re);
        job->failure = klms_no_room;
        return;
    }
    quantized_train(job->set, job->q, in, job->out, room);
    std::free(room.new_re);
    std::free(room.new_im);
}

// Host-free: the job's recursion, its results in its outputs.
void run_train_klms(klms_job* job)
{
    if (job->in.n == 0) {
        if (job->quantized) {
            quantized_copy_old(job->in, job->out);
        }
        return;
    }
    if (job->quantized) {
        run_quantized(job);
        return;
    }
    const train_plan plan = make_train_plan(job->in.m0, job->in.n);
    train_work work;
    if (!train_acquire(job->set, job->in, plan, &work)) {
        job->failure = klms_no_work;
        return;
    }
    train_job run;
    train_start(run, job->set, job->in, job->out, plan, work);
    train_run(run);
    train_finish(run, job->out);
    train_release(work);
}

// Reads and checks the call's arguments (call.prhs, IN_COUNT of them),
// taking nothing of the host.
void read_train_klms(const gateway_call& call, klms_job* job)
{
    const mxArray* const* prhs = call.prhs;
    // The settings: a struct of named settings, each read once and in
    // range; a quantize setting that is not empty makes the filter
    // quantized.
    require_settings(call, IN_SETTINGS);
    static const char* const kinds[4] = {"klms", "cxklms", "cklms", "wlklms"};
    train_settings set{};
    set.kind = train_klms + setting_choice(call, IN_SETTINGS, "kind", kinds, 4);
    if (set.kind == train_wlklms) {
        set.form = setting_whole(call, IN_SETTINGS, "form", 1, 3);
    } else {
        set.form = setting_whole(call, IN_SETTINGS, "form", 0, 0);
    }
    set.conj = setting_flag(call, IN_SETTINGS, "conj");
    set.normalize = setting_flag(call, IN_SETTINGS, "normalize");
    set.track = setting_flag(call, IN_SETTINGS, "track");
    set.has_limit = setting_flag(call, IN_SETTINGS, "limit");
    set.has_novelty = setting_flag(call, IN_SETTINGS, "novelty");
    const std::int32_t m0 = setting_whole(call, IN_SETTINGS, "centres", 0, INT32_MAX);
    set.lim_re = setting_value(call, IN_SETTINGS, "limit_re");
    set.lim_im = setting_value(call, IN_SETTINGS, "limit_im");
    set.dist2 = setting_value(call, IN_SETTINGS, "dist2");
    set.err_min = setting_value(call, IN_SETTINGS, "err_min");
    set.width = setting_value(call, IN_SETTINGS, "width");
    set.width_eval = setting_value(call, IN_SETTINGS, "width_eval");
    set.width_sq = setting_value(call, IN_SETTINGS, "width_sq");
    set.step = setting_value(call, IN_SETTINGS, "step");
    const double norm = setting_value(call, IN_SETTINGS, "norm");
    set.split = set.kind == train_wlklms ? 2.0 : 1.0;
    const mxArray* quantize = mxGetField(prhs[IN_SETTINGS], 0, "quantize");
    if (quantize == nullptr) {
        refuse_arg(call, IN_SETTINGS, "badSetting", "needs the field quantize ([] or q > 0).");
    }
    const bool quantized = !mxIsEmpty(quantize);
    const double q = quantized ? setting_value(call, IN_SETTINGS, "quantize") : 0.0;
    if (quantized && !(q > 0.0 && q < HUGE_VAL)) {
        refuse_arg(call, IN_SETTINGS, "badSetting",
                   "field quantize must be a positive, finite number.");
    }
    if (quantized && set.has_novelty) {
        refuse_arg(call, IN_SETTINGS, "badSetting",
                   "field novelty must be false for a quantized filter.");
    }
    const bool complex_kernel = set.kind == train_cklms || set.kind == train_wlklms;
    const bool has_im = set.kind != train_klms;

    // The data fix the rows and the sample count; every other array is
    // checked against them and against m.
    require_double_array(call, IN_X);
    const std::int32_t rows = array_rows(call, IN_X);
    const std::int32_t n = array_cols(call, IN_X);
    if (rows < 1) {
        refuse_arg(call, IN_X, "badData", "must have at least one row.");
    }
    require_dictionary(call, IN_C, rows, m0);
    require_double_array(call, IN_C_IM);
    if (complex_kernel) {
        require_dictionary(call, IN_C_IM, rows, m0);
    }
    require_elements(call, IN_A, m0, {size_from::count, IN_SETTINGS});
    require_double_array(call, IN_B);
    if (has_im) {
        require_elements(call, IN_B, m0, {size_from::count, IN_SETTINGS});
    }
    require_double_array(call, IN_X_IM);
    if (complex_kernel) {
        require_like_x(call, IN_X_IM, rows, n);
    }
    require_count(call, IN_D, n, "one per column of argument 6 (X)");
    require_double_array(call, IN_D_IM);
    if (has_im) {
        require_count(call, IN_D_IM, n, "one per column of argument 6 (X)");
    }
    if (quantized && static_cast<std::int64_t>(m0) + n > INT32_MAX) {
        refuse(call, "badData", "%d centres and %d samples are more than a dictionary can hold.",
               static_cast<int>(m0), static_cast<int>(n));
    }

    *job = klms_job{};
    job->set = set;
    job->quantized = quantized;
    job->q = q;
    train_input& in = job->in;
    in.rows = rows;
    in.m0 = m0;
    in.n = n;
    in.c_re = data_or_null(prhs[IN_C]);
    in.c_im = complex_kernel ? data_or_null(prhs[IN_C_IM]) : nullptr;
    in.a = data_or_null(prhs[IN_A]);
    in.b = has_im ? data_or_null(prhs[IN_B]) : nullptr;
    in.x_re = data_or_null(prhs[IN_X]);
    in.x_im = complex_kernel ? data_or_null(prhs[IN_X_IM]) : nullptr;
    in.d_re = data_or_null(prhs[IN_D]);
    in.d_im = has_im ? data_or_null(prhs[IN_D_IM]) : nullptr;
    job->out.norm = norm;
}

// Makes the read call's outputs, from the host: if it cannot give them it
// ends the call, and nothing of ours is held yet. A quantized filter
// returns every centre's coefficient.
void make_train_klms_outputs(klms_job* job)
{
    const std::int32_t n = job->in.n;
    const bool has_im = job->set.kind != train_klms;
    const double norm = job->out.norm;
    const std::int32_t coefs = job->quantized ? job->in.m0 + n : n;
    mxArray** outputs = job->outputs;
    outputs[OUT_Y_RE] = row_output(n);
    outputs[OUT_Y_IM] = row_output(has_im ? n : 0);
    outputs[OUT_COEF_RE] = row_output(coefs);
    outputs[OUT_COEF_IM] = row_output(has_im ? coefs : 0);
    outputs[OUT_KEEP] = row_output(n);
    set_output(outputs, OUT_N, 0.0);
    set_output(outputs, OUT_NORM, norm);
    train_output& out = job->out;
    out.y_re = data_or_null(outputs[OUT_Y_RE]);
    out.y_im = has_im ? data_or_null(outputs[OUT_Y_IM]) : nullptr;
    out.coef_re = data_or_null(outputs[OUT_COEF_RE]);
    out.coef_im = has_im ? data_or_null(outputs[OUT_COEF_IM]) : nullptr;
    out.keep = data_or_null(outputs[OUT_KEEP]);
    out.norm = norm;
}

// The count and the norm into their outputs, which go to plhs; a run that
// could not have its memory is refused.
void finish_train_klms(const gateway_call& call, klms_job* job, mxArray* plhs[])
{
    if (job->failure == klms_no_room) {
        refuse(call, "noMemory", "Out of memory for the new centres of %d samples.",
               static_cast<int>(job->in.n));
    }
    if (job->failure == klms_no_work) {
        refuse(call, "noMemory", "Out of memory for the working arrays of %d samples.",
               static_cast<int>(job->in.n));
    }
    *mxGetPr(job->outputs[OUT_N]) = static_cast<double>(job->out.count);
    *mxGetPr(job->outputs[OUT_NORM]) = job->out.norm;
    for (int k = 0; k < OUT_COUNT; ++k) {
        plhs[k] = job->outputs[k];
    }
}

void train_klms_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const gateway_call call{"kafmex_engine", prhs, param_names};
    check_arg_counts(call, nlhs, nrhs, IN_COUNT, OUT_COUNT);
    klms_job job;
    read_train_klms(call, &job);
    make_train_klms_outputs(&job);
    run_train_klms(&job);
    finish_train_klms(call, &job, plhs);
}

} // namespace

#endif // KAFMEX_ENGINE_TRAIN_KLMS_H
