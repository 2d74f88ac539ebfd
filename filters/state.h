// The filters whose state is more than a dictionary (kernel NLMS, kernel
// RLS, sliding-window kernel RLS; filters/knlms.h, filters/krls.h,
// filters/swkrls.h) as the training engine keeps them during a call: one
// block of memory per state, carved into the recursion's arrays, loaded
// from and unloaded to the plain arrays a filter keeps between calls
// (centres one per column, coefficients, matrices column-major, all in
// dictionary order: for the sliding window the oldest input first), and
// grown when the dictionary outgrows it.
//
// Between calls nothing of the recursions' own layout (panels, the ring
// of the window, spare room) is kept, and the recursions give the same
// bits however a sequence is split into calls, so a filter trained in
// chunks or one sample per call ends with the bits of one call.

#ifndef KAFMEX_CORE_TRAIN_STATE_H
#define KAFMEX_CORE_TRAIN_STATE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/integers.h"
#include "filters/knlms.h"
#include "filters/krls.h"
#include "filters/rows/panels.h"
#include "filters/swkrls.h"

enum state_kind : int { state_knlms = 1, state_krls = 2, state_swkrls = 3 };

// Everything fixed for a call. cx: complex targets and coefficients (the
// inputs come stacked, real parts over imaginary ones).
struct state_settings {
    int kind;
    bool cx;
    bool track;
    double width;
    double step;            // knlms
    double coherence;       // knlms
    double regularization;  // knlms, swkrls
    double nu;              // krls
    std::int32_t window;    // swkrls
};

// A state's arrays in its block (null where the kind has none), and its
// shape: rows of a centre, the room, the centres in use, and for the
// sliding window the slot of its oldest input.
struct state_arrays {
    std::int32_t rows;
    std::int32_t room;
    std::int32_t n;
    std::int32_t start;
    double* centres;
    double* coef_re;
    double* coef_im;
    double* kinv;
    double* p;
    double* targets_re;
    double* targets_im;
    double* work;
};

// The arrays of a state in block order, with their sizes in doubles.
struct state_parts {
    double sizes[8];
};

inline state_parts state_sizes(const state_settings& set, std::int32_t rows, std::int32_t room)
{
    const double r = room;
    const bool cx = set.cx;
    state_parts p = {{r * rows, r, cx ? r : 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}};
    switch (set.kind) {
    case state_knlms:
        p.sizes[7] = static_cast<double>(knlms_work_doubles(room));
        break;
    case state_krls:
        p.sizes[3] = r * r;
        p.sizes[4] = r * r;
        p.sizes[7] = 6.0 * r;  // krls_work_doubles
        break;
    default:
        p.sizes[3] = r * r;
        p.sizes[5] = r;
        p.sizes[6] = cx ? r : 0.0;
        p.sizes[7] = 5.0 * r;  // swkrls_work_doubles
        break;
    }
    return p;
}

// Doubles a block needs for a state of `room` (every array on a 64-byte
// boundary: eight doubles more each, and eight for the block's own
// start), or 0 when that many bytes do not fit size_t.
inline std::size_t state_block_doubles(const state_settings& set, std::int32_t rows,
                                       std::int32_t room)
{
    const state_parts p = state_sizes(set, rows, room);
    double total = 8.0;
    for (double s : p.sizes) {
        total += s + 8.0;
    }
    if (!(total * sizeof(double) < static_cast<double>(SIZE_MAX))) {
        return 0;
    }
    return static_cast<std::size_t>(total);
}

// The room a call starts with: for the sliding window the ring of window
// + 1 slots, or the slots of the n inputs and count samples when they do
// not fill it (the state loads into slots from 0); otherwise room for the
// state's n centres and, at most, the call's count samples more, but no
// more than twice n or n + 256 beyond the first (state_grown doubles it
// when a call needs more). Either way no more than the call can use.
inline std::int32_t state_first_room(const state_settings& set, std::int32_t n,
                                     std::int32_t count)
{
    const std::int64_t most = static_cast<std::int64_t>(n) + count;
    if (set.kind == state_swkrls) {
        const std::int64_t ring = static_cast<std::int64_t>(set.window) + 1;
        return train_room(static_cast<std::int32_t>(most < ring ? (most > 1 ? most : 1) : ring));
    }
    std::int64_t room = 2 * static_cast<std::int64_t>(n);
    if (room < n + 256) {
        room = n + 256;
    }
    if (room > most) {
        room = most;
    }
    if (room > INT32_MAX - panel_rows) {
        room = INT32_MAX - panel_rows;
    }
    return train_room(static_cast<std::int32_t>(room > 1 ? room : 1));
}

// The room after a call ran out of it with `left` samples still to take.
inline std::int32_t state_grown(std::int32_t room, std::int32_t n, std::int32_t left)
{
    std::int64_t to = 2 * static_cast<std::int64_t>(room);
    const std::int64_t most = static_cast<std::int64_t>(n) + left;
    if (to > most) {
        to = most;
    }
    if (to <= room) {
        to = room + panel_rows;
    }
    if (to > INT32_MAX - panel_rows) {
        return 0;
    }
    return train_room(static_cast<std::int32_t>(to));
}

// The arrays of a state of `room` in `block` (state_block_doubles of
// them, any alignment); n and start are 0.
inline state_arrays state_bind(const state_settings& set, std::int32_t rows, std::int32_t room,
                               double* block)
{
    const state_parts p = state_sizes(set, rows, room);
    double* at = block;
    double* parts[8];
    for (int k = 0; k < 8; ++k) {
        const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(at);
        at = reinterpret_cast<double*>((a + 63) & ~static_cast<std::uintptr_t>(63));
        parts[k] = p.sizes[k] > 0.0 ? at : nullptr;
        at += static_cast<std::size_t>(p.sizes[k]);
    }
    return state_arrays{rows,     room,     0,        0,        parts[0], parts[1],
                        parts[2], parts[3], parts[4], parts[5], parts[6], parts[7]};
}

// The plain arrays of a filter between calls: n centres of `rows` rows
// (column-major), coefficients, and where the kind has them Kinv and P
// (n-by-n, column-major) and the window's targets; imaginary parts null
// for the real filters. All in dictionary order.
struct state_plain {
    std::int32_t n;
    const double* centres;
    const double* coef_re;
    const double* coef_im;
    const double* kinv;
    const double* p;
    const double* targets_re;
    const double* targets_im;
};

inline void panels_from_plain(const double* in, std::int32_t n, double* a, std::int32_t room)
{
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int32_t i = 0; i < n; ++i) {
            a[panel_offset(i, j, room)] = in[column_offset(j, n) + i];
        }
    }
}

inline void copy_doubles(double* to, const double* from, std::ptrdiff_t n)
{
    if (n > 0) {
        std::memcpy(to, from, sizeof(double) * static_cast<std::size_t>(n));
    }
}

// A filter's plain arrays into a bound state (room >= n; the sliding
// window's input l into slot l).
inline void state_load(const state_settings& set, const state_plain& in, state_arrays* s)
{
    const std::int32_t n = in.n;
    s->n = n;
    s->start = 0;
    copy_doubles(s->centres, in.centres, column_offset(n, s->rows));
    copy_doubles(s->coef_re, in.coef_re, n);
    if (set.cx) {
        copy_doubles(s->coef_im, in.coef_im, n);
    }
    if (set.kind != state_knlms) {
        panels_from_plain(in.kinv, n, s->kinv, s->room);
    }
    if (set.kind == state_krls) {
        panels_from_plain(in.p, n, s->p, s->room);
    }
    if (set.kind == state_swkrls) {
        copy_doubles(s->targets_re, in.targets_re, n);
        if (set.cx) {
            copy_doubles(s->targets_im, in.targets_im, n);
        }
    }
}

inline knlms_state knlms_of(const state_arrays& s)
{
    return knlms_state{s.rows, s.room, s.n, s.centres, s.coef_re, s.coef_im, s.work};
}

inline krls_state krls_of(const state_arrays& s)
{
    return krls_state{s.rows, s.room, s.n, s.centres, s.coef_re, s.coef_im, s.kinv, s.p, s.work};
}

inline swkrls_state swkrls_of(const state_arrays& s)
{
    return swkrls_state{s.rows,       s.room,    s.n,       s.start,  s.centres, s.targets_re,
                        s.targets_im, s.coef_re, s.coef_im, s.kinv,   s.work};
}

// The state `from` into the bound state `to` of more room (knlms, krls).
inline void state_copy(const state_settings& set, const state_arrays& from, state_arrays* to)
{
    if (set.kind == state_knlms) {
        knlms_state t = knlms_of(*to);
        knlms_copy_state(knlms_of(from), &t);
    } else {
        krls_state t = krls_of(*to);
        krls_copy_state(krls_of(from), &t);
    }
    to->n = from.n;
}

// Where the plain arrays of a state after a call go: n-element and n-by-n
// outputs, as state_plain (null where the kind has none).
struct state_out {
    double* centres;
    double* coef_re;
    double* coef_im;
    double* kinv;
    double* p;
    double* targets_re;
    double* targets_im;
};

// The state's arrays, in dictionary order, into the outputs.
inline void state_unload(const state_settings& set, const state_arrays& s, const state_out& out)
{
    const std::int32_t n = s.n;
    const std::int32_t slots = set.kind == state_swkrls ? set.window + 1 : 0;
    auto slot = [&](std::int32_t l) { return slots == 0 ? l : swkrls_slot(s.start, l, slots); };
    const std::size_t column_bytes = sizeof(double) * static_cast<std::size_t>(s.rows);
    for (std::int32_t l = 0; l < n; ++l) {
        const std::int32_t at = slot(l);
        if (column_bytes > 0) {
            std::memcpy(out.centres + column_offset(l, s.rows), s.centres + column_offset(at, s.rows),
                        column_bytes);
        }
        out.coef_re[l] = s.coef_re[at];
        if (set.cx) {
            out.coef_im[l] = s.coef_im[at];
        }
        if (set.kind == state_swkrls) {
            out.targets_re[l] = s.targets_re[at];
            if (set.cx) {
                out.targets_im[l] = s.targets_im[at];
            }
        }
    }
    if (set.kind == state_knlms) {
        return;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t sj = slot(j);
        for (std::int32_t i = 0; i < n; ++i) {
            const std::ptrdiff_t from = panel_offset(slot(i), sj, s.room);
            out.kinv[column_offset(j, n) + i] = s.kinv[from];
            if (set.kind == state_krls) {
                out.p[column_offset(j, n) + i] = s.p[from];
            }
        }
    }
}

// Trains the state on `count` samples (columns of x, targets d_re + i
// d_im, outputs y_re + i y_im; imaginary parts null for the real filters)
// through the splitter: the samples taken, count or, for knlms and krls,
// fewer when the state needs more room.
template <typename Split>
inline std::int32_t state_train_block(const state_settings& set, state_arrays* s,
                                      const double* x, const double* d_re, const double* d_im,
                                      std::int32_t count, double* y_re, double* y_im,
                                      const Split& split)
{
    std::int32_t taken = 0;
    switch (set.kind) {
    case state_knlms: {
        knlms_state st = knlms_of(*s);
        const knlms_params prm = {set.width, set.step, set.coherence, set.regularization};
        taken = knlms_train(&st, prm, x, d_re, d_im, count, y_re, y_im, split);
        s->n = st.n;
        break;
    }
    case state_krls: {
        krls_state st = krls_of(*s);
        const krls_params prm = {set.width, set.nu};
        taken = krls_train(&st, prm, x, d_re, d_im, count, y_re, y_im, split);
        s->n = st.n;
        break;
    }
    default: {
        swkrls_state st = swkrls_of(*s);
        const swkrls_params prm = {set.width, set.window, set.regularization};
        taken = swkrls_train(&st, prm, x, d_re, d_im, count, y_re, y_im, split);
        s->n = st.n;
        s->start = st.start;
        break;
    }
    }
    return taken;
}

// Estimated nanoseconds of one core for one sample with n centres (the
// window's inputs): its kernel values and its passes over the matrices.
inline double state_sample_ns(const state_settings& set, std::int32_t rows, std::int32_t n)
{
    const double values = n * kernel_value_ns(rows);
    switch (set.kind) {
    case state_knlms:
        return values + knlms_ns_per_centre * n;
    case state_krls:
        return values + elements_of(n) * krls_ns_per_element;
    default:
        return values + elements_of(n) * swkrls_ns_per_element;
    }
}

#endif // KAFMEX_CORE_TRAIN_STATE_H
