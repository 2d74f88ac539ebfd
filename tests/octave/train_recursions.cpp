// train_recursions: a test gateway to the training recursions of the core
// (filters/knlms.h, filters/krls.h, filters/swkrls.h), for the Octave tests that
// compare them with the plain M references. Built with the Octave tests
// into the build's test-mex folder; not part of the toolbox and never
// installed.
//
//   [y_re, y_im, state, taken] = train_recursions(kind, params, X, d_re, d_im, state, room)
//
//   kind    'knlms', 'krls' or 'swkrls'
//   params  'knlms' [width, step, coherence, regularization],
//           'krls' [width, nu], 'swkrls' [width, window, regularization]
//   X       rows-by-N real inputs, one per column (the complexified filter
//           takes [real(X); imag(X)])
//   d_re    the N targets (real parts); d_im their imaginary parts, or []
//           for the real filter
//   state   [] for an untrained filter, or a state this gateway returned
//   room    'knlms', 'krls': the centres this call's memory holds, at least
//           the state's; 'swkrls': not used (the memory holds window + 1)
//
//   y_re, y_im  1-by-taken a priori outputs (y_im [] for the real filter)
//   state   struct: centres (rows-by-n), coef_re and coef_im (n-by-1,
//           coef_im [] for the real filter); 'krls' kinv and p (n-by-n);
//           'swkrls' kinv (n-by-n), targets_re, targets_im (n-by-1)
//   taken   the samples taken: N, or fewer when 'knlms' or 'krls' ran out
//           of room

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mex/gateway.h"
#include "filters/knlms.h"
#include "filters/krls.h"
#include "filters/swkrls.h"

namespace {

enum { IN_KIND = 0, IN_PARAMS, IN_X, IN_D_RE, IN_D_IM, IN_STATE, IN_ROOM, IN_END };
enum { OUT_Y_RE = 0, OUT_Y_IM, OUT_STATE, OUT_TAKEN, OUT_END };

const char* const param_names[IN_END] = {"kind", "params", "X", "d_re", "d_im", "state", "room"};

enum class kind { knlms, krls, swkrls };

// The largest room a call may ask for: its two matrices then take 1 GB.
constexpr std::int32_t max_room = 8184;

// A field of the state: a real double array of rows-by-cols, or, when
// `optional`, also absent or empty (null returned).
const double* state_field(const gateway_call& call, const char* name, std::int64_t rows,
                          std::int64_t cols, bool optional)
{
    const mxArray* f = mxGetField(call.prhs[IN_STATE], 0, name);
    if (f == nullptr || mxIsEmpty(f)) {
        if (optional || rows * cols == 0) {
            return nullptr;
        }
        refuse(call, "badState", "The state has no field %s.", name);
    }
    if (!mxIsDouble(f) || mxIsSparse(f) || mxIsComplex(f) ||
        host_size(mxGetM(f)) != static_cast<unsigned long long>(rows) ||
        host_size(mxGetN(f)) != static_cast<unsigned long long>(cols)) {
        refuse(call, "badState", "State field %s must be a real %lld-by-%lld double array.",
               name, static_cast<long long>(rows), static_cast<long long>(cols));
    }
    return mxGetPr(f);
}

// The window order of a state: element l of the dictionary is in slot
// (start + l) mod slots (slots 0: in place l).
struct order {
    std::int32_t start;
    std::int32_t slots;

    std::int32_t operator()(std::int32_t l) const
    {
        return slots == 0 ? l : swkrls_slot(start, l, slots);
    }
};

// Columns of a (rows each) as a rows-by-n array, in dictionary order.
mxArray* columns_out(const double* a, std::int32_t rows, std::int32_t n, order at)
{
    mxArray* out = mxCreateDoubleMatrix(rows, n, mxREAL);
    double* to = mxGetPr(out);
    for (std::int32_t l = 0; l < n; ++l) {
        std::memcpy(to + column_offset(l, rows), a + column_offset(at(l), rows),
                    sizeof(double) * static_cast<std::size_t>(rows));
    }
    return out;
}

// A vector as an n-by-1 array, in dictionary order.
mxArray* vector_out(const double* v, std::int32_t n, order at)
{
    mxArray* out = mxCreateDoubleMatrix(n, 1, mxREAL);
    double* to = mxGetPr(out);
    for (std::int32_t l = 0; l < n; ++l) {
        to[l] = v[at(l)];
    }
    return out;
}

// A matrix in panels of `room` as an n-by-n array, in dictionary order.
mxArray* panels_out(const double* a, std::int32_t room, std::int32_t n, order at)
{
    mxArray* out = mxCreateDoubleMatrix(n, n, mxREAL);
    double* to = mxGetPr(out);
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int32_t i = 0; i < n; ++i) {
            to[column_offset(j, n) + i] = a[panel_offset(at(i), at(j), room)];
        }
    }
    return out;
}

// An n-by-n column-major matrix into panels of `room`.
void panels_in(const double* in, std::int32_t n, double* a, std::int32_t room)
{
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int32_t i = 0; i < n; ++i) {
            a[panel_offset(i, j, room)] = in[column_offset(j, n) + i];
        }
    }
}

void set_field(mxArray* s, const char* name, mxArray* value)
{
    mxSetField(s, 0, name, value);
}

} // namespace

extern "C" KAFMEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                          const mxArray* prhs[])
{
    const gateway_call call = {"train_recursions", prhs, param_names};
    check_arg_counts(call, nlhs, nrhs, IN_END, OUT_END);

    // The kind and its parameters.
    char name[8] = {0};
    if (!mxIsChar(prhs[IN_KIND]) || mxGetString(prhs[IN_KIND], name, sizeof name) != 0) {
        refuse_arg(call, IN_KIND, "badKind", "must be 'knlms', 'krls' or 'swkrls'.");
    }
    kind which = kind::knlms;
    int n_params = 4;
    if (std::strcmp(name, "krls") == 0) {
        which = kind::krls;
        n_params = 2;
    } else if (std::strcmp(name, "swkrls") == 0) {
        which = kind::swkrls;
        n_params = 3;
    } else if (std::strcmp(name, "knlms") != 0) {
        refuse_arg(call, IN_KIND, "badKind", "must be 'knlms', 'krls' or 'swkrls'.");
    }
    require_double_array(call, IN_PARAMS);
    if (host_size(mxGetNumberOfElements(prhs[IN_PARAMS])) != static_cast<unsigned long long>(n_params)) {
        refuse_arg(call, IN_PARAMS, "badParams", "must have %d elements for this kind.", n_params);
    }
    const double* prm = mxGetPr(prhs[IN_PARAMS]);

    // The samples.
    require_double_array(call, IN_X);
    const std::int32_t rows = array_rows(call, IN_X);
    const std::int32_t count = array_cols(call, IN_X);
    const size_source from_x = {size_from::columns, IN_X};
    require_input_vector(call, IN_D_RE, count, from_x);
    if (host_size(mxGetNumberOfElements(prhs[IN_D_RE])) != static_cast<unsigned long long>(count)) {
        refuse_arg(call, IN_D_RE, "badTargets", "needs one element per column of X.");
    }
    const bool cx = !mxIsEmpty(prhs[IN_D_IM]);
    if (cx) {
        require_input_vector(call, IN_D_IM, count, from_x);
        if (host_size(mxGetNumberOfElements(prhs[IN_D_IM])) != static_cast<unsigned long long>(count)) {
            refuse_arg(call, IN_D_IM, "badTargets", "needs one element per column of X, or none.");
        }
    }

    // The state given, checked field by field against its centres.
    const mxArray* st = prhs[IN_STATE];
    std::int32_t n = 0;
    const double* in_centres = nullptr;
    const double* in_coef_re = nullptr;
    const double* in_coef_im = nullptr;
    const double* in_kinv = nullptr;
    const double* in_p = nullptr;
    const double* in_targets_re = nullptr;
    const double* in_targets_im = nullptr;
    if (!mxIsEmpty(st)) {
        if (!mxIsStruct(st) || host_size(mxGetNumberOfElements(st)) != 1) {
            refuse_arg(call, IN_STATE, "badState", "must be [] or a state of this function.");
        }
        const mxArray* c = mxGetField(st, 0, "centres");
        if (c == nullptr || !mxIsDouble(c) || host_size(mxGetN(c)) > static_cast<unsigned long long>(max_room)) {
            refuse(call, "badState", "The state has no centres of at most %d columns.", max_room);
        }
        n = static_cast<std::int32_t>(mxGetN(c));
        in_centres = state_field(call, "centres", rows, n, false);
        in_coef_re = state_field(call, "coef_re", n, 1, false);
        in_coef_im = state_field(call, "coef_im", n, 1, !cx);
        if (cx != (in_coef_im != nullptr) && n > 0) {
            refuse(call, "badState", "The state's coef_im does not match d_im.");
        }
        if (which != kind::knlms) {
            in_kinv = state_field(call, "kinv", n, n, false);
        }
        if (which == kind::krls) {
            in_p = state_field(call, "p", n, n, false);
        }
        if (which == kind::swkrls) {
            in_targets_re = state_field(call, "targets_re", n, 1, false);
            in_targets_im = state_field(call, "targets_im", n, 1, !cx);
        }
    }

    // The room of this call's memory.
    std::int32_t room = scalar_to_int32(scalar_arg(call, IN_ROOM));
    if (which == kind::swkrls) {
        const std::int32_t window = scalar_to_int32(prm[1]);
        if (window < 1 || window >= max_room) {
            refuse_arg(call, IN_PARAMS, "badParams", "needs a window from 1 to %d.", max_room - 1);
        }
        if (n > window) {
            refuse(call, "badState", "The state holds %d inputs, more than the window.", n);
        }
        room = train_room(window + 1);
    } else if (room < n || room > max_room) {
        refuse_arg(call, IN_ROOM, "badRoom", "must be from the state's %d centres to %d.", n, max_room);
    } else if (which == kind::krls) {
        room = train_room(room);
    }

    // One block for the whole state; the host frees it if the call ends.
    std::size_t doubles = 0;
    switch (which) {
    case kind::knlms:
        doubles = knlms_state_doubles(rows, room, cx);
        break;
    case kind::krls:
        doubles = krls_state_doubles(rows, room, cx);
        break;
    case kind::swkrls:
        doubles = swkrls_state_doubles(rows, room, cx);
        break;
    }
    // Every array starts on a 64-byte boundary (the core's panels are then
    // whole cache lines): room for the block's own alignment and for each
    // of the at most eight arrays'.
    double* memory = static_cast<double*>(mxCalloc(doubles + 8 * 8 + 8, sizeof(double)));
    double* next = memory;
    auto take = [&next](std::size_t size) {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(next);
        double* aligned = reinterpret_cast<double*>((at + 63) & ~static_cast<std::uintptr_t>(63));
        next = aligned + size;
        return aligned;
    };
    const std::size_t r = static_cast<std::size_t>(room);
    double* centres = take(r * static_cast<std::size_t>(rows));
    double* coef_re = take(r);
    double* coef_im = cx ? take(r) : nullptr;
    if (n > 0) {
        std::memcpy(centres, in_centres,
                    sizeof(double) * static_cast<std::size_t>(n) * static_cast<std::size_t>(rows));
    }
    for (std::int32_t i = 0; i < n; ++i) {
        coef_re[i] = in_coef_re[i];
        if (cx) {
            coef_im[i] = in_coef_im[i];
        }
    }

    const double* x = mxGetPr(prhs[IN_X]);
    const double* d_re = mxGetPr(prhs[IN_D_RE]);
    const double* d_im = cx ? mxGetPr(prhs[IN_D_IM]) : nullptr;
    plhs[OUT_Y_RE] = mxCreateDoubleMatrix(1, count, mxREAL);
    plhs[OUT_Y_IM] = mxCreateDoubleMatrix(cx ? 1 : 0, cx ? count : 0, mxREAL);
    double* y_re = mxGetPr(plhs[OUT_Y_RE]);
    double* y_im = cx ? mxGetPr(plhs[OUT_Y_IM]) : nullptr;

    std::int32_t taken = 0;
    const double* kinv_out = nullptr;
    const double* p_out = nullptr;
    const double* targets_re = nullptr;
    const double* targets_im = nullptr;
    order at = {0, 0};
    switch (which) {
    case kind::knlms: {
        knlms_state s = {rows, room, n, centres, coef_re, coef_im, take(knlms_work_doubles(room))};
        const knlms_params p = {prm[0], prm[1], prm[2], prm[3]};
        taken = knlms_train(&s, p, x, d_re, d_im, count, y_re, y_im);
        n = s.n;
        break;
    }
    case kind::krls: {
        krls_state s = {rows, room, n, centres, coef_re, coef_im, take(r * r), take(r * r),
                        take(krls_work_doubles(room))};
        panels_in(in_kinv, n, s.kinv, room);
        panels_in(in_p, n, s.p, room);
        const krls_params p = {prm[0], prm[1]};
        taken = krls_train(&s, p, x, d_re, d_im, count, y_re, y_im);
        n = s.n;
        kinv_out = s.kinv;
        p_out = s.p;
        break;
    }
    case kind::swkrls: {
        // A state given is in dictionary order: slot l holds input l.
        const std::int32_t window = scalar_to_int32(prm[1]);
        swkrls_state s = {rows, room, n, 0, centres, take(r), cx ? take(r) : nullptr, coef_re,
                          coef_im, take(r * r), take(swkrls_work_doubles(room))};
        panels_in(in_kinv, n, s.kinv, room);
        for (std::int32_t i = 0; i < n; ++i) {
            s.targets_re[i] = in_targets_re[i];
            if (cx) {
                s.targets_im[i] = in_targets_im[i];
            }
        }
        const swkrls_params p = {prm[0], window, prm[2]};
        taken = swkrls_train(&s, p, x, d_re, d_im, count, y_re, y_im);
        n = s.n;
        kinv_out = s.kinv;
        targets_re = s.targets_re;
        targets_im = s.targets_im;
        at = {s.start, window + 1};
        break;
    }
    }
    mxSetN(plhs[OUT_Y_RE], taken);
    if (cx) {
        mxSetN(plhs[OUT_Y_IM], taken);
    }

    const char* fields[] = {"centres", "coef_re", "coef_im", "kinv", "p", "targets_re", "targets_im"};
    const int n_fields = which == kind::knlms ? 3 : which == kind::krls ? 5 : 7;
    mxArray* out = mxCreateStructMatrix(1, 1, n_fields, fields);
    set_field(out, "centres", columns_out(centres, rows, n, at));
    set_field(out, "coef_re", vector_out(coef_re, n, at));
    set_field(out, "coef_im", cx ? vector_out(coef_im, n, at) : mxCreateDoubleMatrix(0, 0, mxREAL));
    if (which != kind::knlms) {
        set_field(out, "kinv", panels_out(kinv_out, room, n, at));
    }
    if (which == kind::krls) {
        set_field(out, "p", panels_out(p_out, room, n, at));
    }
    if (which == kind::swkrls) {
        set_field(out, "p", mxCreateDoubleMatrix(0, 0, mxREAL));
        set_field(out, "targets_re", vector_out(targets_re, n, at));
        set_field(out, "targets_im", cx ? vector_out(targets_im, n, at) : mxCreateDoubleMatrix(0, 0, mxREAL));
    }
    plhs[OUT_STATE] = out;
    plhs[OUT_TAKEN] = mxCreateDoubleScalar(static_cast<double>(taken));
    mxFree(memory);
}
