// Fixed-budget kernel RLS, host-free, on one real filter (the engine runs
// two of them for the complex kinds, one on the real and one on the
// imaginary targets, each with its own dictionary).
//
// The kernel is the real Gaussian kernel k(c, x) = exp(-((S / w) / w)),
// S = ||c - x||^2 summed in component order (gauss_kernel); c the
// regularization. The state: the n centres and their targets t,
// Kinv = inv(K + c I) of their kernel matrix, and alpha = Kinv t.
//
// Every sum runs over the centres in dictionary order from 0.0; a
// matrix-vector product r = A v is r_i = sum_j A_ij v_j in j order
// (formed column by column, each element accumulating in that order).
//
// One sample x, d:
//   1. y = k . alpha, k the kernel values of x against the centres (y = 0
//      with no centres);
//   2. x and d join, with b = k and dd = k(x, x) + c:
//        no centres: Kinv = 1 / dd;
//        otherwise u = Kinv b, g = 1 / (dd - b . u), f_i = (-u_i) * g,
//        Kinv <- [Kinv_ij - u_i * f_j, f; f', g];
//   3. alpha = Kinv t;
//   4. more than budget centres: r the first centre of smallest
//      |alpha_r| / Kinv_rr; with e = Kinv_rr and f_i = Kinv_ir (i != r),
//      Kinv <- Kinv_ij - (f_i * f_j) / e over i, j != r; centre r and its
//      target leave, and alpha = Kinv t.
//
// Kinv stays exactly symmetric (each update of Kinv_ij and Kinv_ji takes
// the same products), so row r is column r.
//
// Matrices are in panels of rows (filters/budget/budget_panels.h): entry
// (i, j) at panel_offset(i, j, room), room a multiple of panel_rows and at
// least budget + 1.
//
// The passes over Kinv (the product, the growth with alpha, the prune with
// alpha) run through a splitter by ranges of whole panels of rows, each
// element formed by one thread in the order above, so the bits do not
// depend on the splitter (filters/krlst.h).

#ifndef KAFMEX_FILTERS_FBKRLS_H
#define KAFMEX_FILTERS_FBKRLS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filters/krlst.h"

struct fbkrls_params {
    double width;           // kernel width w
    double regularization;  // c > 0
    std::int32_t budget;    // at most this many centres after a sample
};

struct fbkrls_state {
    std::int32_t rows;  // rows of a centre
    std::int32_t room;  // leading dimension, >= budget + 1
    std::int32_t n;     // centres in use
    double* centres;    // rows * room
    double* targets;    // room
    double* kinv;       // room * room
    double* alpha;      // room
    double* spare;      // room * room: Kinv pruned
    double* work;       // fbkrls_work_doubles(room)
};

// Scratch vectors: k, u, f.
inline std::size_t fbkrls_work_doubles(std::int32_t room)
{
    return 3 * static_cast<std::size_t>(room > 0 ? room : 0);
}

// Doubles of a state of `room` (work included), or 0 when that many bytes
// do not fit size_t.
inline std::size_t fbkrls_state_doubles(std::int32_t rows, std::int32_t room)
{
    const double r = room;
    const double total = r * rows + 2.0 * r * r + 2.0 * r + 3.0 * r;
    if (!(total * sizeof(double) < static_cast<double>(SIZE_MAX))) {
        return 0;
    }
    return static_cast<std::size_t>(total);
}

// Estimated nanoseconds of one core for the next sample of the state: its
// kernel values and its passes over Kinv.
inline double fbkrls_sample_ns(const fbkrls_state& s)
{
    return s.n * kernel_value_ns(s.rows) + elements_of(s.n + 1) * fbkrls_ns_per_element;
}

// The output at x (k scratch of n).
inline double fbkrls_predict(const fbkrls_state& s, const fbkrls_params& prm, const double* x,
                             double* k)
{
    if (s.n == 0) {
        return 0.0;
    }
    krlst_kernel_values(s.centres, s.rows, s.n, x, prm.width, k);
    return krlst_dot(k, s.alpha, s.n);
}

// Rows first .. first + count - 1 (of 0 .. n) of Kinv grown in place by u,
// f and g: [Kinv_ij - u_i * f_j, f; f', g], with those of alpha = (grown
// Kinv) t, each sum in j order from 0.0 (room a multiple of panel_rows):
// the old rows over the old columns in one walk, then column n, then row n.
KAFMEX_ISA_DISPATCH_WIDE
inline void fbkrls_grow_rows(double* kinv, std::int32_t room, std::int32_t n, const double* u,
                             const double* f, double g, const double* t, std::int32_t first,
                             std::int32_t count, double* alpha)
{
    const std::int32_t end = first + count;
    const std::int32_t top = end < n ? end : n;
    if (top > first) {
        fbkrls_update_pass pass = {kinv, room, u, f};
        const double* xs[1] = {t};
        double* ys[1] = {alpha};
        rows_walk<1>(pass, columns_to(n), xs, ys, first, top - first, rows_wide_panels());
        const double tn = t[n];
        for (std::int32_t i = first; i < top; ++i) {
            kinv[panel_offset(i, n, room)] = f[i];
            alpha[i] = alpha[i] + f[i] * tn;
        }
    }
    if (end > n) {
        double a = 0.0;
        for (std::int32_t j = 0; j < n; ++j) {
            kinv[panel_offset(n, j, room)] = f[j];
            a = a + f[j] * t[j];
        }
        kinv[panel_offset(n, n, room)] = g;
        alpha[n] = a + g * t[n];
    }
}

// Rows first .. first + count - 1 (of 0 .. n - 1) of Kinv (n + 1 centres)
// without r into `to`: Kinv_ij - (f_i * f_j) / e over i, j != r (output
// row o the row o, or o + 1 from r on), f its column r and e = Kinv_rr,
// with those of alpha = (pruned Kinv) t (t still with entry r, which no
// sum takes), each sum in column order from 0.0.
KAFMEX_ISA_DISPATCH_WIDE
inline void fbkrls_prune_rows(const double* kinv, double* to, std::int32_t room, std::int32_t n,
                              std::int32_t r, const double* f, double e, const double* t,
                              std::int32_t first, std::int32_t count, double* alpha)
{
    const std::int32_t end = first + count;
    const std::int32_t below = end < r ? end : r;
    const std::int32_t above = first > r ? first : r;
    const double* xs[1] = {t};
    double* ys[1] = {alpha};
    const walk_columns cols = {0, r, r + 1, n + 1};
    const bool wide = rows_wide_panels();
    if (below > first) {
        budget_cut_pass pass = {kinv, to, room, r, f, e, false};
        rows_walk<1>(pass, cols, xs, ys, first, below - first, wide);
    }
    if (end > above) {
        budget_cut_pass pass = {kinv, to, room, r, f, e, true};
        rows_walk<1>(pass, cols, xs, ys, above, end - above, wide);
    }
}

// One sample's training; returns the a priori output. The passes run
// through `split`.
template <typename Split = serial_rows>
inline double fbkrls_step(fbkrls_state* s, const fbkrls_params& prm, const double* x, double d,
                          const Split& split = Split())
{
    const std::int32_t n = s->n;
    const std::int32_t room = s->room;
    const std::int32_t rows = s->rows;
    const std::size_t column_bytes = sizeof(double) * static_cast<std::size_t>(rows);
    double* kinv = s->kinv;
    double* alpha = s->alpha;
    double* t = s->targets;
    const double dd = gauss_kernel(x, x, rows, prm.width) + prm.regularization;
    if (n == 0) {
        std::memcpy(s->centres, x, column_bytes);
        t[0] = d;
        kinv[0] = 1.0 / dd;
        alpha[0] = 0.0 + kinv[0] * d;
        s->n = 1;
        return 0.0;
    }
    double* b = s->work;
    double* u = b + room;
    double* f = u + room;
    krlst_kernel_values(s->centres, rows, n, x, prm.width, b);
    const double y = krlst_dot(b, alpha, n);

    // Grow Kinv in place, with alpha = Kinv t by its columns.
    krlst_times(kinv, room, n, b, u, split);
    const double g = 1.0 / (dd - krlst_dot(b, u, n));
    for (std::int32_t i = 0; i < n; ++i) {
        f[i] = (-u[i]) * g;
    }
    std::memcpy(s->centres + static_cast<std::ptrdiff_t>(n) * rows, x, column_bytes);
    t[n] = d;
    const std::int32_t grown = n + 1;
    split(grown, elements_of(grown) * budget_ns_per_update, [&](std::int32_t first,
                                                                 std::int32_t count) {
        fbkrls_grow_rows(kinv, room, n, u, f, g, t, first, count, alpha);
    });
    if (grown <= prm.budget) {
        s->n = grown;
        return y;
    }

    // Prune: the centre of smallest |alpha_r| / Kinv_rr, then Kinv without
    // r into the spare matrix, with alpha anew by its columns.
    std::int32_t r = 0;
    double best = std::fabs(alpha[0]) / kinv[0];
    for (std::int32_t i = 1; i < grown; ++i) {
        const double score = std::fabs(alpha[i]) / kinv[krlst_at(i, i, room)];
        if (score < best) {
            best = score;
            r = i;
        }
    }
    const double e = kinv[krlst_at(r, r, room)];
    for (std::int32_t i = 0; i < grown; ++i) {
        f[i] = kinv[krlst_at(i, r, room)];
    }
    double* to = s->spare;
    split(n, elements_of(n) * budget_ns_per_update, [&](std::int32_t first, std::int32_t count) {
        fbkrls_prune_rows(kinv, to, room, n, r, f, e, t, first, count, alpha);
    });
    for (std::int32_t i = r; i < n; ++i) {
        t[i] = t[i + 1];
    }
    for (std::int32_t c = r; c < n; ++c) {
        std::memcpy(s->centres + static_cast<std::ptrdiff_t>(c) * rows,
                    s->centres + static_cast<std::ptrdiff_t>(c + 1) * rows, column_bytes);
    }
    double* pruned = s->spare;
    s->spare = kinv;
    s->kinv = pruned;
    s->n = n;
    return y;
}

#endif // KAFMEX_FILTERS_FBKRLS_H
