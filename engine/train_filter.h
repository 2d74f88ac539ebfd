// The call train_filter: kafmex_train's plain calls, from the filter
// struct itself.
//
//   [y, y_im, C, a, b, C_im, n, norm, norm_alpha, rare] =
//       kafmex_engine('train_filter', f, X, d)
//   [y, y_im, C, a, b, C_im, n, norm, norm_alpha, rare] =
//       kafmex_engine('train_filter', f, X, X_im, d, d_im)
//
// f a filter struct of kafmex_filter of a kernel LMS kind ('klms',
// 'cxklms', 'cklms', 'wlklms'; not quantized), X (and X_im) the samples, d (and
// d_im) the targets (the real and imaginary parts as separate real
// arrays; the first form for real data). It trains only a call that
// kafmex_train's checks would pass leaving the filter as it is, and whose
// run fits in one piece of kafmex_train's budget. Then y (shaped as d) and
// y_im (for the complex kinds; empty for 'klms') are the outputs; C, a,
// b (empty for 'klms') and C_im (empty but for 'cklms' and 'wlklms') the
// new centres and their coefficients, a column each, for the room after
// the filter's n_centres (the dictionary's arrays anew when it grew); n
// the filter's n_centres after the call, norm and norm_alpha its fields of
// those names; rare empty on the calls that change no more, otherwise the
// struct filter_fields.h describes. Any other call (any other input, any value
// out of the ordinary) trains nothing: its rare says so and every other
// output is empty, and kafmex_train takes its own checks and path, which
// raise its errors or put the values into their usual form. Every input
// is read only within its own data, whatever it holds.
#ifndef KAFMEX_ENGINE_TRAIN_FILTER_H
#define KAFMEX_ENGINE_TRAIN_FILTER_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "mex/engine_arguments.h"
#include "engine/filter_fields.h"
#include "filters/klms/klms.h"
#include "mex/gateway.h"

namespace {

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
double* scratch_take(const gateway_call& call, call_scratch& scratch, unsigned long long rows,
                     unsigned long long cols)
{
    const unsigned long long want = rows * cols;
    if (want <= local_scratch - scratch.used) {
        double* at = scratch.local + scratch.used;
        scratch.used += static_cast<std::size_t>(want);
        std::memset(at, 0, static_cast<std::size_t>(want) * sizeof(double));
        return at;
    }
    mxArray* a = host_matrix(call, rows, cols);
    // One more than held_scratch would not be released here but by the
    // host, as it releases every array of a call it ends.
    if (scratch.count < held_scratch) {
        scratch.held[scratch.count++] = a;
    }
    return mxGetPr(a);
}

void scratch_release(call_scratch& scratch)
{
    for (int k = 0; k < scratch.count; ++k) {
        mxDestroyArray(scratch.held[k]);
    }
    scratch.count = 0;
}

// A 1-by-1 double of value v, or the call refused when the host cannot
// give it.
mxArray* host_scalar(const gateway_call& call, double v)
{
    mxArray* a = host_matrix(call, 1, 1);
    *mxGetPr(a) = v;
    return a;
}

// The output rare: its struct, or the call refused when the host cannot
// give it (a field's value the struct's own once set, released with it).
mxArray* rare_output(const gateway_call& call, const double* values)
{
    mxArray* rare = mxCreateStructMatrix(1, 1, RARE_COUNT, const_cast<const char**>(rare_fields));
    if (rare == nullptr) {
        refuse(call, "noMemory", "Out of memory for the outputs.");
    }
    for (int k = 0; k < RARE_COUNT; ++k) {
        mxArray* v = mxCreateDoubleMatrix(1, 1, mxREAL);
        if (v == nullptr) {
            mxDestroyArray(rare);
            refuse(call, "noMemory", "Out of memory for the outputs.");
        }
        *mxGetPr(v) = values[k];
        mxSetField(rare, 0, rare_fields[k], v);
    }
    return rare;
}

// The outputs of a call that trains nothing: rare's struct with every
// field 0, the rest empty.
void untrained(const gateway_call& call, mxArray* plhs[])
{
    for (int k = 0; k < FO_RARE; ++k) {
        plhs[k] = host_matrix(call, 0, 0);
    }
    const double nothing[RARE_COUNT] = {};
    plhs[FO_RARE] = rare_output(call, nothing);
}

void train_filter_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const gateway_call call{"kafmex_engine", prhs, fast_param_names};
    if (nrhs != 3 && nrhs != 5) {
        refuse(call, "nargin", " 3 or 5 inputs required.");
    }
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
    double norm_alpha = std::numeric_limits<double>::quiet_NaN();
    double norm = r;
    if (kind == train_wlklms) {
        norm = std::sqrt(r * r + r * r);
        norm_alpha = r;
    } else if (set.track) {
        norm_alpha = p.norm_alpha;
    }
    const double dim = static_cast<double>(p.rows);
    const std::int64_t centres = static_cast<std::int64_t>(p.m) + k;
    const bool same = same_bits(dim, p.dim) && same_bits(watch.scale, p.scale);
    const bool spare_room = p.room_after > 2 * centres + 16;
    const bool lost_norm = set.track && !(norm < HUGE_VAL);
    plhs[FO_C] = dictionary_part(call, p, grown, p.x_rows, p.c_re, x_re, out.keep, k);
    plhs[FO_A] = coefficient_part(call, p, grown, p.a, out.coef_re, k);
    plhs[FO_B] = has_im ? coefficient_part(call, p, grown, p.b, out.coef_im, k)
                        : host_matrix(call, 0, 0);
    plhs[FO_C_IM] = complex_kernel
                        ? dictionary_part(call, p, grown, p.rows, p.c_im, x_im, out.keep, k)
                        : host_matrix(call, 0, 0);
    plhs[FO_CENTRES_N] = host_scalar(call, static_cast<double>(centres));
    plhs[FO_NORM] = host_scalar(call, norm);
    plhs[FO_NORM_ALPHA] = host_scalar(call, norm_alpha);
    if (grown || !same || watch.diverged || spare_room || lost_norm) {
        double rare[RARE_COUNT];
        rare[RARE_TRAINED] = 1.0;
        rare[RARE_GROWN] = grown ? 1.0 : 0.0;
        rare[RARE_DIM] = dim;
        rare[RARE_SCALE] = watch.scale;
        rare[RARE_DIVERGED] = watch.diverged ? 1.0 : 0.0;
        plhs[FO_RARE] = rare_output(call, rare);
    } else {
        plhs[FO_RARE] = host_matrix(call, 0, 0);
    }
    scratch_release(scratch);
}

} // namespace

#endif // KAFMEX_ENGINE_TRAIN_FILTER_H
