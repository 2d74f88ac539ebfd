// Kernel RLS with approximate linear dependence (ALD), real and
// complexified, as a host-free recursion over a block of samples.
//
// The kernel is the real Gaussian kernel k(c, x) = exp(-((S / w) / w)),
// S = ||c - x||^2 summed in component order (gauss_kernel). The
// complexified filter runs on the stacked inputs [Re x; Im x] (2M rows)
// with complex targets and coefficients: Kinv and P depend on the inputs
// only and are real, the coefficients are two real vectors, and every
// operation on the real parts is the one the real filter makes on real
// targets, so its real and imaginary parts are, bit for bit, two real
// filters on the real and on the imaginary targets.
//
// One sample x_n, d_n with n centres (k, a, t vectors of n; sums are
// dot_in_order, matrix products rows_times, both in increasing index):
//
//   first sample (no centre): centre x_1, Kinv = 1 / k(x_1, x_1),
//     alpha = d_1 / k(x_1, x_1), P = 1, y_1 = 0;
//   k_i   = k(c_i, x_n), i = 0 .. n-1, by the column walk of kernels/columns.h;
//   a     = Kinv k;  delta = k(x_n, x_n) - sum_i k_i a_i;
//   y_n   = sum_i k_i alpha_i;  e_n = d_n - y_n;
//   delta > nu: x_n becomes centre n,
//     Kinv_ij <- (delta * Kinv_ij + a_i * a_j) / delta   (i, j < n),
//     Kinv_in = Kinv_ni <- (-a_i) / delta,  Kinv_nn <- 1 / delta,
//     P_in = P_ni <- 0,  P_nn <- 1,
//     alpha_i <- alpha_i - (a_i * e_n) / delta,  alpha_n <- e_n / delta;
//   otherwise:
//     t = P a;  s = 1 + sum_i a_i t_i;  r = 1 / s;  q_i = t_i * r;
//     P_ij <- P_ij - (t_i * t_j) * r;
//     alpha_i <- alpha_i + (Kinv q)_i * e_n.
//
// This is q = P a / (1 + a' P a), P <- P - q (a' P), alpha <- alpha +
// Kinv q e_n with a' P taken as (P a)': P starts at 1 and every update
// keeps it exactly symmetric, so the two are the same bits. The sums start
// at 0.0; only s adds its sum to 1.
//
// Kinv and P are stored in panels of 8 rows (filters/rows/panels.h). The passes
// over them are organised by rows: rows_times and rows_downdate_times
// form each row's values and sums on their own, so a range of rows can go
// to any thread with the same bits. Per sample that does not become a
// centre each matrix is walked once: the pass over Kinv forms a for this
// sample and Kinv q of the previous one, the pass over P applies the
// previous sample's downdate and forms t = P a for this one.
// The previous sample's coefficient update is applied before this
// sample's output is formed, and every pending update is applied before
// krls_train returns, so the bits do not depend on how the samples are
// split into calls.

#ifndef KAFMEX_CORE_TRAIN_KRLS_H
#define KAFMEX_CORE_TRAIN_KRLS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/columns.h"
#include "kernels/integers.h"
#include "kernels/isa.h"
#include "kernels/pair_kernels.h"
#include "filters/rows/panels.h"

struct krls_params {
    double width;  // kernel width w
    double nu;     // ALD threshold: a sample with delta > nu becomes a centre
};

// A filter's state. All memory is the caller's; krls_train reads and
// writes only the sizes given here.
struct krls_state {
    std::int32_t rows;  // M, the rows of a centre and of an input (2M stacked
                        // for the complexified filter)
    std::int32_t room;  // centres the memory holds, a multiple of panel_rows
                        // (train_room): the column count of centres and the
                        // size of the panels of kinv and p
    std::int32_t n;     // centres in use, 0 .. room
    double* centres;    // rows * room doubles: centre i in column i
    double* coef_re;    // room doubles: alpha (its real parts)
    double* coef_im;    // room doubles: imaginary parts of alpha, or null for
                        // the real filter
    double* kinv;       // room * room doubles in panels (filters/rows/panels.h):
                        // Kinv_ij at panel_offset(i, j, room), i, j < n;
                        // best on a 64-byte boundary (see panel_rows)
    double* p;          // room * room doubles, likewise: P
    double* work;       // krls_work_doubles(room) doubles of scratch
};

// Scratch of krls_train: k, a, t, the previous t, q and Kinv q.
inline std::size_t krls_work_doubles(std::int32_t room)
{
    return 6 * static_cast<std::size_t>(room > 0 ? room : 0);
}

// Every double of a state of `room` centres of `rows` rows, work included.
inline std::size_t krls_state_doubles(std::int32_t rows, std::int32_t room, bool cx)
{
    const std::size_t r = static_cast<std::size_t>(room > 0 ? room : 0);
    return r * static_cast<std::size_t>(rows > 0 ? rows : 0) + (cx ? 2 : 1) * r + 2 * r * r +
           krls_work_doubles(room);
}

// The filter of `from` into the memory of `to` (same rows and kind,
// to->room >= from.n): to grow the room between calls.
inline void krls_copy_state(const krls_state& from, krls_state* to)
{
    const std::int32_t n = from.n;
    copy_expansion(from.centres, from.coef_re, from.coef_im, from.rows, n, to->centres,
                   to->coef_re, to->coef_im);
    copy_panels(from.kinv, from.room, n, to->kinv, to->room);
    copy_panels(from.p, from.room, n, to->p, to->room);
    to->n = n;
}

// Rows first .. first + count - 1 (of 0 .. n) of Kinv and P (in panels of
// `room`) grown from n to n + 1 centres by the vector a and delta: a task
// owns its rows.
KAFMEX_ISA_DISPATCH
inline void krls_grow_rows(double* kinv, double* p, std::int32_t room, std::int32_t n,
                           const double* a, double delta, std::int32_t first,
                           std::int32_t count)
{
    const std::int32_t end = first + count;
    const std::int32_t old_end = end < n ? end : n;
    for (std::int32_t i0 = first; i0 < old_end;) {
        const std::int32_t panel_end = (i0 / panel_rows + 1) * panel_rows;
        const std::int32_t rows = (old_end < panel_end ? old_end : panel_end) - i0;
        for (std::int32_t j = 0; j < n; ++j) {
            double* kj = kinv + panel_offset(i0, j, room);
            const double aj = a[j];
            for (std::int32_t r = 0; r < rows; ++r) {
                kj[r] = (delta * kj[r] + a[i0 + r] * aj) / delta;
            }
        }
        double* kn = kinv + panel_offset(i0, n, room);
        double* pn = p + panel_offset(i0, n, room);
        for (std::int32_t r = 0; r < rows; ++r) {
            kn[r] = (-a[i0 + r]) / delta;
            pn[r] = 0.0;
        }
        i0 += rows;
    }
    if (end > n) {
        for (std::int32_t j = 0; j < n; ++j) {
            kinv[panel_offset(n, j, room)] = (-a[j]) / delta;
            p[panel_offset(n, j, room)] = 0.0;
        }
        kinv[panel_offset(n, n, room)] = 1.0 / delta;
        p[panel_offset(n, n, room)] = 1.0;
    }
}

// Elements first .. end - 1 (of 0 .. n) of coefficients grown from n to
// n + 1 centres by a, the error e and delta: alpha_i - (a_i * e) / delta
// for the old centres, e / delta for the new one.
inline void krls_grow_coefficients(double* alpha, const double* a, double e, double delta,
                                   std::int32_t n, std::int32_t first, std::int32_t end)
{
    const std::int32_t old_end = end < n ? end : n;
    for (std::int32_t i = first; i < old_end; ++i) {
        alpha[i] = alpha[i] - (a[i] * e) / delta;
    }
    if (end > n) {
        alpha[n] = e / delta;
    }
}

// The pass over P: with t the downdate P <- P - (t t') r, then with x
// y = P x, through the splitter.
template <typename Split>
inline void krls_downdate(krls_state* s, const Split& split, const double* t, double r,
                          const double* x, double* y)
{
    const std::int32_t n = s->n;
    split(n, elements_of(n) * rows_ns_per_downdate, [&](std::int32_t first, std::int32_t rows) {
        rows_downdate_times(s->p, s->room, n, t, r, x, first, rows, y);
    });
}

// Trains the filter in `s` on `count` samples: input j is column j of x
// (s->rows rows, column-major), its target d_re[j] (+ i d_im[j] for the
// complexified filter, whose d_im, s->coef_im and y_im are all given; for
// the real filter all three are null). Writes the a priori outputs into
// y_re[j] (and y_im[j]) and returns the number of samples taken: count, or
// fewer when a sample would need a centre beyond s->room (the state is
// then that after the samples taken; give it more room with
// krls_copy_state and call again from the first sample not taken), and 0
// when s->room is not a multiple of panel_rows. The
// kernel values and the passes over Kinv and P run through `split`
// (serial_rows: all on the calling thread), with the same bits for every
// splitter.
template <typename Split = serial_rows>
inline std::int32_t krls_train(krls_state* s, const krls_params& prm, const double* x,
                               const double* d_re, const double* d_im, std::int32_t count,
                               double* y_re, double* y_im, const Split& split = Split())
{
    const bool cx = s->coef_im != nullptr;
    const std::int32_t m = s->rows;
    const std::int32_t room = s->room;
    if (room % panel_rows != 0) {
        return 0;
    }
    const double w = prm.width;
    double* k = s->work;
    double* a = k + room;
    double* t = a + room;
    double* t_prev = t + room;
    double* q_prev = t_prev + room;
    double* u = q_prev + room;
    double* alpha_re = s->coef_re;
    double* alpha_im = s->coef_im;

    // The previous sample's updates of P and alpha when it did not become a
    // centre: its t (t_prev), r and q (q_prev), and its error.
    bool pending = false;
    double r_prev = 0.0;
    double e_prev_re = 0.0;
    double e_prev_im = 0.0;

    std::int32_t taken = 0;
    for (; taken < count; ++taken) {
        const double* xn = x + column_offset(taken, m);
        const double d_n_re = d_re[taken];
        const double d_n_im = cx ? d_im[taken] : 0.0;
        const double kxx = gauss_kernel(xn, xn, m, w);
        const std::int32_t n = s->n;
        if (n == 0) {
            if (room < 1) {
                break;
            }
            std::memcpy(s->centres, xn, sizeof(double) * static_cast<std::size_t>(m));
            s->kinv[0] = 1.0 / kxx;
            s->p[0] = 1.0;
            alpha_re[0] = d_n_re / kxx;
            y_re[taken] = 0.0;
            if (cx) {
                alpha_im[0] = d_n_im / kxx;
                y_im[taken] = 0.0;
            }
            s->n = 1;
            continue;
        }

        const double* q = pending ? q_prev : nullptr;
        split(n, n * kernel_value_ns(m), [&](std::int32_t first, std::int32_t rows) {
            gauss_column_values(s->centres, xn, m, first, rows, w, k + first);
        });
        split(n, elements_of(n) * rows_ns_per_product * (pending ? 2 : 1),
              [&](std::int32_t first, std::int32_t rows) {
                  rows_times(s->kinv, room, n, k, q, first, rows, a, u);
              });
        if (pending) {
            add_scaled(alpha_re, u, e_prev_re, n);
            if (cx) {
                add_scaled(alpha_im, u, e_prev_im, n);
            }
        }
        const double delta = kxx - dot_in_order(k, a, n);
        const double yr = dot_in_order(k, alpha_re, n);
        const double yi = cx ? dot_in_order(k, alpha_im, n) : 0.0;
        const double er = d_n_re - yr;
        const double ei = d_n_im - yi;

        if (delta > prm.nu) {
            if (pending) {
                krls_downdate(s, split, t_prev, r_prev, nullptr, nullptr);
                pending = false;
            }
            if (n == room) {
                break;
            }
            split(n + 1, elements_of(n) * rows_ns_per_growth, [&](std::int32_t first, std::int32_t rows) {
                krls_grow_rows(s->kinv, s->p, room, n, a, delta, first, rows);
            });
            krls_grow_coefficients(alpha_re, a, er, delta, n, 0, n + 1);
            if (cx) {
                krls_grow_coefficients(alpha_im, a, ei, delta, n, 0, n + 1);
            }
            std::memcpy(s->centres + column_offset(n, m), xn,
                        sizeof(double) * static_cast<std::size_t>(m));
            s->n = n + 1;
        } else {
            krls_downdate(s, split, pending ? t_prev : nullptr, r_prev, a, t);
            const double r = 1.0 / (1.0 + dot_in_order(a, t, n));
            for (std::int32_t i = 0; i < n; ++i) {
                q_prev[i] = t[i] * r;
            }
            double* swap = t_prev;
            t_prev = t;
            t = swap;
            r_prev = r;
            e_prev_re = er;
            e_prev_im = ei;
            pending = true;
        }
        y_re[taken] = yr;
        if (cx) {
            y_im[taken] = yi;
        }
    }

    if (pending) {
        const std::int32_t n = s->n;
        krls_downdate(s, split, t_prev, r_prev, nullptr, nullptr);
        split(n, elements_of(n) * rows_ns_per_product, [&](std::int32_t first, std::int32_t rows) {
            rows_times(s->kinv, room, n, q_prev, nullptr, first, rows, u, nullptr);
        });
        add_scaled(alpha_re, u, e_prev_re, n);
        if (cx) {
            add_scaled(alpha_im, u, e_prev_im, n);
        }
    }
    return taken;
}


#endif // KAFMEX_CORE_TRAIN_KRLS_H
