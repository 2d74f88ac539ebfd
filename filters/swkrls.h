// Sliding-window kernel RLS, real and complexified, as a host-free
// recursion over a block of samples.
//
// The kernel is the real Gaussian kernel of gauss_kernel; the complexified
// filter runs on the stacked inputs [Re x; Im x] with complex targets and
// coefficients (two real vectors), and is bit for bit two real filters on
// the real and the imaginary targets (Kinv depends on the inputs only).
//
// The window holds the last n <= L inputs and their targets t, in the
// order they came (the dictionary order: centre 0 is the oldest). One
// sample x_n, d_n:
//
//   n = 0: the window becomes (x_n), (d_n), Kinv = 1 / (k(x_n, x_n) + c),
//          y_n = 0;
//   n > 0: b_i = k(c_i, x_n) (the column walk of kernels/columns.h), kb = Kinv b,
//          y_n = sum_i b_i alpha_i;
//          g = 1 / ((k(x_n, x_n) + c) - sum_i b_i kb_i);
//          the grown matrix, of n + 1 rows and columns,
//            G_ij = Kinv_ij + g * (kb_i * kb_j)  (i, j < n),
//            G_in = G_ni = -(g * kb_i),  G_nn = g;
//          x_n, d_n join the window. When it then holds L + 1, the oldest
//          leaves: with f_i = G_i0 and ie = 1 / G_00,
//            Kinv_(i-1)(j-1) = G_ij - (f_i * f_j) * ie  (i, j = 1 .. n);
//          otherwise Kinv = G;
//   then alpha = Kinv t.
//
// Sums start at 0.0 and run in the window's order; matrix products are
// row sums (filters/rows/panels.h). Every element formula is symmetric in i and j,
// so Kinv stays exactly symmetric.
//
// Storage: the window lives in a ring of L + 1 slots. The inputs, targets,
// coefficients and the rows and columns of Kinv (in panels, filters/rows/panels.h)
// of the window's i-th input are in slot (start + i) mod (L + 1); a new
// input takes the slot after the newest, which is free, and when the
// oldest leaves, start moves on by one. So nothing moves when the window
// slides: each element of Kinv stays in its place, and each sample's one
// pass over the matrix updates it in place, row by row (swkrls_pass_rows:
// a range of the window's rows on any thread gives the same bits),
// forming from the same elements alpha and Kinv b for the next sample of
// the block, whose kernel values against the new window are formed before
// the pass.

#ifndef KAFMEX_CORE_TRAIN_SWKRLS_H
#define KAFMEX_CORE_TRAIN_SWKRLS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/columns.h"
#include "kernels/integers.h"
#include "kernels/isa.h"
#include "kernels/pair_kernels.h"
#include "filters/rows/panels.h"

struct swkrls_params {
    double width;           // kernel width w
    std::int32_t window;    // L >= 1
    double regularization;  // c >= 0
};

// A filter's state. All memory is the caller's. Arrays are indexed by slot
// (0 .. window, see above), the window's input i in slot (start + i) mod
// (window + 1).
struct swkrls_state {
    std::int32_t rows;   // M, the rows of a centre and of an input (2M stacked
                         // for the complexified filter)
    std::int32_t room;   // a multiple of panel_rows, at least window + 1
                         // (train_room(window + 1)), or for a call that
                         // never fills the ring at least start + n + count
                         // (slots beyond them are never used): the column
                         // count of centres and the size of the panels of
                         // kinv
    std::int32_t n;      // inputs in the window, 0 .. window
    std::int32_t start;  // the slot of the oldest input, 0 .. window
    double* centres;     // rows * room doubles: slot s in column s
    double* targets_re;  // room doubles: the targets by slot
    double* targets_im;  // room doubles, or null for the real filter
    double* coef_re;     // room doubles: alpha = Kinv t by slot
    double* coef_im;     // room doubles, or null for the real filter
    double* kinv;        // room * room doubles in panels: the element of the
                         // inputs in slots a and b at panel_offset(a, b, room);
                         // best on a 64-byte boundary (see panel_rows)
    double* work;        // swkrls_work_doubles(room) doubles of scratch
};

// Scratch of swkrls_train: b, Kinv b, the next sample's two, f.
inline std::size_t swkrls_work_doubles(std::int32_t room)
{
    return 5 * static_cast<std::size_t>(room > 0 ? room : 0);
}

// Every double of a state of `room` for inputs of `rows` rows, work
// included.
inline std::size_t swkrls_state_doubles(std::int32_t rows, std::int32_t room, bool cx)
{
    const std::size_t r = static_cast<std::size_t>(room > 0 ? room : 0);
    return r * static_cast<std::size_t>(rows > 0 ? rows : 0) + (cx ? 4 : 2) * r + r * r +
           swkrls_work_doubles(room);
}

// The slot of the window's input i.
inline std::int32_t swkrls_slot(std::int32_t start, std::int32_t i, std::int32_t slots)
{
    const std::int32_t s = start + i;
    return s < slots ? s : s - slots;
}

// The slots of the window's inputs first .. first + count - 1: one or two
// ranges of slots, [at[0], at[0] + count[0]) then [at[1], at[1] +
// count[1]), in window order.
struct slot_ranges {
    std::int32_t at[2];
    std::int32_t count[2];
};

inline slot_ranges swkrls_slots(std::int32_t start, std::int32_t slots, std::int32_t first,
                                std::int32_t count)
{
    if (count <= 0) {
        return {{0, 0}, {0, 0}};
    }
    const std::int32_t a = swkrls_slot(start, first, slots);
    const std::int32_t head = slots - a < count ? slots - a : count;
    return {{a, 0}, {head, count - head}};
}

// The window's columns, n from `start`, in window order.
inline walk_columns swkrls_columns(std::int32_t start, std::int32_t n, std::int32_t slots)
{
    const std::int32_t a1 = start + n < slots ? start + n : slots;
    return {start, a1, 0, start + n - a1};
}

// sum_i u_i v_i over the window's n inputs from `start`, in window order.
inline double swkrls_dot(const double* u, const double* v, std::int32_t start, std::int32_t n,
                         std::int32_t slots)
{
    double s = 0.0;
    const slot_ranges r = swkrls_slots(start, slots, 0, n);
    for (int k = 0; k < 2; ++k) {
        for (std::int32_t i = r.at[k]; i < r.at[k] + r.count[k]; ++i) {
            s = s + u[i] * v[i];
        }
    }
    return s;
}

// What one sample's pass reads and writes: the matrix in place, over the
// new window (n inputs from start, the newest in slot `last`), and up to
// three row sums of the new elements: ys[v][a] = sum_b Kinv_ab xs[v][b].
struct swkrls_pass {
    double* kinv;
    std::int32_t room;
    std::int32_t slots;
    std::int32_t start;
    std::int32_t n;
    std::int32_t last;   // the newest input's slot
    bool shrink;         // whether the oldest input left
    const double* kb;    // Kinv b of the old window, by slot
    double g;
    const double* f;     // f by slot (shrink only): G's column of the oldest
    double ie;
    int sums;
    const double* xs[3];
    double* ys[3];
};

// Elements of the rows of inputs that were in the window before: G from
// the old matrix (or the new input's column), downdated when Shrink.
template <bool Shrink>
struct swkrls_old_rows {
    const swkrls_pass& p;

    template <typename T>
    KAFMEX_BLOCK_INLINE void element(std::int32_t j, std::int32_t i, T* out) const
    {
        double* at = p.kinv + panel_offset(i, j, p.room);
        T kbi;
        rows_load(p.kb + i, &kbi);
        T v;
        if (j != p.last) {
            rows_load(at, &v);
            v = v + p.g * (kbi * p.kb[j]);
        } else {
            v = -(p.g * kbi);
        }
        if (Shrink) {
            T fi;
            rows_load(p.f + i, &fi);
            v = v - (fi * p.f[j]) * p.ie;
        }
        rows_store(at, v);
        *out = v;
    }
};

// Elements of the new input's row, downdated when Shrink: a single row,
// walked with T = double only.
template <bool Shrink>
struct swkrls_new_row {
    const swkrls_pass& p;

    template <typename T>
    KAFMEX_BLOCK_INLINE void element(std::int32_t j, std::int32_t i, double* out) const
    {
        double v = j != p.last ? -(p.g * p.kb[j]) : p.g;
        if (Shrink) {
            v = v - (p.f[p.last] * p.f[j]) * p.ie;
        }
        p.kinv[panel_offset(i, j, p.room)] = v;
        *out = v;
    }
};

template <int V, bool Shrink>
KAFMEX_BLOCK_INLINE void swkrls_walk(const swkrls_pass& p, std::int32_t first,
                                     std::int32_t count, bool wide)
{
    const walk_columns cols = swkrls_columns(p.start, p.n, p.slots);
    const std::int32_t end = first + count;
    const std::int32_t old_end = end < p.n - 1 ? end : p.n - 1;
    swkrls_old_rows<Shrink> old_rows = {p};
    const slot_ranges r = swkrls_slots(p.start, p.slots, first, old_end - first);
    for (int k = 0; k < 2; ++k) {
        rows_walk<V>(old_rows, cols, p.xs, p.ys, r.at[k], r.count[k], wide);
    }
    if (end == p.n) {
        swkrls_new_row<Shrink> new_row = {p};
        rows_group<double, 1, V>(new_row, cols, p.xs, p.ys, p.last);
    }
}

// The new window's inputs first .. first + count - 1 (in window order):
// their rows of the matrix, updated in place, and their row sums. A task
// owns those rows of the matrix and of every ys[v].
KAFMEX_ISA_DISPATCH_WIDE
inline void swkrls_pass_rows(const swkrls_pass& pass, std::int32_t first, std::int32_t count)
{
    // A copy of its own: the stores into the matrix and the sums cannot
    // reach it, so its members stay in registers.
    const swkrls_pass p = pass;
    const bool wide = rows_wide_panels();
    switch (p.sums) {
    case 1:
        p.shrink ? swkrls_walk<1, true>(p, first, count, wide) : swkrls_walk<1, false>(p, first, count, wide);
        break;
    case 2:
        p.shrink ? swkrls_walk<2, true>(p, first, count, wide) : swkrls_walk<2, false>(p, first, count, wide);
        break;
    default:
        p.shrink ? swkrls_walk<3, true>(p, first, count, wide) : swkrls_walk<3, false>(p, first, count, wide);
        break;
    }
}

// Trains the filter in `s` on `count` samples, as krls_train takes them
// (column j of x, targets d_re[j] + i d_im[j], outputs y_re[j], y_im[j];
// the imaginary parts null for the real filter, targets_im and coef_im
// with them). Returns the samples taken: count, or 0 when the state cannot
// hold the window (window < 1, room not a multiple of panel_rows or below
// both window + 1 and start + n + count, n > window, start outside 0 ..
// window). The kernel values
// and the passes over Kinv run through `split` (serial_rows: on the
// calling thread), with the same bits for every splitter.
template <typename Split = serial_rows>
inline std::int32_t swkrls_train(swkrls_state* s, const swkrls_params& prm, const double* x,
                                 const double* d_re, const double* d_im, std::int32_t count,
                                 double* y_re, double* y_im, const Split& split = Split())
{
    const std::int32_t window = prm.window;
    if (window < 1 || s->room % panel_rows != 0 || s->n < 0 || s->n > window ||
        s->start < 0 || s->start > window || count < 0) {
        return 0;
    }
    // The slots this call uses: the whole ring, or when it does not reach
    // the ring's end, those up to the last sample's.
    const std::int64_t used = static_cast<std::int64_t>(s->start) + s->n + count;
    if (s->room <= window && s->room < used) {
        return 0;
    }
    const bool cx = s->coef_im != nullptr;
    const std::int32_t m = s->rows;
    const std::int32_t room = s->room;
    const std::int32_t slots = window + 1;
    const double w = prm.width;
    const double c = prm.regularization;
    double* b = s->work;
    double* kb = b + room;
    double* b_next = kb + room;
    double* kb_next = b_next + room;
    double* f = kb_next + room;
    const std::size_t column_bytes = sizeof(double) * static_cast<std::size_t>(m);

    // The kernel values of input xv against the window's inputs (n from
    // start) into v, by slot.
    auto kernels = [&](const double* xv, std::int32_t start, std::int32_t n, double* v) {
        split(n, n * kernel_value_ns(m), [&](std::int32_t first, std::int32_t rows) {
            const slot_ranges r = swkrls_slots(start, slots, first, rows);
            for (int k = 0; k < 2; ++k) {
                gauss_column_values(s->centres, xv, m, r.at[k], r.count[k], w, v + r.at[k]);
            }
        });
    };

    // Whether b and kb hold this sample's values (formed by the previous
    // sample's pass).
    bool have_kb = false;
    for (std::int32_t taken = 0; taken < count; ++taken) {
        const double* xn = x + column_offset(taken, m);
        const double kxx = gauss_kernel(xn, xn, m, w);
        const std::int32_t n = s->n;
        const std::int32_t start = s->start;
        if (n == 0) {
            std::memcpy(s->centres + column_offset(start, m), xn, column_bytes);
            double* k0 = s->kinv + panel_offset(start, start, room);
            *k0 = 1.0 / (kxx + c);
            s->targets_re[start] = d_re[taken];
            s->coef_re[start] = 0.0 + *k0 * d_re[taken];
            y_re[taken] = 0.0;
            if (cx) {
                s->targets_im[start] = d_im[taken];
                s->coef_im[start] = 0.0 + *k0 * d_im[taken];
                y_im[taken] = 0.0;
            }
            s->n = 1;
            have_kb = false;
            continue;
        }

        if (!have_kb) {
            kernels(xn, start, n, b);
            const walk_columns cols = swkrls_columns(start, n, slots);
            split(n, elements_of(n) * rows_ns_per_product, [&](std::int32_t first, std::int32_t rows) {
                const slot_ranges r = swkrls_slots(start, slots, first, rows);
                for (int k = 0; k < 2; ++k) {
                    rows_times_columns(s->kinv, room, cols, b, r.at[k], r.count[k], kb);
                }
            });
        }
        y_re[taken] = swkrls_dot(b, s->coef_re, start, n, slots);
        if (cx) {
            y_im[taken] = swkrls_dot(b, s->coef_im, start, n, slots);
        }
        const double g = 1.0 / ((kxx + c) - swkrls_dot(b, kb, start, n, slots));

        swkrls_pass p;
        p.kinv = s->kinv;
        p.room = room;
        p.slots = slots;
        p.last = swkrls_slot(start, n, slots);
        p.shrink = n >= window;
        p.kb = kb;
        p.g = g;
        p.f = f;
        p.ie = 0.0;
        if (p.shrink) {
            // G's column of the oldest input, f_i = G_i0, from the matrix
            // before the pass changes it.
            const double kb0 = kb[start];
            p.ie = 1.0 / (s->kinv[panel_offset(start, start, room)] + g * (kb0 * kb0));
            const slot_ranges r = swkrls_slots(start, slots, 1, n - 1);
            for (int k = 0; k < 2; ++k) {
                for (std::int32_t i = r.at[k]; i < r.at[k] + r.count[k]; ++i) {
                    f[i] = s->kinv[panel_offset(i, start, room)] + g * (kb[i] * kb0);
                }
            }
            f[p.last] = -(g * kb0);
        }

        // x_n, d_n take the free slot after the newest; the oldest leaves
        // when the window is full.
        std::memcpy(s->centres + column_offset(p.last, m), xn, column_bytes);
        s->targets_re[p.last] = d_re[taken];
        if (cx) {
            s->targets_im[p.last] = d_im[taken];
        }
        p.start = p.shrink ? swkrls_slot(start, 1, slots) : start;
        p.n = p.shrink ? n : n + 1;

        const bool next = taken + 1 < count;
        if (next) {
            kernels(x + column_offset(taken + 1, m), p.start, p.n, b_next);
        }
        p.sums = 0;
        p.xs[p.sums] = s->targets_re;
        p.ys[p.sums++] = s->coef_re;
        if (cx) {
            p.xs[p.sums] = s->targets_im;
            p.ys[p.sums++] = s->coef_im;
        }
        if (next) {
            p.xs[p.sums] = b_next;
            p.ys[p.sums++] = kb_next;
        }
        split(p.n, elements_of(p.n) * rows_ns_per_window, [&](std::int32_t first, std::int32_t rows) {
            swkrls_pass_rows(p, first, rows);
        });

        double* swap = b;
        b = b_next;
        b_next = swap;
        swap = kb;
        kb = kb_next;
        kb_next = swap;
        s->n = p.n;
        s->start = p.start;
        have_kb = next;
    }
    return count;
}

#endif // KAFMEX_CORE_TRAIN_SWKRLS_H
