// kafmex_engine: the training engine of kafmex_train, a whole training
// sequence of a kernel LMS filter in one call (core/train.h): every
// sample's output, error, admission and coefficient, and the norm, with the
// bits of the sample-by-sample loop over the plug-ins.
//
//   [y_re, y_im, coef_re, coef_im, keep, count, r] =
//       kafmex_engine(settings, C, C_im, a, b, X, X_im, d, d_im)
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
// quantized (core/train_quantized.h): coef_re and coef_im (1-by-(m + n))
// then hold the coefficients of all m + count centres after the call, the
// old ones included, which merges change.
//
//   [y_re, y_im, centres, coef_re, coef_im, kinv, p, targets_re,
//    targets_im, r] = kafmex_engine(settings, centres, coef_re, coef_im,
//        kinv, p, targets_re, targets_im, X, d, d_im)
//
// (11 inputs: the call is told apart by its count) trains kernel NLMS,
// kernel RLS or sliding-window kernel RLS
// (core/train_state.h) from the filter's state and returns the state
// after the call: settings, 9 values: kind (1 knlms, 2 krls, 3 swkrls),
// cx, track, w, step, coherence, regularization, nu, window. The state's
// n centres are the columns of `centres` (the window's inputs, oldest
// first), their coefficients coef_re (+ i coef_im with cx), Kinv and P
// n-by-n (krls; Kinv alone for swkrls), the window's targets (swkrls).
// X holds the samples (cx: the real parts over the imaginary ones), d and
// d_im their targets. r is the norm from scratch after the call (NaN
// without track). Arrays a kind has not are 0-by-0 in and out.
//
// A private function of kafmex_train, which forms these arguments; every
// input is checked all the same, so no call reads or writes outside its
// arrays.
//
// The filter's own call, for kafmex_train's plain calls:
//
//   [y, y_im, s, C, a, b, C_im] = kafmex_engine(f, X, d)
//   [y, y_im, s, C, a, b, C_im] = kafmex_engine(f, X, X_im, d, d_im)
//
// f a filter struct of kafmex_filter of a kernel LMS kind ('klms',
// 'cxklms', 'cklms', 'wlklms'; not quantized), X (and X_im) the samples, d (and
// d_im) the targets (the real and imaginary parts as separate real
// arrays; the first form for real data). It trains only a call that
// kafmex_train's checks would pass leaving the filter as it is, and whose
// run fits in one piece of kafmex_train's budget: then s(1) > 0, and the
// other outputs are what kafmex_train makes the new filter of (see
// plain_call and its help there). Any other call (any other input, any
// value out of the ordinary) trains nothing and gives s = 0 and empty
// outputs: kafmex_train then takes its own checks and path, which raise
// its errors or put the values into their usual form. Every input is read
// only within its own data, whatever it holds.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kafmex.h"
#include "train.h"
#include "train_quantized.h"
#include "train_state.h"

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

// A setting that is a whole number in [lo, hi], or refused.
std::int32_t whole_setting(const gateway_call& call, const double* s, int k, std::int32_t lo,
                           std::int32_t hi, const char* what)
{
    const double v = s[k];
    if (!(v >= lo && v <= hi && v == static_cast<double>(static_cast<std::int32_t>(v)))) {
        refuse_arg(call, IN_SETTINGS, "badSetting",
                   "element %d (%s) must be a whole number from %d to %d.", k + 1, what,
                   static_cast<int>(lo), static_cast<int>(hi));
    }
    return static_cast<std::int32_t>(v);
}

bool flag_setting(const gateway_call& call, const double* s, int k, const char* what)
{
    return whole_setting(call, s, k, 0, 1, what) == 1;
}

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

// Targets: exactly one per column of X.
void require_targets(const gateway_call& call, int slot, std::int32_t n)
{
    require_double_array(call, slot);
    const unsigned long long have = host_size(mxGetNumberOfElements(call.prhs[slot]));
    if (have != static_cast<unsigned long long>(n)) {
        refuse_arg(call, slot, "sizeMismatch",
                   "must have %d elements, one per column of argument %d (X); it has %llu.",
                   static_cast<int>(n), IN_X + 1, have);
    }
}

mxArray* row_output(std::int32_t n)
{
    return mxCreateDoubleMatrix(1, static_cast<mwSize>(n), mxREAL);
}

double* data_or_null(const mxArray* a)
{
    return mxGetNumberOfElements(a) == 0 ? nullptr : mxGetPr(a);
}

// ---------------------------------------------------------------------------
// Quantized kernel LMS (an 18th setting): the recursion of
// train_quantized.h, serial, on memory for the new centres' copy.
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

// ---------------------------------------------------------------------------
// The state filters (11 inputs): kernel NLMS, kernel RLS and sliding-
// window kernel RLS from the filter's state, through train_state.h. The
// working state lives in a host array (mxCreateDoubleMatrix), as every
// output does: a host that cannot give memory ends the call holding
// nothing of this gateway's own, and no worker runs while the host is
// called.
// ---------------------------------------------------------------------------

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

enum {
    RS_KIND = 0,
    RS_CX,
    RS_TRACK,
    RS_WIDTH,
    RS_STEP,
    RS_COHERENCE,
    RS_REGULARIZATION,
    RS_NU,
    RS_WINDOW,
    RS_COUNT
};

// A setting that is a number in its range (lo < v or lo <= v; v <= hi or
// v < hi), or refused.
double number_setting(const gateway_call& call, const double* s, int k, double lo,
                      bool lo_closed, double hi, bool hi_closed, const char* what)
{
    const double v = s[k];
    const bool above = lo_closed ? v >= lo : v > lo;
    const bool below = hi_closed ? v <= hi : v < hi;
    if (!(above && below)) {
        refuse_arg(call, R_SETTINGS, "badSetting", "element %d (%s) is out of its range.", k + 1,
                   what);
    }
    return v;
}

// A vector of exactly n elements (any orientation).
void require_count(const gateway_call& call, int slot, std::int32_t n, const char* what)
{
    require_double_array(call, slot);
    const unsigned long long have = host_size(mxGetNumberOfElements(call.prhs[slot]));
    if (have != static_cast<unsigned long long>(n)) {
        refuse_arg(call, slot, "sizeMismatch", "must have %d elements, %s; it has %llu.",
                   static_cast<int>(n), what, have);
    }
}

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

const double* data_of(const mxArray* a)
{
    return mxGetNumberOfElements(a) == 0 ? nullptr : mxGetPr(a);
}

mxArray* matrix_output(std::int32_t rows, std::int32_t cols)
{
    return mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), mxREAL);
}

// The recursions' splitter on the worker pool: a pass of at least
// pool_pass_min_work in ranges of whole panels, one range per thread and
// no more threads than give each pool_pass_thread_work, run by the
// workers and this thread; a smaller pass, or one the pool does not take
// (KAFMEX_THREADS 1, another call owns it), here alone. A pass is handed
// to the workers several times a sample, and measured on the kernel RLS
// of the benchmark series (bench/octave_state_filters.m) that hand-off
// costs more than it saves below a few tens of microseconds of work (300
// centres); KAFMEX_PARALLEL_MIN lowers both bounds with the plug-ins'
// threshold, so the tests run the split at any size. The recursions' bits
// do not depend on the split.
constexpr double pool_pass_min_work = 40000.0;
constexpr double pool_pass_thread_work = 10000.0;

// A bound of the passes as it stands with the default KAFMEX_PARALLEL_MIN,
// scaled down with the threshold when the variable lowers it.
inline double pass_bound(double work)
{
    const double min_work = call_min_work();
    return min_work < parallel_min_work ? work * (min_work / parallel_min_work) : work;
}

struct pool_rows {
    template <typename Task>
    void operator()(std::int32_t rows, double work_ns, Task&& task) const
    {
        const std::int64_t panels = ceil_div(rows, panel_rows);
        if (work_ns >= pass_bound(pool_pass_min_work) && panels >= 2) {
            std::int64_t chunks = threads_for(work_ns);
            const double per_thread = pass_bound(pool_pass_thread_work);
            if (per_thread > 0.0 && chunks > work_ns / per_thread) {
                chunks = static_cast<std::int64_t>(work_ns / per_thread);
            }
            if (chunks > panels) {
                chunks = panels;
            }
            if (chunks >= 2) {
                const std::int64_t per_chunk = ceil_div(panels, chunks) * panel_rows;
                chunks = ceil_div(rows, per_chunk);
                const auto chunk = [&](std::int64_t c) {
                    const std::int64_t first = c * per_chunk;
                    const std::int64_t last = first + per_chunk < rows ? first + per_chunk : rows;
                    task(static_cast<std::int32_t>(first), static_cast<std::int32_t>(last - first));
                };
                if (chunks >= 2 && parallel_tasks(chunks, work_ns, chunk)) {
                    return;
                }
            }
        }
        task(0, rows);
    }
};

// Kernel RLS on a team (krls_team_member): the calling thread and the
// workers, each on its own panels of Kinv and P from sample to sample,
// meeting twice a sample. A team is formed when a sample's estimated work
// gives two members team_member_work each, and the call's remaining work
// gives every member team_thread_work (so that a loop of short calls stays
// on one thread, and the workers' polling after a call stays in
// proportion); until then, and at one thread, the samples run here in
// blocks of team_serial_samples, after each of which the team is
// reconsidered (the dictionary grows). While the workers join (a sleeping
// worker takes tens of microseconds to wake, and the wake-ups pass from
// worker to worker), this thread trains on alone, team_alone_samples at a
// time; those that have not joined within team_wait_share of the call's
// estimated time, at most team_wait_us, are left out. The bounds scale
// with KAFMEX_PARALLEL_MIN as the passes' do (with it lowered this thread
// waits team_wait_us for all, so that the tests' small calls form teams);
// the bits do not depend on the team.
//
// A team pays only while its members keep their cores: one that the
// system deschedules holds the others at the next barrier, and on a busy
// machine a team can take longer than this thread alone. So the samples
// this thread trains alone are timed (team_probe_samples of them first,
// when none were), and member 0 times the team's after every sample, in
// stretches of team_check_samples, against the same estimate of their
// work: once a stretch takes longer than team_pay_share of what this
// thread alone would have taken, plus team_slack_samples of its samples
// (the first samples of a team warm its members' caches), the team ends
// after that sample and teams rest (team_rest in core/parallel.h, kept by
// the pool from call to call): for as long as team_loss_times what the
// team lost against this thread alone, its forming and its end included
// (with the machine's cores all taken a worker may wait milliseconds for
// one), at least team_rest_samples of this thread's samples, twice the
// last rest after a team that never paid, at most team_rest_most_ns. This
// thread trains alone meanwhile, team_serial_samples at a time, and then
// reconsiders the team.
//
// A team that pays may still be larger than is fastest: with some of the
// machine's cores taken by other work, a team of every processor waits at
// its barriers for members the system holds back. So after the first
// stretch a team of a size not weighed yet takes in time, member 0 weighs
// its gain over this thread alone against its size: below team_size_share
// of the size, the team ends after that sample and half of it is tried
// for a stretch (at least two members). A smaller team that is faster per
// estimated nanosecond of work is kept as the most a team takes, and
// halved again if it too gains less than its size should; otherwise teams
// take what the work gives again, and the sizes up to the larger one count
// as weighed (a dictionary that grows gives larger teams, weighed anew,
// and one that gives twice the size weighed lifts the most a team takes).
// A team held to the most a team takes that gains its share tries twice
// its size (at most what the work gives) after team_grow_stretches
// stretches in time, kept the same way if faster. A team of four or more
// that does not pay is followed at once by one of half its size, before
// any rest. The most a team takes is kept by the
// pool for team_size_keep_ns, for calls allowed as many threads, which
// take it without weighing others.
constexpr double team_member_work = 5000.0;
constexpr double team_thread_work = 1000000.0;
constexpr double team_wait_us = 2000.0;
constexpr double team_wait_share = 0.05;
constexpr std::int32_t team_serial_samples = 128;
constexpr std::int32_t team_alone_samples = 4;
constexpr std::int32_t team_probe_samples = 8;
constexpr std::int32_t team_check_samples = 64;
constexpr std::int32_t team_slack_samples = 8;
constexpr double team_pay_share = 0.9;
constexpr std::int32_t team_rest_samples = 256;
constexpr double team_loss_times = 16.0;
constexpr double team_rest_most_ns = 1e9;
constexpr double team_size_share = 0.5;
constexpr double team_size_keep_ns = 1e9;
constexpr int team_grow_stretches = 4;
// With KAFMEX_PARALLEL_MIN lowered (tests), the team's stretches and its
// slack are this short, a team ends after every stretch, and teams rest
// for team_rest_lowered samples of this thread (its first timed stretch
// one sample, those while teams rest as many), so that small calls take
// every path.
constexpr std::int32_t team_check_lowered = 3;
constexpr std::int32_t team_rest_lowered = 2;

int krls_team_threads(const state_settings& set, std::int32_t rows, std::int32_t n,
                      std::int32_t left)
{
    const int allowed = call_threads();
    if (allowed < 2 || n < 1) {
        return 1;
    }
    const double sample = state_sample_ns(set, rows, n);
    const double per_member = pass_bound(team_member_work);
    const double per_thread = pass_bound(team_thread_work);
    double fit = per_member > 0.0 ? sample / per_member : allowed;
    const double call_fit = per_thread > 0.0 ? sample * left / per_thread : allowed;
    if (call_fit < fit) {
        fit = call_fit;
    }
    const double panels = static_cast<double>(ceil_div(n, panel_rows));
    if (panels < fit) {
        fit = panels;
    }
    return fit >= allowed ? allowed : static_cast<int>(fit);
}

// Wall time and estimated work (both in nanoseconds) of samples trained.
struct krls_pace {
    double ns;
    double work;
};

inline double ns_since(pool_clock::time_point from, pool_clock::time_point to)
{
    return std::chrono::duration<double, std::nano>(to - from).count();
}

// krls_train on the state, through a team where one pays.
std::int32_t krls_train_block(const state_settings& set, state_arrays* st, const double* x,
                              const double* d_re, const double* d_im, std::int32_t count,
                              double* y_re, double* y_im)
{
    krls_state s = krls_of(*st);
    const krls_params prm = {set.width, set.nu};
    const bool cx = d_im != nullptr;
    const bool lowered = call_min_work() < parallel_min_work;
    const std::int32_t check = lowered ? team_check_lowered : team_check_samples;
    const std::int32_t slack = lowered ? team_check_lowered : team_slack_samples;
    const std::int32_t probe = lowered ? 1 : team_probe_samples;
    const std::int32_t resting = lowered ? team_rest_lowered : team_serial_samples;
    std::int32_t taken = 0;
    bool full = false;  // the state needs more room
    krls_pace alone{0.0, 0.0};  // this thread's samples since the last team
    // The team size: at most cap members (0: as many as the work gives);
    // the sizes up to weighed are weighed; while a smaller size is tried,
    // the one it is tried against and that one's nanoseconds per estimated
    // nanosecond.
    const int allowed = call_threads();
    int cap = team_kept_size(allowed);
    int weighed = cap >= 2 ? allowed : 0;
    int tried_from = 0;
    int tried_from_cap = 0;
    int capped_stretches = 0;  // stretches in time at the most a team takes
    double tried_from_rate = 0.0;
    // The estimated work of `got` samples from n0 to n1 centres.
    const auto work_of = [&](std::int32_t got, std::int32_t n0, std::int32_t n1) {
        return got * state_sample_ns(set, s.rows, n0 + (n1 - n0) / 2);
    };
    // Samples taken .. taken + most - 1 on this thread, at most, timed;
    // whether all of them were taken.
    const auto here = [&](std::int32_t most) {
        const std::int32_t left = count - taken;
        const std::int32_t block = most < left ? most : left;
        const std::int32_t n0 = s.n;
        const pool_clock::time_point start = pool_clock::now();
        const std::int32_t got =
            krls_train(&s, prm, x + column_offset(taken, s.rows), d_re + taken,
                       cx ? d_im + taken : nullptr, block, y_re + taken,
                       cx ? y_im + taken : nullptr, pool_rows());
        alone.ns += ns_since(start, pool_clock::now());
        alone.work += work_of(got, n0, s.n);
        taken += got;
        full = got < block;
        return !full;
    };
    while (taken < count && !full) {
        const std::int32_t left = count - taken;
        int threads = krls_team_threads(set, s.rows, s.n, left);
        const int given = threads;
        // A dictionary grown to give teams twice the size weighed is
        // weighed anew.
        if (cap >= 2 && threads >= 2 * weighed) {
            cap = 0;
        }
        if (cap >= 2 && threads > cap) {
            threads = cap;
        }
        if (threads >= 2 && team_resting()) {
            here(resting);
            continue;
        }
        if (threads >= 2 && alone.work <= 0.0) {
            here(probe);
            continue;
        }
        if (threads >= 2) {
            double* scratch = static_cast<double*>(
                std::malloc(sizeof(double) * krls_team_doubles(s.room, threads)));
            if (scratch != nullptr) {
                team_claim claims[pool_max_workers + 1];
                const krls_team_scratch w = krls_team_bind(scratch, s.room, claims);
                // Member 0's pace of the team against this thread alone,
                // in stretches of `check` samples; every member reads
                // taken and full once the team is fixed.
                const double alone_rate = alone.ns / alone.work;
                pool_clock::time_point mark{};
                double stretch_work = 0.0;
                double stretch_estimate = 0.0;  // the same, in estimated ns
                std::int32_t stretch_samples = 0;
                int paid = 0;  // stretches the team took in time
                int members = 0;
                int resize = 0;  // the size to form next, 0: none
                bool unpaid = false;
                bool stopped = false;
                // After a stretch the team took in time: the size to form
                // next, or 0 (this one goes on).
                const auto next_size = [&](double elapsed) {
                    const double gain = stretch_work / elapsed;
                    const double rate = elapsed / stretch_estimate;
                    if (tried_from > 0) {
                        const int from = tried_from;
                        tried_from = 0;
                        weighed = from > weighed ? from : weighed;
                        if (rate >= tried_from_rate) {
                            cap = tried_from_cap;
                            return from;
                        }
                        cap = members;
                        team_keep_size(cap, allowed, team_size_keep_ns);
                    }
                    weighed = members > weighed ? members : weighed;
                    const bool short_of_share = gain < team_size_share * members;
                    int next = 0;
                    if (short_of_share && members / 2 >= 2) {
                        next = members / 2;
                    } else if (!short_of_share && members == cap && members < given &&
                               capped_stretches >= team_grow_stretches) {
                        next = 2 * members < given ? 2 * members : given;
                    }
                    capped_stretches = 0;
                    if (next != 0) {
                        tried_from = members;
                        tried_from_cap = cap;
                        tried_from_rate = rate;
                    }
                    return next;
                };
                const auto go_on = [&](std::int32_t n) {
                    const pool_clock::time_point now = pool_clock::now();
                    const double estimate = state_sample_ns(set, s.rows, n);
                    const double sample = alone_rate * estimate;
                    stretch_work += sample;
                    stretch_estimate += estimate;
                    ++stretch_samples;
                    const double elapsed = ns_since(mark, now);
                    unpaid = elapsed > team_pay_share * stretch_work + slack * sample;
                    if (!unpaid && stretch_samples >= check) {
                        ++paid;
                        capped_stretches += members == cap ? 1 : 0;
                        if (resize == 0 &&
                            (tried_from > 0 || members > weighed ||
                             (members == cap && members < given &&
                              capped_stretches >= team_grow_stretches))) {
                            resize = next_size(elapsed);
                        }
                        mark = now;
                        stretch_work = 0.0;
                        stretch_estimate = 0.0;
                        stretch_samples = 0;
                        stopped = lowered || resize != 0;
                    } else {
                        stopped = unpaid;
                    }
                    return !stopped;
                };
                std::int32_t got = 0;
                const auto member = [&](int id, int size, team_barrier& barrier) {
                    if (full) {
                        return;
                    }
                    const std::int32_t j = taken;
                    if (id == 0) {
                        mark = pool_clock::now();
                        members = size;
                    }
                    const std::int32_t g = krls_team_member(
                        &s, prm, x + column_offset(j, s.rows), d_re + j, cx ? d_im + j : nullptr,
                        count - j, y_re + j, cx ? y_im + j : nullptr, w, id, size, barrier, go_on);
                    if (id == 0) {
                        got = g;
                    }
                };
                const double call_us = state_sample_ns(set, s.rows, s.n) * left * 1e-3;
                const double wait_us = !lowered && call_us * team_wait_share < team_wait_us
                                           ? call_us * team_wait_share
                                           : team_wait_us;
                const std::int32_t before = taken;
                const std::int32_t n_before = s.n;
                const pool_clock::time_point start = pool_clock::now();
                // With the threshold lowered (tests) the team is made to
                // form: this thread waits for every worker, training nothing.
                const bool ran = parallel_team(threads, wait_us, member, [&] {
                    return lowered || (taken < count && here(team_alone_samples));
                });
                const double spent = ns_since(start, pool_clock::now());
                std::free(scratch);
                if (ran) {
                    full = full || (got < count - taken && !stopped);
                    taken += got;
                    if (unpaid && members / 2 >= 2) {
                        // A team too large for the cores it finds: half of
                        // it next, at once.
                        weighed = members > weighed ? members : weighed;
                        tried_from = 0;
                        cap = members / 2;
                        team_keep_size(cap, allowed, team_size_keep_ns);
                        continue;
                    }
                    if (unpaid) {
                        // What the team cost beyond this thread alone, the
                        // waits for its members to join and leave included.
                        const double lost =
                            spent - alone_rate * work_of(taken - before, n_before, s.n);
                        const double per_sample = alone_rate * state_sample_ns(set, s.rows, s.n);
                        double rest = (lowered ? team_rest_lowered : team_rest_samples) * per_sample;
                        if (!lowered && team_loss_times * lost > rest) {
                            rest = team_loss_times * lost;
                        }
                        team_rest(rest, !lowered && paid == 0, team_rest_most_ns);
                        // A smaller team tried did not pay: teams take what
                        // the work gives again.
                        if (tried_from > 0) {
                            weighed = tried_from > weighed ? tried_from : weighed;
                            tried_from = 0;
                            cap = tried_from_cap;
                        }
                    } else if (paid > 0) {
                        team_paid();
                    }
                    if (resize != 0) {
                        // The next team is formed at once, with this
                        // thread's pace as it was.
                        if (tried_from > 0) {
                            cap = resize;
                        }
                        continue;
                    }
                    alone = krls_pace{0.0, 0.0};
                    continue;
                }
                if (taken > before || full) {
                    continue;
                }
            }
        }
        here(threads >= 2 || call_threads() < 2 ? left : team_serial_samples);
    }
    st->n = s.n;
    return taken;
}

// A host array that holds a bound state of `room`, or null.
mxArray* state_block(const state_settings& set, std::int32_t rows, std::int32_t room,
                     state_arrays* bound)
{
    const std::size_t doubles = room > 0 ? state_block_doubles(set, rows, room) : 0;
    if (doubles == 0) {
        return nullptr;
    }
    mxArray* block = mxCreateDoubleMatrix(static_cast<mwSize>(doubles), 1, mxREAL);
    if (block != nullptr) {
        *bound = state_bind(set, rows, room, mxGetPr(block));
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

void train_recursion_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const gateway_call call{"kafmex_engine", prhs, recursion_names};
    check_arg_counts(call, nlhs, nrhs, R_COUNT, RO_COUNT);

    // The settings: a real double vector of RS_COUNT values, each in range
    // for the kind.
    require_double_array(call, R_SETTINGS);
    if (host_size(mxGetNumberOfElements(prhs[R_SETTINGS])) != RS_COUNT) {
        refuse_arg(call, R_SETTINGS, "badSetting", "must have %d elements.",
                   static_cast<int>(RS_COUNT));
    }
    const double* s = mxGetPr(prhs[R_SETTINGS]);
    state_settings set{};
    set.kind = whole_setting(call, s, RS_KIND, state_knlms, state_swkrls, "kind");
    set.cx = flag_setting(call, s, RS_CX, "cx");
    set.track = flag_setting(call, s, RS_TRACK, "track");
    set.width = number_setting(call, s, RS_WIDTH, 0.0, false, HUGE_VAL, false, "w");
    if (set.kind == state_knlms) {
        set.step = number_setting(call, s, RS_STEP, 0.0, false, HUGE_VAL, false, "step");
        set.coherence = number_setting(call, s, RS_COHERENCE, 0.0, false, 1.0, true, "coherence");
    }
    if (set.kind != state_krls) {
        set.regularization = number_setting(call, s, RS_REGULARIZATION, 0.0, true, HUGE_VAL,
                                            false, "regularization");
    }
    if (set.kind == state_krls) {
        set.nu = number_setting(call, s, RS_NU, 0.0, false, HUGE_VAL, false, "nu");
    }
    if (set.kind == state_swkrls) {
        set.window = whole_setting(call, s, RS_WINDOW, 1, INT32_MAX - 2 * panel_rows, "window");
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

    const state_plain plain{n,
                            data_of(prhs[R_CENTRES]),
                            data_of(prhs[R_COEF_RE]),
                            set.cx ? data_of(prhs[R_COEF_IM]) : nullptr,
                            set.kind != state_knlms ? data_of(prhs[R_KINV]) : nullptr,
                            set.kind == state_krls ? data_of(prhs[R_P]) : nullptr,
                            set.kind == state_swkrls ? data_of(prhs[R_TARGETS_RE]) : nullptr,
                            set.kind == state_swkrls && set.cx ? data_of(prhs[R_TARGETS_IM])
                                                               : nullptr};
    const double* x = data_of(prhs[R_X]);
    const double* d_re = data_of(prhs[R_D]);
    const double* d_im = set.cx ? data_of(prhs[R_D_IM]) : nullptr;

    // The outputs of every sample, then the state in host memory.
    plhs[RO_Y_RE] = row_output(count);
    plhs[RO_Y_IM] = row_output(set.cx ? count : 0);
    set_output(plhs, RO_NORM, 0.0);
    double* y_re = data_or_null(plhs[RO_Y_RE]);
    double* y_im = set.cx ? data_or_null(plhs[RO_Y_IM]) : nullptr;
    std::int32_t room = state_first_room(set, n, count);
    state_arrays st{};
    mxArray* block = state_block(set, rows, room, &st);
    if (block == nullptr) {
        refuse(call, "noMemory", "Out of memory for the state of %d centres.",
               static_cast<int>(room));
    }
    state_load(set, plain, &st);

    std::int32_t taken = 0;
    while (taken < count) {
        const std::ptrdiff_t at = column_offset(taken, rows);
        const double* d_im_at = d_im == nullptr ? nullptr : d_im + taken;
        double* y_im_at = y_im == nullptr ? nullptr : y_im + taken;
        const std::int32_t got =
            set.kind == state_krls
                ? krls_train_block(set, &st, x + at, d_re + taken, d_im_at, count - taken,
                                   y_re + taken, y_im_at)
                : state_train_block(set, &st, x + at, d_re + taken, d_im_at, count - taken,
                                    y_re + taken, y_im_at, pool_rows());
        taken += got;
        if (taken == count) {
            break;
        }
        // The dictionary needs more room: a state of twice the room, or of
        // what the rest of the call can use.
        const std::int32_t grown = set.kind == state_swkrls ? 0 : state_grown(room, st.n, count - taken);
        state_arrays bigger{};
        mxArray* more = grown > 0 ? state_block(set, rows, grown, &bigger) : nullptr;
        if (more == nullptr) {
            mxDestroyArray(block);
            refuse(call, "noMemory", "Out of memory for the state of %d centres.",
                   static_cast<int>(grown > 0 ? grown : room));
        }
        state_copy(set, st, &bigger);
        mxDestroyArray(block);
        block = more;
        st = bigger;
        room = grown;
    }

    // The state after the call, in dictionary order, and its norm.
    const std::int32_t m = st.n;
    const bool has_kinv = set.kind != state_knlms;
    const bool has_targets = set.kind == state_swkrls;
    plhs[RO_CENTRES] = matrix_output(rows, m);
    plhs[RO_COEF_RE] = row_output(m);
    plhs[RO_COEF_IM] = row_output(set.cx ? m : 0);
    plhs[RO_KINV] = matrix_output(has_kinv ? m : 0, has_kinv ? m : 0);
    plhs[RO_P] = matrix_output(set.kind == state_krls ? m : 0, set.kind == state_krls ? m : 0);
    plhs[RO_TARGETS_RE] = row_output(has_targets ? m : 0);
    plhs[RO_TARGETS_IM] = row_output(has_targets && set.cx ? m : 0);
    const state_out out{data_or_null(plhs[RO_CENTRES]),   data_or_null(plhs[RO_COEF_RE]),
                        data_or_null(plhs[RO_COEF_IM]),   data_or_null(plhs[RO_KINV]),
                        data_or_null(plhs[RO_P]),         data_or_null(plhs[RO_TARGETS_RE]),
                        data_or_null(plhs[RO_TARGETS_IM])};
    state_unload(set, st, out);
    mxDestroyArray(block);
    double norm = std::numeric_limits<double>::quiet_NaN();
    if (set.track) {
        norm = state_norm(out.centres, out.coef_re, set.cx ? out.coef_im : nullptr, rows, m,
                          set.width);
    }
    *mxGetPr(plhs[RO_NORM]) = norm;
}

// The call with the settings vector (kafmex_train's own path).
void settings_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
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
    const double* s = mxGetPr(prhs[IN_SETTINGS]);
    train_settings set{};
    set.kind = whole_setting(call, s, S_KIND, train_klms, train_wlklms, "kind");
    if (set.kind == train_wlklms) {
        set.form = whole_setting(call, s, S_FORM, 1, 3, "form");
    } else {
        set.form = whole_setting(call, s, S_FORM, 0, 0, "form");
    }
    set.conj = flag_setting(call, s, S_CONJ, "conj");
    set.normalize = flag_setting(call, s, S_NORMALIZE, "normalize");
    set.track = flag_setting(call, s, S_TRACK, "track");
    set.has_limit = flag_setting(call, s, S_HAS_LIMIT, "has_limit");
    set.has_novelty = flag_setting(call, s, S_HAS_NOVELTY, "has_novelty");
    const std::int32_t m0 = whole_setting(call, s, S_CENTRES, 0, INT32_MAX, "m");
    set.lim_re = s[S_LIM_RE];
    set.lim_im = s[S_LIM_IM];
    set.dist2 = s[S_DIST2];
    set.err_min = s[S_ERR_MIN];
    set.width = s[S_WIDTH];
    set.width_eval = s[S_WIDTH_EVAL];
    set.width_sq = s[S_WIDTH_SQ];
    set.step = s[S_STEP];
    set.split = set.kind == train_wlklms ? 2.0 : 1.0;
    const bool quantized = n_settings == S_COUNT + 1;
    const double q = quantized ? s[S_COUNT] : 0.0;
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
    require_targets(call, IN_D, n);
    require_double_array(call, IN_D_IM);
    if (has_im) {
        require_targets(call, IN_D_IM, n);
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
    set_output(plhs, OUT_NORM, s[S_NORM]);
    train_output out{};
    out.y_re = data_or_null(plhs[OUT_Y_RE]);
    out.y_im = has_im ? data_or_null(plhs[OUT_Y_IM]) : nullptr;
    out.coef_re = data_or_null(plhs[OUT_COEF_RE]);
    out.coef_im = has_im ? data_or_null(plhs[OUT_COEF_IM]) : nullptr;
    out.keep = data_or_null(plhs[OUT_KEEP]);
    out.norm = s[S_NORM];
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

// ---------------------------------------------------------------------------
// The filter's own call: kafmex_train's plain calls, from the filter struct.
// ---------------------------------------------------------------------------

enum { FP_FILTER = 0, FP_X, FP_X_IM, FP_D, FP_D_IM };
enum { FO_Y = 0, FO_Y_IM, FO_S, FO_C, FO_A, FO_B, FO_C_IM, FO_COUNT };

// The values s: how the new filter is made (0: not trained; 1, 2, 3 the
// new centres into the room of a klms, cxklms or complex-kernel filter,
// columns first..last of its arrays; 4, 5, 6 the same kinds' arrays
// anew, grown), the new centres' last column (n_centres), the norm,
// whether any of the fields most calls leave as they are changes (or an
// output diverged), then those fields (norm_alpha, dim, target_scale) and
// whether an output diverged.
enum {
    FS_HOW = 0,
    FS_FIRST,
    FS_LAST,
    FS_NORM,
    FS_RARE,
    FS_NORM_ALPHA,
    FS_DIM,
    FS_SCALE,
    FS_DIVERGED,
    FS_COUNT
};

const char* const fast_param_names[5] = {"f", "X", "X_im", "d", "d_im"};

// A filter's fields, as check_filter requires them, in the order kafmex_filter
// makes them.
const char* const filter_fields[] = {
    "kind",       "width",      "step",   "novelty", "quantize",   "limit",     "track_norm",
    "kernel",     "normalize",  "form",   "dim",     "n_centres",  "norm",      "centres",
    "centres_im", "coef_re",    "coef_im", "norm_alpha", "kernel_settings", "target_scale"};
enum {
    F_KIND = 0,
    F_WIDTH,
    F_STEP,
    F_NOVELTY,
    F_QUANTIZE,
    F_LIMIT,
    F_TRACK,
    F_KERNEL,
    F_NORMALIZE,
    F_FORM,
    F_DIM,
    F_CENTRES_N,
    F_NORM,
    F_C,
    F_C_IM,
    F_A,
    F_B,
    F_NORM_ALPHA,
    F_MADE,
    F_SCALE,
    F_COUNT
};
static_assert(sizeof filter_fields / sizeof filter_fields[0] == F_COUNT, "one name per field");

const char* const made_fields[] = {"kind", "width", "kernel", "form", "normalize"};
constexpr int made_count = sizeof made_fields / sizeof made_fields[0];

// A 2-D array (the host counts the columns of an N-D one over all its
// trailing dimensions).
bool two_dims(const mxArray* a)
{
    return host_size(mxGetNumberOfDimensions(a)) == 2;
}

bool real_matrix(const mxArray* a)
{
    return a != nullptr && mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a) && two_dims(a);
}

bool has_size(const mxArray* a, unsigned long long rows, unsigned long long cols)
{
    return host_size(mxGetM(a)) == rows && host_size(mxGetN(a)) == cols;
}

// The value of a 1-by-1 full real double.
bool real_scalar(const mxArray* a, double* v)
{
    if (!real_matrix(a) || !has_size(a, 1, 1)) {
        return false;
    }
    *v = *mxGetPr(a);
    return true;
}

// A flag: a 1-by-1 full logical, or (when numbers pass too) a real double
// 0 or 1.
bool flag_value(const mxArray* a, bool numbers_pass, bool* v)
{
    if (a == nullptr || mxIsSparse(a) || !two_dims(a) || !has_size(a, 1, 1)) {
        return false;
    }
    double x;
    if (mxIsLogical(a)) {
        x = mxGetScalar(a);
    } else if (!(numbers_pass && real_scalar(a, &x) && (x == 0.0 || x == 1.0))) {
        return false;
    }
    *v = x != 0.0;
    return true;
}

// One of `names` (count of them) that a character row holds: its index,
// or -1.
int text_index(const mxArray* a, const char* const* names, int count)
{
    char text[8];
    if (a == nullptr || !mxIsChar(a) || !two_dims(a) || host_size(mxGetM(a)) != 1) {
        return -1;
    }
    const unsigned long long length = host_size(mxGetN(a));
    if (length >= sizeof text || mxGetString(a, text, sizeof text) != 0 ||
        std::strlen(text) != length) {
        return -1;
    }
    for (int k = 0; k < count; ++k) {
        if (std::strcmp(text, names[k]) == 0) {
            return k;
        }
    }
    return -1;
}

// Every element finite.
bool all_finite(const mxArray* a)
{
    const double* p = mxGetPr(a);
    const unsigned long long count = host_size(mxGetNumberOfElements(a));
    bool finite = true;
    for (unsigned long long k = 0; k < count; ++k) {
        finite = finite && std::isfinite(p[k]);
    }
    return finite;
}

// x^2 as the host forms it: its power, the C library's pow, when pow gives
// the product x * x, on which a host that multiplies agrees; false for the
// rare x whose pow and product differ (a host's choice then).
bool host_square(double x, double* sq)
{
    double (*volatile power)(double, double) = std::pow;
    const double p = power(x, 2.0);
    if (!(p == x * x)) {
        return false;
    }
    *sq = p;
    return true;
}

// A plain call of kafmex_train, read from the inputs.
struct plain_call {
    train_settings set;
    std::int32_t rows;   // M, the rows of X
    std::int32_t x_rows; // rows of a centre: M, or 2M for cxklms
    std::int32_t n;
    std::int32_t m;
    std::int32_t room;
    std::int32_t room_after;
    bool split; // X and d given as real and imaginary parts
    const mxArray* c_re;
    const mxArray* c_im;
    const mxArray* a;
    const mxArray* b;
    double dim;
    double norm;       // the norm the recursion starts from
    double norm_alpha; // the field, kept by the kinds that do not track it
    double scale;
};

// Whether s is a 1-by-1 struct of exactly the `count` fields `names`, in
// any order; if so, out[k] is the field names[k].
bool exact_fields(const mxArray* s, const char* const* names, int count, const mxArray** out)
{
    if (!mxIsStruct(s) || !two_dims(s) || !has_size(s, 1, 1) || mxGetNumberOfFields(s) != count) {
        return false;
    }
    // Field k is most often names[k] (kafmex_filter makes them in that
    // order): read by position, by name only from the first that is not.
    int k = 0;
    for (; k < count; ++k) {
        const char* name = mxGetFieldNameByNumber(s, k);
        if (name == nullptr || std::strcmp(name, names[k]) != 0) {
            break;
        }
        out[k] = mxGetFieldByNumber(s, 0, k);
    }
    for (; k < count; ++k) {
        out[k] = mxGetField(s, 0, names[k]);
        if (out[k] == nullptr) {
            return false;
        }
    }
    return true;
}

// Whether the call is one that kafmex_train's checks pass without a change
// to the filter and that its engine takes in one piece; if so, what it is.
// Reads each input only after checking its class and size.
bool read_plain_call(int nrhs, const mxArray* prhs[], plain_call* p)
{
    p->split = nrhs == 5;
    // These fields and no other: a field this call does not know may be
    // one whose meaning it does not follow.
    const mxArray* fld[F_COUNT];
    if (!exact_fields(prhs[FP_FILTER], filter_fields, F_COUNT, fld)) {
        return false;
    }
    static const char* const kinds[4] = {"klms", "cxklms", "cklms", "wlklms"};
    static const char* const kernels[2] = {"plain", "conj"};
    const int kind = text_index(fld[F_KIND], kinds, 4) + 1;
    const int kernel = text_index(fld[F_KERNEL], kernels, 2);
    if (kind < 1 || kernel < 0) {
        return false;
    }
    const mxArray* was[made_count];
    if (!exact_fields(fld[F_MADE], made_fields, made_count, was)) {
        return false;
    }
    double w;
    double w_made;
    double form;
    double form_made;
    bool normalize;
    bool normalize_made;
    if (text_index(was[0], kinds, 4) + 1 != kind || text_index(was[2], kernels, 2) != kernel ||
        !real_scalar(fld[F_WIDTH], &w) || !real_scalar(was[1], &w_made) || !(w == w_made) ||
        !(w > 0.0 && w < HUGE_VAL) || !real_scalar(fld[F_FORM], &form) ||
        !real_scalar(was[3], &form_made) || !(form == form_made) ||
        !(form == 1.0 || form == 2.0 || form == 3.0) ||
        !flag_value(fld[F_NORMALIZE], true, &normalize) ||
        !flag_value(was[4], true, &normalize_made) || normalize != normalize_made) {
        return false;
    }

    // The settings a caller may change, in the form they are stored in.
    const unsigned long long parts = kind == train_klms ? 1 : 2;
    const mxArray* limit = fld[F_LIMIT];
    const mxArray* novelty = fld[F_NOVELTY];
    double step;
    bool track;
    if (!real_matrix(limit) || host_size(mxGetM(limit)) != 1 ||
        !(mxGetN(limit) == 0 || host_size(mxGetN(limit)) == parts) ||
        !real_scalar(fld[F_STEP], &step) || !(step > 0.0 && step < HUGE_VAL) ||
        !real_matrix(novelty) || host_size(mxGetM(novelty)) != 1 ||
        !(mxGetN(novelty) == 0 || host_size(mxGetN(novelty)) == 2) ||
        !flag_value(fld[F_TRACK], false, &track)) {
        return false;
    }
    // A quantized filter (quantize not 1-by-0, the form in which
    // kafmex_train's checks keep "none") is not trained here.
    const mxArray* quantize = fld[F_QUANTIZE];
    if (!real_matrix(quantize) || !has_size(quantize, 1, 0)) {
        return false;
    }
    const double* lim = mxGetPr(limit);
    const bool has_limit = mxGetN(limit) != 0;
    for (unsigned long long k = 0; has_limit && k < parts; ++k) {
        if (!(lim[k] > 0.0)) {
            return false;
        }
    }
    const double* nov = mxGetPr(novelty);
    const bool has_novelty = mxGetN(novelty) != 0;
    for (int k = 0; has_novelty && k < 2; ++k) {
        if (!(nov[k] >= 0.0 && nov[k] < HUGE_VAL)) {
            return false;
        }
    }

    // The state.
    double count;
    if (!real_scalar(fld[F_DIM], &p->dim) || !real_scalar(fld[F_CENTRES_N], &count) ||
        !real_scalar(fld[F_NORM], &p->norm) || !real_scalar(fld[F_NORM_ALPHA], &p->norm_alpha) ||
        !real_scalar(fld[F_SCALE], &p->scale) ||
        !(count >= 0.0 && count <= INT32_MAX && count == std::floor(count))) {
        return false;
    }

    // The data: real parts, and with the split form imaginary parts of the
    // same size, for a kind that takes complex data.
    const mxArray* x = prhs[FP_X];
    const mxArray* d = prhs[p->split ? FP_D : 2];
    if (!real_matrix(x) || !real_matrix(d) || (p->split && kind == train_klms)) {
        return false;
    }
    const unsigned long long rows = host_size(mxGetM(x));
    const unsigned long long n = host_size(mxGetN(x));
    if (rows < 1 || n < 1 || rows > INT32_MAX / 2 || n > INT32_MAX ||
        !(mxGetM(d) == 1 || mxGetN(d) == 1) || host_size(mxGetNumberOfElements(d)) != n ||
        !(p->dim == 0.0 || p->dim == static_cast<double>(rows))) {
        return false;
    }
    if (p->split) {
        const mxArray* x_im = prhs[FP_X_IM];
        const mxArray* d_im = prhs[FP_D_IM];
        if (!real_matrix(x_im) || !real_matrix(d_im) || !has_size(x_im, rows, n) ||
            !has_size(d_im, host_size(mxGetM(d)), host_size(mxGetN(d))) || !all_finite(x_im) ||
            !all_finite(d_im)) {
            return false;
        }
    }
    if (!all_finite(x) || !all_finite(d)) {
        return false;
    }

    // The dictionary: room columns of a centre's rows (any rows while it
    // has no column), coefficient rows of the room, m centres in it.
    p->rows = static_cast<std::int32_t>(rows);
    p->x_rows = static_cast<std::int32_t>(kind == train_cxklms ? 2 * rows : rows);
    p->n = static_cast<std::int32_t>(n);
    p->m = static_cast<std::int32_t>(count);
    p->c_re = fld[F_C];
    p->c_im = fld[F_C_IM];
    p->a = fld[F_A];
    p->b = fld[F_B];
    if (!real_matrix(p->c_re) || host_size(mxGetN(p->c_re)) > INT32_MAX) {
        return false;
    }
    const unsigned long long room = host_size(mxGetN(p->c_re));
    if ((room > 0 && host_size(mxGetM(p->c_re)) != static_cast<unsigned long long>(p->x_rows)) ||
        static_cast<unsigned long long>(p->m) > room || !real_matrix(p->a) ||
        !has_size(p->a, 1, room)) {
        return false;
    }
    if (kind >= train_cxklms && (!real_matrix(p->b) || !has_size(p->b, 1, room))) {
        return false;
    }
    if (kind >= train_cklms &&
        (!real_matrix(p->c_im) || host_size(mxGetN(p->c_im)) != room ||
         (room > 0 && host_size(mxGetM(p->c_im)) != rows))) {
        return false;
    }
    p->room = static_cast<std::int32_t>(room);
    const std::int64_t after = train_room_after(p->m, p->n, p->room);
    const int eval_form = kind == train_wlklms ? static_cast<int>(form) : 0;
    if (after > INT32_MAX || static_cast<std::uint64_t>(after) * static_cast<std::uint64_t>(p->x_rows) >
                                 static_cast<std::uint64_t>(PTRDIFF_MAX / sizeof(double)) ||
        !train_in_one_piece(kind, eval_form, p->x_rows, p->m, p->n)) {
        return false;
    }
    p->room_after = static_cast<std::int32_t>(after);

    // The settings of the recursion, as kafmex_train forms them.
    train_settings& set = p->set;
    set = train_settings{};
    set.kind = kind;
    set.form = eval_form;
    set.conj = kernel == 1;
    set.normalize = normalize;
    set.track = track;
    set.has_limit = has_limit;
    set.lim_re = has_limit ? lim[0] : 0.0;
    set.lim_im = has_limit ? lim[parts - 1] : 0.0;
    set.has_novelty = has_novelty;
    set.err_min = has_novelty ? nov[1] : 0.0;
    set.width = w;
    set.width_eval = w;
    set.width_sq = w * w;
    set.step = step;
    set.split = kind == train_wlklms ? 2.0 : 1.0;
    const bool complex_kernel = kind >= train_cklms;
    if (((complex_kernel && normalize) || eval_form == 3) && !host_square(w, &set.width_sq)) {
        return false;
    }
    if (eval_form == 3) {
        set.width_eval = set.width_sq;
    }
    if (has_novelty && !host_square(nov[0], &set.dist2)) {
        return false;
    }
    // Without tracking the norm is NaN (check_filter's), and stays so.
    const double r = kind == train_wlklms ? p->norm_alpha : p->norm;
    p->norm = track ? r : std::numeric_limits<double>::quiet_NaN();
    return true;
}

// The same double, bit for bit.
bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A double matrix from the host, or the call refused (a stand-in host
// gives null when memory runs out; a real one ends the call itself).
mxArray* host_matrix(const gateway_call& call, unsigned long long rows, unsigned long long cols)
{
    mxArray* a = mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), mxREAL);
    if (a == nullptr) {
        refuse(call, "noMemory", "Out of memory for the outputs.");
    }
    return a;
}

// Column `from` of src (rows each) copied to column `to` of dst.
void copy_column(double* dst, std::int32_t to, const double* src, std::int32_t from,
                 std::int32_t rows)
{
    std::memcpy(dst + column_offset(to, rows), src + column_offset(from, rows),
                static_cast<std::size_t>(rows) * sizeof(double));
}

// The new dictionary part of one array: with `grown`, the room_after
// columns of the old array's first m columns, the k new ones and zeros;
// otherwise the k new ones alone. New column j is column keep[j] - 1 of
// the samples `x` (its coefficients: element j of `coef`, for a row).
mxArray* dictionary_part(const gateway_call& call, const plain_call& p, bool grown,
                         std::int32_t rows, const mxArray* old, const double* x,
                         const double* keep, std::int32_t k)
{
    const std::int32_t at = grown ? p.m : 0;
    mxArray* out = host_matrix(call, static_cast<unsigned long long>(rows),
                               static_cast<unsigned long long>(grown ? p.room_after : k));
    double* to = mxGetPr(out);
    if (grown && p.m > 0) {
        std::memcpy(to, mxGetPr(old), static_cast<std::size_t>(column_offset(p.m, rows)) * sizeof(double));
    }
    for (std::int32_t j = 0; j < k; ++j) {
        copy_column(to, at + j, x, static_cast<std::int32_t>(keep[j]) - 1, rows);
    }
    return out;
}

mxArray* coefficient_part(const gateway_call& call, const plain_call& p, bool grown,
                          const mxArray* old, const double* coef, std::int32_t k)
{
    const std::int32_t at = grown ? p.m : 0;
    mxArray* out = host_matrix(call, 1, static_cast<unsigned long long>(grown ? p.room_after : k));
    double* to = mxGetPr(out);
    if (grown && p.m > 0) {
        std::memcpy(to, mxGetPr(old), static_cast<std::size_t>(p.m) * sizeof(double));
    }
    if (k > 0) {
        std::memcpy(to + at, coef, static_cast<std::size_t>(k) * sizeof(double));
    }
    return out;
}

// The scratch of one filter call: a short call's (one sample, or a few)
// on the stack, since making and freeing the host's arrays costs more
// than training it; a longer call's from the host, as its outputs are, so
// that no memory of ours is held if the host cannot give it (a host that
// ends the call frees its arrays itself).
constexpr std::size_t local_scratch = 256;
// Host arrays a call holds at most: the filter call takes five (the
// samples, the zero targets, the coefficients twice and what it keeps).
constexpr int held_scratch = 5;

struct call_scratch {
    double local[local_scratch];
    std::size_t used = 0;
    mxArray* held[held_scratch] = {};
    int count = 0;
};

// rows * cols zeros of scratch.
double* scratch_take(const gateway_call& call, call_scratch& s, unsigned long long rows,
                     unsigned long long cols)
{
    const unsigned long long want = rows * cols;
    if (want <= local_scratch - s.used) {
        double* at = s.local + s.used;
        s.used += static_cast<std::size_t>(want);
        std::memset(at, 0, static_cast<std::size_t>(want) * sizeof(double));
        return at;
    }
    mxArray* a = host_matrix(call, rows, cols);
    // One more than held_scratch would not be released here but by the
    // host, as it releases every array of a call it ends.
    if (s.count < held_scratch) {
        s.held[s.count++] = a;
    }
    return mxGetPr(a);
}

void scratch_release(call_scratch& s)
{
    for (int k = 0; k < s.count; ++k) {
        mxDestroyArray(s.held[k]);
    }
    s.count = 0;
}

// The outputs of a call that trains nothing: s = 0, the rest empty.
void untrained(const gateway_call& call, mxArray* plhs[])
{
    for (int k = 0; k < FO_COUNT; ++k) {
        plhs[k] = host_matrix(call, k == FO_S ? 1 : 0, k == FO_S ? FS_COUNT : 0);
    }
}

void filter_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const gateway_call call{"kafmex_engine", prhs, fast_param_names};
    if (nlhs != FO_COUNT) {
        refuse(call, "nargout", " %d outputs required.", static_cast<int>(FO_COUNT));
    }
    plain_call p;
    if (!read_plain_call(nrhs, prhs, &p)) {
        untrained(call, plhs);
        return;
    }
    const train_settings& set = p.set;
    const int kind = set.kind;
    const bool has_im = kind != train_klms;
    const bool complex_kernel = kind >= train_cklms;
    const mxArray* d = prhs[p.split ? FP_D : 2];
    const unsigned long long n = static_cast<unsigned long long>(p.n);
    const unsigned long long rows = static_cast<unsigned long long>(p.rows);

    // The samples as the recursion takes them: cxklms the real parts over
    // the imaginary ones, real data's imaginary parts zeros; with the
    // coefficients' scratch, from the call's scratch (below).
    call_scratch scratch;
    const double* x_re = mxGetPr(prhs[FP_X]);
    const double* x_im = p.split ? mxGetPr(prhs[FP_X_IM]) : nullptr;
    const double* d_im = p.split ? mxGetPr(prhs[FP_D_IM]) : nullptr;
    if (kind == train_cxklms) {
        double* to = scratch_take(call, scratch, 2 * rows, n);
        const std::size_t part = static_cast<std::size_t>(p.rows) * sizeof(double);
        for (std::int32_t j = 0; j < p.n; ++j) {
            double* column = to + column_offset(j, p.x_rows);
            std::memcpy(column, x_re + column_offset(j, p.rows), part);
            if (x_im != nullptr) {
                std::memcpy(column + p.rows, x_im + column_offset(j, p.rows), part);
            }
        }
        x_re = to;
    } else if (complex_kernel && x_im == nullptr) {
        x_im = scratch_take(call, scratch, rows, n);
    }
    const double* zeros_d = has_im && d_im == nullptr ? scratch_take(call, scratch, 1, n) : nullptr;
    const unsigned long long d_rows = host_size(mxGetM(d));
    const unsigned long long d_cols = host_size(mxGetN(d));
    mxArray* y = host_matrix(call, d_rows, d_cols);
    mxArray* y_im = host_matrix(call, has_im ? d_rows : 0, has_im ? d_cols : 0);
    double* coef_re = scratch_take(call, scratch, 1, n);
    double* coef_im = has_im ? scratch_take(call, scratch, 1, n) : nullptr;
    double* keep = scratch_take(call, scratch, 1, n);

    train_input in{};
    in.rows = p.x_rows;
    in.m0 = p.m;
    in.n = p.n;
    in.c_re = data_or_null(p.c_re);
    in.c_im = complex_kernel ? data_or_null(p.c_im) : nullptr;
    in.a = data_or_null(p.a);
    in.b = has_im ? data_or_null(p.b) : nullptr;
    in.x_re = x_re;
    in.x_im = complex_kernel ? x_im : nullptr;
    in.d_re = mxGetPr(d);
    in.d_im = has_im ? (d_im != nullptr ? d_im : zeros_d) : nullptr;
    train_output out{};
    out.y_re = mxGetPr(y);
    out.y_im = has_im ? mxGetPr(y_im) : nullptr;
    out.coef_re = coef_re;
    out.coef_im = coef_im;
    out.keep = keep;
    out.norm = p.norm;

    const train_plan plan = make_train_plan(p.m, p.n);
    train_work work;
    if (!train_acquire(set, in, plan, &work)) {
        refuse(call, "noMemory", "Out of memory for the working arrays of %d samples.",
               static_cast<int>(p.n));
    }
    train_job job;
    train_start(job, set, in, out, plan, work);
    train_run(job);
    train_finish(job, out);
    train_release(work);

    const train_watch watch =
        train_divergence(out.y_re, out.y_im, in.d_re, d_im, p.n, p.scale);
    const std::int32_t k = out.count;
    const bool grown = p.room_after > p.room;
    const double r = out.norm;

    plhs[FO_Y] = y;
    plhs[FO_Y_IM] = y_im;
    plhs[FO_S] = host_matrix(call, 1, FS_COUNT);
    double* s = mxGetPr(plhs[FO_S]);
    s[FS_HOW] = (kind == train_klms ? 1.0 : kind == train_cxklms ? 2.0 : 3.0) + (grown ? 3.0 : 0.0);
    s[FS_FIRST] = static_cast<double>(p.m) + 1.0;
    s[FS_LAST] = static_cast<double>(p.m) + static_cast<double>(k);
    if (kind == train_wlklms) {
        s[FS_NORM] = std::sqrt(r * r + r * r);
        s[FS_NORM_ALPHA] = r;
    } else {
        s[FS_NORM] = r;
        s[FS_NORM_ALPHA] = set.track ? p.norm_alpha : std::numeric_limits<double>::quiet_NaN();
    }
    s[FS_DIM] = static_cast<double>(p.rows);
    s[FS_SCALE] = watch.scale;
    s[FS_DIVERGED] = watch.diverged ? 1.0 : 0.0;
    const bool same = same_bits(s[FS_NORM_ALPHA], p.norm_alpha) && same_bits(s[FS_DIM], p.dim) &&
                      same_bits(s[FS_SCALE], p.scale);
    s[FS_RARE] = same && !watch.diverged ? 0.0 : 1.0;
    plhs[FO_C] = dictionary_part(call, p, grown, p.x_rows, p.c_re, x_re, out.keep, k);
    plhs[FO_A] = coefficient_part(call, p, grown, p.a, out.coef_re, k);
    plhs[FO_B] = has_im ? coefficient_part(call, p, grown, p.b, out.coef_im, k)
                        : host_matrix(call, 0, 0);
    plhs[FO_C_IM] = complex_kernel
                        ? dictionary_part(call, p, grown, p.rows, p.c_im, x_im, out.keep, k)
                        : host_matrix(call, 0, 0);
    scratch_release(scratch);
}

} // namespace

extern "C" KAFMEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                          const mxArray* prhs[])
{
    if (nrhs == 3 || nrhs == 5) {
        filter_call(nlhs, plhs, nrhs, prhs);
        return;
    }
    if (nrhs == R_COUNT) {
        // Eleven inputs: the state filters' call.
        train_recursion_call(nlhs, plhs, nrhs, prhs);
        return;
    }
    settings_call(nlhs, plhs, nrhs, prhs);
}
