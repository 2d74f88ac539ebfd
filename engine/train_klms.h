// The call train_klms: a whole training sequence of a kernel LMS filter
// (filters/klms/klms.h) or a quantized one (filters/klms/quantized.h) from its
// settings vector and arrays.
//
//   [y_re, y_im, coef_re, coef_im, keep, count, r] =
//       kafmex_engine('train_klms', settings, C, C_im, a, b, X, X_im, d, d_im)
//
// settings, 17 values: kind (1 klms, 2 cxklms, 3 cklms, 4 wlklms), form
// (0; 1, 2 or 3 for wlklms), conj, normalize, track, has_limit, lim_re,
// lim_im, has_novelty, dist2, err_min, w, w_eval, w_sq, step, r, m (the
// old centres, the first m columns of C and C_im with coefficients a + ib).
// X (and X_im) hold the n samples, one per column (cxklms: the real parts
// over the imaginary ones), d (and d_im) their targets. Outputs: the n
// outputs; the coefficients of the count new centres and the numbers of
// their samples in the first count elements of coef_re, coef_im, keep
// (each 1-by-n); r the norm after the last sample. The real kinds have no
// imaginary outputs (1-by-0).
//
// With an 18th setting q > 0 (and no novelty test) the filter is
// quantized: coef_re and coef_im (1-by-(m + n)) then hold the
// coefficients of all m + count centres after the call, the old ones
// included, which merges change. Argument numbers in messages count from
// settings, the first argument after the call's name.
#ifndef KAFMEX_ENGINE_TRAIN_KLMS_H
#define KAFMEX_ENGINE_TRAIN_KLMS_H

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/arguments.h"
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

enum {
    S_KIND = 0,
    S_FORM,
    S_CONJ,
    S_NORMALIZE,
    S_TRACK,
    S_HAS_LIMIT,
    S_LIM_RE,
    S_LIM_IM,
    S_HAS_NOVELTY,
    S_DIST2,
    S_ERR_MIN,
    S_WIDTH,
    S_WIDTH_EVAL,
    S_WIDTH_SQ,
    S_STEP,
    S_NORM,
    S_CENTRES,
    S_COUNT
};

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
// Quantized kernel LMS (an 18th setting): the recursion of
// filters/klms/quantized.h, serial, on memory for the new centres' copy.
// ---------------------------------------------------------------------------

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

void train_quantized_call(const gateway_call& call, const train_settings& set, double q,
                          const train_input& in, train_output& out, mxArray* plhs[])
{
    const std::int64_t cells = static_cast<std::int64_t>(in.rows) * in.n;
    quantized_room room{static_cast<double*>(train_malloc(cells, sizeof(double))), nullptr};
    if (room.new_re != nullptr && in.x_im != nullptr) {
        room.new_im = static_cast<double*>(train_malloc(cells, sizeof(double)));
    }
    if (room.new_re == nullptr || (in.x_im != nullptr && room.new_im == nullptr)) {
        std::free(room.new_re);
        refuse(call, "noMemory", "Out of memory for the new centres of %d samples.",
               static_cast<int>(in.n));
    }
    quantized_train(set, q, in, out, room);
    std::free(room.new_re);
    std::free(room.new_im);
    *mxGetPr(plhs[OUT_N]) = static_cast<double>(out.count);
    *mxGetPr(plhs[OUT_NORM]) = out.norm;
}

void train_klms_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const gateway_call call{"kafmex_engine", prhs, param_names};
    check_arg_counts(call, nlhs, nrhs, IN_COUNT, OUT_COUNT);

    // The settings: a real double vector of S_COUNT values (one more for a
    // quantized filter), each in range.
    require_double_array(call, IN_SETTINGS);
    const unsigned long long n_settings = host_size(mxGetNumberOfElements(prhs[IN_SETTINGS]));
    if (n_settings != S_COUNT && n_settings != S_COUNT + 1) {
        refuse_arg(call, IN_SETTINGS, "badSetting",
                   "must have %d elements (%d for a quantized filter).",
                   static_cast<int>(S_COUNT), static_cast<int>(S_COUNT + 1));
    }
    const double* settings = mxGetPr(prhs[IN_SETTINGS]);
    train_settings set{};
    set.kind = whole_setting(call, IN_SETTINGS, settings, S_KIND, train_klms, train_wlklms, "kind");
    if (set.kind == train_wlklms) {
        set.form = whole_setting(call, IN_SETTINGS, settings, S_FORM, 1, 3, "form");
    } else {
        set.form = whole_setting(call, IN_SETTINGS, settings, S_FORM, 0, 0, "form");
    }
    set.conj = flag_setting(call, IN_SETTINGS, settings, S_CONJ, "conj");
    set.normalize = flag_setting(call, IN_SETTINGS, settings, S_NORMALIZE, "normalize");
    set.track = flag_setting(call, IN_SETTINGS, settings, S_TRACK, "track");
    set.has_limit = flag_setting(call, IN_SETTINGS, settings, S_HAS_LIMIT, "has_limit");
    set.has_novelty = flag_setting(call, IN_SETTINGS, settings, S_HAS_NOVELTY, "has_novelty");
    const std::int32_t m0 = whole_setting(call, IN_SETTINGS, settings, S_CENTRES, 0, INT32_MAX, "m");
    set.lim_re = settings[S_LIM_RE];
    set.lim_im = settings[S_LIM_IM];
    set.dist2 = settings[S_DIST2];
    set.err_min = settings[S_ERR_MIN];
    set.width = settings[S_WIDTH];
    set.width_eval = settings[S_WIDTH_EVAL];
    set.width_sq = settings[S_WIDTH_SQ];
    set.step = settings[S_STEP];
    set.split = set.kind == train_wlklms ? 2.0 : 1.0;
    const bool quantized = n_settings == S_COUNT + 1;
    const double q = quantized ? settings[S_COUNT] : 0.0;
    if (quantized && !(q > 0.0 && q < HUGE_VAL)) {
        refuse_arg(call, IN_SETTINGS, "badSetting",
                   "element %d (q) must be a positive, finite number.", S_COUNT + 1);
    }
    if (quantized && set.has_novelty) {
        refuse_arg(call, IN_SETTINGS, "badSetting",
                   "element %d (has_novelty) must be 0 for a quantized filter.",
                   S_HAS_NOVELTY + 1);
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

    train_input in{};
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

    // The outputs first, from the host: if it cannot give them it ends the
    // call, and nothing of ours is held yet.
    // A quantized filter returns every centre's coefficient.
    if (quantized && static_cast<std::int64_t>(m0) + n > INT32_MAX) {
        refuse(call, "badData", "%d centres and %d samples are more than a dictionary can hold.",
               static_cast<int>(m0), static_cast<int>(n));
    }
    const std::int32_t coefs = quantized ? m0 + n : n;
    plhs[OUT_Y_RE] = row_output(n);
    plhs[OUT_Y_IM] = row_output(has_im ? n : 0);
    plhs[OUT_COEF_RE] = row_output(coefs);
    plhs[OUT_COEF_IM] = row_output(has_im ? coefs : 0);
    plhs[OUT_KEEP] = row_output(n);
    set_output(plhs, OUT_N, 0.0);
    set_output(plhs, OUT_NORM, settings[S_NORM]);
    train_output out{};
    out.y_re = data_or_null(plhs[OUT_Y_RE]);
    out.y_im = has_im ? data_or_null(plhs[OUT_Y_IM]) : nullptr;
    out.coef_re = data_or_null(plhs[OUT_COEF_RE]);
    out.coef_im = has_im ? data_or_null(plhs[OUT_COEF_IM]) : nullptr;
    out.keep = data_or_null(plhs[OUT_KEEP]);
    out.norm = settings[S_NORM];
    if (n == 0) {
        if (quantized) {
            quantized_copy_old(in, out);
        }
        return;
    }
    if (quantized) {
        train_quantized_call(call, set, q, in, out, plhs);
        return;
    }

    const train_plan plan = make_train_plan(m0, n);
    train_work work;
    if (!train_acquire(set, in, plan, &work)) {
        refuse(call, "noMemory", "Out of memory for the working arrays of %d samples.",
               static_cast<int>(n));
    }
    train_job job;
    train_start(job, set, in, out, plan, work);
    train_run(job);
    train_finish(job, out);
    train_release(work);

    *mxGetPr(plhs[OUT_N]) = static_cast<double>(out.count);
    *mxGetPr(plhs[OUT_NORM]) = out.norm;
}

} // namespace

#endif // KAFMEX_ENGINE_TRAIN_KLMS_H
