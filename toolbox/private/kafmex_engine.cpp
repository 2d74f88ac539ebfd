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
// A private function of kafmex_train, which forms these arguments; every
// input is checked all the same, so no call reads or writes outside its
// arrays.

#include "kafmex.h"
#include "train.h"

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

} // namespace

extern "C" KAFMEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                          const mxArray* prhs[])
{
    const gateway_call call{"kafmex_engine", prhs, param_names};
    check_arg_counts(call, nlhs, nrhs, IN_COUNT, OUT_COUNT);

    // The settings: a real double vector of S_COUNT values, each in range.
    require_double_array(call, IN_SETTINGS);
    if (host_size(mxGetNumberOfElements(prhs[IN_SETTINGS])) != S_COUNT) {
        refuse_arg(call, IN_SETTINGS, "badSetting", "must have %d elements.",
                   static_cast<int>(S_COUNT));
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
    plhs[OUT_Y_RE] = row_output(n);
    plhs[OUT_Y_IM] = row_output(has_im ? n : 0);
    plhs[OUT_COEF_RE] = row_output(n);
    plhs[OUT_COEF_IM] = row_output(has_im ? n : 0);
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
