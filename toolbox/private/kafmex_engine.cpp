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
        const std::int32_t got =
            state_train_block(set, &st, x + at, d_re + taken, d_im == nullptr ? nullptr : d_im + taken,
                              count - taken, y_re + taken, y_im == nullptr ? nullptr : y_im + taken,
                              pool_rows());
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

} // namespace

extern "C" KAFMEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                          const mxArray* prhs[])
{
    // Eleven inputs: the state filters' call.
    if (nrhs == R_COUNT) {
        train_recursion_call(nlhs, plhs, nrhs, prhs);
        return;
    }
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
