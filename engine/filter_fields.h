// The filter call's reading of its inputs (engine/train_filter.h): the
// filter struct's fields as kafmex_filter makes them and check_filter
// passes them, and the samples, each read only after its class and size
// are checked. A call it does not take in one piece reads as no call.
#ifndef KAFMEX_ENGINE_FILTER_FIELDS_H
#define KAFMEX_ENGINE_FILTER_FIELDS_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "filters/klms/klms.h"
#include "mex/gateway.h"

namespace {

enum { FP_FILTER = 0, FP_X, FP_X_IM, FP_D, FP_D_IM };
enum {
    FO_Y = 0,
    FO_Y_IM,
    FO_C,
    FO_A,
    FO_B,
    FO_C_IM,
    FO_CENTRES_N,
    FO_NORM,
    FO_NORM_ALPHA,
    FO_RARE,
    FO_COUNT
};

// The output rare. Most calls of a long run of one-sample calls add their
// centres into the room and change nothing but n_centres and the norms:
// for them an empty double, so that they make no struct (a struct costs
// Octave more than a microsecond a field). On the others a struct of
// these fields: trained (0: the call trained nothing, every other output
// empty and every other field 0), grown (1: C, a, b, C_im are the
// dictionary's arrays anew; 0: the new centres alone, for the room after
// the old ones), dim and target_scale (the new values of those fields),
// diverged (an output diverged); every flag 0 or 1. Such a call is one
// that trains nothing, grows the dictionary, changes dim or target_scale,
// diverges, leaves more room than kafmex_train keeps (2 * n_centres + 16
// columns), or gives a tracked norm that is not finite.
const char* const rare_fields[] = {"trained", "grown", "dim", "target_scale", "diverged"};
enum { RARE_TRAINED = 0, RARE_GROWN, RARE_DIM, RARE_SCALE, RARE_DIVERGED, RARE_COUNT };
static_assert(sizeof rare_fields / sizeof rare_fields[0] == RARE_COUNT, "one name per field");

const char* const fast_param_names[5] = {"f", "X", "X_im", "d", "d_im"};

// A filter's fields, as check_filter requires them, in the order kafmex_filter
// makes them.
const char* const filter_fields[] = {
    "kind",       "width",      "step",   "novelty", "quantize",   "limit",     "track_norm",
    "kernel",     "normalize",  "form",   "dim",     "n_centres",  "norm",      "centres",
    "centres_im", "coef_re",    "coef_im", "norm_alpha", "kernel_settings", "target_scale",
    "version"};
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
    F_VERSION,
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

// The first `count` elements of a all finite.
bool finite_prefix(const mxArray* a, unsigned long long count)
{
    const double* p = mxGetPr(a);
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
        // A field a C caller never set holds no array: not a filter.
        if (out[k] == nullptr) {
            return false;
        }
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
    // A filter of this release (version 4; check_filter upgrades an
    // earlier one), its norms >= 0 or NaN, its scale finite and >= 0, its
    // dim set once it has centres (check_filter_state refuses the others).
    double count;
    double version;
    if (!real_scalar(fld[F_DIM], &p->dim) || !real_scalar(fld[F_CENTRES_N], &count) ||
        !real_scalar(fld[F_NORM], &p->norm) || !real_scalar(fld[F_NORM_ALPHA], &p->norm_alpha) ||
        !real_scalar(fld[F_SCALE], &p->scale) || !real_scalar(fld[F_VERSION], &version) ||
        !(version == 4.0) || !(p->norm >= 0.0 || std::isnan(p->norm)) ||
        !(p->norm_alpha >= 0.0 || std::isnan(p->norm_alpha)) ||
        !(p->scale >= 0.0 && p->scale < HUGE_VAL) || (count > 0.0 && p->dim == 0.0) ||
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
    // A part the kind does not have is empty, as kafmex_filter makes it.
    if ((kind < train_cxklms && !(real_matrix(p->b) && mxIsEmpty(p->b))) ||
        (kind < train_cklms && !(real_matrix(p->c_im) && mxIsEmpty(p->c_im)))) {
        return false;
    }
    if (kind >= train_cklms &&
        (!real_matrix(p->c_im) || host_size(mxGetN(p->c_im)) != room ||
         (room > 0 && host_size(mxGetM(p->c_im)) != rows))) {
        return false;
    }
    p->room = static_cast<std::int32_t>(room);
    // The centres are inputs, finite (check_filter_state refuses others).
    const unsigned long long used = static_cast<unsigned long long>(p->m);
    if (!finite_prefix(p->c_re, used * static_cast<unsigned long long>(p->x_rows)) ||
        (kind >= train_cklms && !finite_prefix(p->c_im, used * rows))) {
        return false;
    }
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

} // namespace

#endif // KAFMEX_ENGINE_FILTER_FIELDS_H
