// The call train_state: kernel NLMS, kernel RLS or sliding-window kernel
// RLS (filters/state.h) from the filter's state, returning the state
// after the call.
//
//   [y_re, y_im, centres, coef_re, coef_im, kinv, p, targets_re,
//    targets_im, r] = kafmex_engine('train_state', settings, centres,
//        coef_re, coef_im, kinv, p, targets_re, targets_im, X, d, d_im)
//
// settings, a struct of named settings: kind ('knlms', 'krls' or
// 'swkrls'), cx and track (true or false), width, and as the kind has
// them step and coherence (knlms), regularization (knlms, swkrls), ald
// (the threshold nu of krls) and window (swkrls); fields a kind has not
// are not read. The state's n centres are
// the columns of `centres` (the window's inputs, oldest first), their
// coefficients coef_re (+ i coef_im with cx), Kinv and P n-by-n (krls;
// Kinv alone for swkrls), the window's targets (swkrls). X holds the
// samples (cx: the real parts over the imaginary ones), d and d_im their
// targets. r is the norm from scratch after the call (NaN without track).
// Arrays a kind has not are 0-by-0 in and out.
//
// The working state lives in memory of its own (std::calloc), taken and
// grown by the run on whatever thread runs it, and freed once it is in the
// outputs; no worker runs while the host is called.
#ifndef KAFMEX_ENGINE_TRAIN_STATE_H
#define KAFMEX_ENGINE_TRAIN_STATE_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "mex/engine_arguments.h"
#include "filters/team/krls_team.h"
#include "filters/rows/pool_rows.h"
#include "filters/state.h"
#include "mex/gateway.h"

namespace {


enum {
    R_SETTINGS = 0,
    R_CENTRES,
    R_COEF_RE,
    R_COEF_IM,
    R_KINV,
    R_P,
    R_TARGETS_RE,
    R_TARGETS_IM,
    R_X,
    R_D,
    R_D_IM,
    R_COUNT
};

enum {
    RO_Y_RE = 0,
    RO_Y_IM,
    RO_CENTRES,
    RO_COEF_RE,
    RO_COEF_IM,
    RO_KINV,
    RO_P,
    RO_TARGETS_RE,
    RO_TARGETS_IM,
    RO_NORM,
    RO_COUNT
};

const char* const recursion_names[R_COUNT] = {
    "settings", "centres", "coef_re", "coef_im", "kinv",
    "p",        "targets_re", "targets_im", "X", "d", "d_im"};


// An n-by-n matrix.
void require_square(const gateway_call& call, int slot, std::int32_t n)
{
    require_double_array(call, slot);
    if (host_size(mxGetM(call.prhs[slot])) != static_cast<unsigned long long>(n) ||
        host_size(mxGetN(call.prhs[slot])) != static_cast<unsigned long long>(n)) {
        refuse_arg(call, slot, "sizeMismatch",
                   "must be %d-by-%d, one row and column per column of argument %d (centres).",
                   static_cast<int>(n), static_cast<int>(n), R_CENTRES + 1);
    }
}

// The memory of a bound state of `room` (zeroed, from std::calloc: the
// run may be on any thread), or null.
double* state_block(const state_settings& set, std::int32_t rows, std::int32_t room,
                    state_arrays* bound)
{
    const std::size_t doubles = room > 0 ? state_block_doubles(set, rows, room) : 0;
    if (doubles == 0) {
        return nullptr;
    }
    double* block = static_cast<double*>(std::calloc(doubles, sizeof(double)));
    if (block != nullptr) {
        *bound = state_bind(set, rows, room, block);
    }
    return block;
}

// The norm from scratch of n centres (column-major, `rows` rows) with
// coefficients a (+ i b when b is not null): realk_norm's and pairk_norm's
// sums, in their order.
double state_norm(const double* centres, const double* a, const double* b, std::int32_t rows,
                  std::int32_t n, double width)
{
    if (n <= 0) {
        return 0.0;
    }
    window_tiles tiles = make_tiles(centres, rows, n);
    double sum = 0.0;
    if (b == nullptr) {
        gauss_window_walk(centres, tiles.tiles, rows, n, width,
                          [&](double k, std::int32_t p, std::int32_t q) {
                              sum = sum + (a[p] * a[q]) * k;
                          });
    } else {
        gauss_window_walk(centres, tiles.tiles, rows, n, width,
                          [&](double k, std::int32_t i, std::int32_t j) {
                              sum = sum + k * (b[i] * b[j] + a[i] * a[j]);
                          });
        sum = sum * 2.0;
    }
    release_tiles(tiles);
    return std::sqrt(sum);
}

// ---------------------------------------------------------------------------
// The call in steps: read (host: every check), outputs (host: those of
// every sample),
// run (host-free: the state in memory of its own, trained, grown as it
// needs), shape (host: the state's outputs, of the size the run ended
// with), unload (host-free: the state into them, its memory freed, the
// norm). One call takes them in turn; a bank of filters takes each step of
// every call before the next, the host-free ones as tasks of the pool.
// ---------------------------------------------------------------------------

// A read call: what its steps need, and its outputs.
struct state_job {
    state_settings set;
    state_plain plain;
    std::int32_t rows;
    std::int32_t count;
    const double* x;
    const double* d_re;
    const double* d_im;
    double* y_re;
    double* y_im;
    double* block;        // the state's memory, from the run to the unload
    state_arrays state;
    std::int32_t no_room; // a room the run could not have, or 0
    double norm;
    mxArray* outputs[RO_COUNT];
};

// The estimated nanoseconds of one core for the job's run: its samples at
// the dictionary's size before them.
inline double state_job_work(const state_job& job)
{
    const std::int32_t n = job.plain.n > 0 ? job.plain.n : 1;
    return static_cast<double>(job.count) * state_sample_ns(job.set, job.rows, n);
}

void read_train_state(const gateway_call& call, state_job* job)
{
    const mxArray* const* prhs = call.prhs;
    // The settings: a struct of named settings, each read once and in
    // range for the kind.
    require_settings(call, R_SETTINGS);
    static const char* const kinds[3] = {"knlms", "krls", "swkrls"};
    state_settings set{};
    set.kind = state_knlms + setting_choice(call, R_SETTINGS, "kind", kinds, 3);
    set.cx = setting_flag(call, R_SETTINGS, "cx");
    set.track = setting_flag(call, R_SETTINGS, "track");
    set.width = setting_number(call, R_SETTINGS, "width", 0.0, false, HUGE_VAL, false);
    if (set.kind == state_knlms) {
        set.step = setting_number(call, R_SETTINGS, "step", 0.0, false, HUGE_VAL, false);
        set.coherence = setting_number(call, R_SETTINGS, "coherence", 0.0, false, 1.0, true);
    }
    if (set.kind != state_krls) {
        set.regularization =
            setting_number(call, R_SETTINGS, "regularization", 0.0, true, HUGE_VAL, false);
    }
    if (set.kind == state_krls) {
        set.nu = setting_number(call, R_SETTINGS, "ald", 0.0, false, HUGE_VAL, false);
    }
    if (set.kind == state_swkrls) {
        set.window = setting_whole(call, R_SETTINGS, "window", 1, INT32_MAX - 2 * panel_rows);
    }

    // The data fix the rows and the sample count, the centres the size of
    // the state; every other array is checked against them.
    require_double_array(call, R_X);
    const std::int32_t rows = array_rows(call, R_X);
    const std::int32_t count = array_cols(call, R_X);
    if (rows < 1) {
        refuse_arg(call, R_X, "badData", "must have at least one row.");
    }
    require_double_array(call, R_CENTRES);
    const std::int32_t n = array_cols(call, R_CENTRES);
    if (n > 0) {
        require_matrix(call, R_CENTRES, rows, {size_from::rows, R_X}, 0, {size_from::columns, R_X});
    }
    if (set.kind == state_swkrls && n > set.window) {
        refuse_arg(call, R_CENTRES, "sizeMismatch",
                   "holds %d inputs, more than the window of %d.", static_cast<int>(n),
                   static_cast<int>(set.window));
    }
    require_count(call, R_COEF_RE, n, "one per centre");
    require_double_array(call, R_COEF_IM);
    if (set.cx) {
        require_count(call, R_COEF_IM, n, "one per centre");
    }
    require_double_array(call, R_KINV);
    if (set.kind != state_knlms) {
        require_square(call, R_KINV, n);
    }
    require_double_array(call, R_P);
    if (set.kind == state_krls) {
        require_square(call, R_P, n);
    }
    require_double_array(call, R_TARGETS_RE);
    require_double_array(call, R_TARGETS_IM);
    if (set.kind == state_swkrls) {
        require_count(call, R_TARGETS_RE, n, "one per centre");
        if (set.cx) {
            require_count(call, R_TARGETS_IM, n, "one per centre");
        }
    }
    require_count(call, R_D, count, "one per column of argument 9 (X)");
    require_double_array(call, R_D_IM);
    if (set.cx) {
        require_count(call, R_D_IM, count, "one per column of argument 9 (X)");
    }

    *job = state_job{};
    job->set = set;
    job->plain = state_plain{n,
                             data_or_null(prhs[R_CENTRES]),
                             data_or_null(prhs[R_COEF_RE]),
                             set.cx ? data_or_null(prhs[R_COEF_IM]) : nullptr,
                             set.kind != state_knlms ? data_or_null(prhs[R_KINV]) : nullptr,
                             set.kind == state_krls ? data_or_null(prhs[R_P]) : nullptr,
                             set.kind == state_swkrls ? data_or_null(prhs[R_TARGETS_RE]) : nullptr,
                             set.kind == state_swkrls && set.cx ? data_or_null(prhs[R_TARGETS_IM])
                                                                : nullptr};
    job->rows = rows;
    job->count = count;
    job->x = data_or_null(prhs[R_X]);
    job->d_re = data_or_null(prhs[R_D]);
    job->d_im = set.cx ? data_or_null(prhs[R_D_IM]) : nullptr;
}

// Host: the outputs of every sample.
void make_train_state_outputs(state_job* job)
{
    const std::int32_t count = job->count;
    const state_settings& set = job->set;
    job->outputs[RO_Y_RE] = row_output(count);
    job->outputs[RO_Y_IM] = row_output(set.cx ? count : 0);
    job->y_re = data_or_null(job->outputs[RO_Y_RE]);
    job->y_im = set.cx ? data_or_null(job->outputs[RO_Y_IM]) : nullptr;
}

// Host-free: the samples trained on the state, which the job then holds
// (job->block), or job->no_room set and nothing held.
void run_train_state(state_job* job)
{
    const state_settings& set = job->set;
    const std::int32_t rows = job->rows;
    const std::int32_t count = job->count;
    std::int32_t room = state_first_room(set, job->plain.n, count);
    state_arrays state{};
    double* block = state_block(set, rows, room, &state);
    if (block == nullptr) {
        job->no_room = room;
        return;
    }
    state_load(set, job->plain, &state);

    std::int32_t taken = 0;
    while (taken < count) {
        const std::ptrdiff_t at = column_offset(taken, rows);
        const double* d_im_at = job->d_im == nullptr ? nullptr : job->d_im + taken;
        double* y_im_at = job->y_im == nullptr ? nullptr : job->y_im + taken;
        const std::int32_t got =
            set.kind == state_krls
                ? krls_train_block(set, &state, job->x + at, job->d_re + taken, d_im_at,
                                   count - taken, job->y_re + taken, y_im_at)
                : state_train_block(set, &state, job->x + at, job->d_re + taken, d_im_at,
                                    count - taken, job->y_re + taken, y_im_at, pool_rows());
        taken += got;
        if (taken == count) {
            break;
        }
        // The dictionary needs more room: a state of twice the room, or of
        // what the rest of the call can use.
        const std::int32_t grown =
            set.kind == state_swkrls ? 0 : state_grown(room, state.n, count - taken);
        state_arrays bigger{};
        double* more = grown > 0 ? state_block(set, rows, grown, &bigger) : nullptr;
        if (more == nullptr) {
            std::free(block);
            job->no_room = grown > 0 ? grown : room;
            return;
        }
        state_copy(set, state, &bigger);
        std::free(block);
        block = more;
        state = bigger;
        room = grown;
    }
    job->block = block;
    job->state = state;
}

// Host: the state's outputs, of its size after the run; a run that could
// not have its memory is refused.
void shape_train_state(const gateway_call& call, state_job* job)
{
    if (job->no_room > 0) {
        refuse(call, "noMemory", "Out of memory for the state of %d centres.",
               static_cast<int>(job->no_room));
    }
    const state_settings& set = job->set;
    const std::int32_t m = job->state.n;
    const bool has_kinv = set.kind != state_knlms;
    const bool has_p = set.kind == state_krls;
    const bool has_targets = set.kind == state_swkrls;
    mxArray** outputs = job->outputs;
    outputs[RO_CENTRES] = matrix_output(job->rows, m);
    outputs[RO_COEF_RE] = row_output(m);
    outputs[RO_COEF_IM] = row_output(set.cx ? m : 0);
    outputs[RO_KINV] = matrix_output(has_kinv ? m : 0, has_kinv ? m : 0);
    outputs[RO_P] = matrix_output(has_p ? m : 0, has_p ? m : 0);
    outputs[RO_TARGETS_RE] = row_output(has_targets ? m : 0);
    outputs[RO_TARGETS_IM] = row_output(has_targets && set.cx ? m : 0);
    set_output(outputs, RO_NORM, 0.0);
}

// Host-free: the state into its outputs, in dictionary order, its memory
// freed, and its norm (NaN without track).
void unload_train_state(state_job* job)
{
    const state_settings& set = job->set;
    mxArray** outputs = job->outputs;
    const state_out out{data_or_null(outputs[RO_CENTRES]),   data_or_null(outputs[RO_COEF_RE]),
                        data_or_null(outputs[RO_COEF_IM]),   data_or_null(outputs[RO_KINV]),
                        data_or_null(outputs[RO_P]),         data_or_null(outputs[RO_TARGETS_RE]),
                        data_or_null(outputs[RO_TARGETS_IM])};
    state_unload(set, job->state, out);
    std::free(job->block);
    job->block = nullptr;
    job->norm = std::numeric_limits<double>::quiet_NaN();
    if (set.track) {
        job->norm = state_norm(out.centres, out.coef_re, set.cx ? out.coef_im : nullptr,
                               job->rows, job->state.n, set.width);
    }
}

// Host: the norm into its output, and the outputs to plhs.
void finish_train_state(state_job* job, mxArray* plhs[])
{
    *mxGetPr(job->outputs[RO_NORM]) = job->norm;
    for (int k = 0; k < RO_COUNT; ++k) {
        plhs[k] = job->outputs[k];
    }
}

void train_state_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const gateway_call call{"kafmex_engine", prhs, recursion_names};
    check_arg_counts(call, nlhs, nrhs, R_COUNT, RO_COUNT);
    state_job job;
    read_train_state(call, &job);
    make_train_state_outputs(&job);
    run_train_state(&job);
    shape_train_state(call, &job);
    unload_train_state(&job);
    finish_train_state(&job, plhs);
}

} // namespace

#endif // KAFMEX_ENGINE_TRAIN_STATE_H
