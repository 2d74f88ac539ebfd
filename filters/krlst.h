// KRLS-T: kernel recursive least squares tracker, a Gaussian-process view
// of kernel RLS with a forgetting factor and a fixed dictionary budget,
// host-free, on one real filter (the engine runs two of them for the
// complex kinds, one on the real and one on the imaginary targets, each
// with its own dictionary).
//
// The kernel is the real Gaussian kernel k(c, x) = exp(-((S / w) / w)),
// S = ||c - x||^2 summed in component order (gauss_kernel), j the jitter.
// The state: the n centres, Q = inv(K + j I) of their kernel matrix K, the
// posterior mean mu and covariance Sigma, K itself, and nums and dens of
// the signal power s02 = nums / dens.
//
// Every sum below runs over the centres in dictionary order from 0.0; a
// matrix-vector product r = A v is r_i = sum_c A_ic v_c in c order (formed
// column by column, each element accumulating in that order).
//
// One sample x, d. With no centres: y = 0, v = NaN; kxx = k(x, x) + j,
//   Q = 1 / kxx, mu = (d * kxx) / (kxx + sn2),
//   Sigma = kxx - (kxx * kxx) / (kxx + sn2), K = k(x, x),
//   nums = (d * d) / (kxx + sn2), dens = 1.
// Otherwise, kt the kernel values of x against the centres, ktt = k(x, x) + j,
// q = Q kt:
//   a priori (the state before the sample, as krlst_predict gives it):
//     y = q . mu;  v = s02 * (sn2 + sf2), sf2 = max((ktt - kt . q) + q . h0, 0),
//     h0 = Sigma q, s02 = nums / dens;
//   1. forget (lambda < 1): Sigma_ic <- lambda * Sigma_ic + (1 - lambda) * G_ic,
//      G = K + j I (G_ic = K_ic off the diagonal, K_ii + j on it);
//      mu_i <- sqrt(lambda) * mu_i. With lambda = 1 the step is skipped,
//      which leaves the same values (lambda * s + 0 * g = s);
//   2. predict: yhat = q . mu; gamma2 = max(ktt - kt . q, 0); h = Sigma q;
//      sf2 = max(gamma2 + q . h, 0); sy2 = sn2 + sf2;
//   3. grow, with p = [q; -1], p2 = [h; sf2], e = d - yhat, c = e / sy2:
//      Q_ic <- Q0_ic + (p_i * p_c) / gamma2 (Q0 = [Q 0; 0 0]);
//      mu_i <- mu0_i + c * p2_i (mu0 = [mu; yhat]);
//      Sigma_ic <- S0_ic - (p2_i * p2_c) / sy2 (S0 = [Sigma h; h' sf2]);
//      K gains kt and k(x, x); x joins the centres;
//   4. signal power: nums <- nums + (lambda * (e * e)) / sy2;
//      dens <- dens + lambda;
//   5. prune, when gamma2 < j or gamma2 = 0 (the newest centre r = n
//      leaves), or when n + 1 > budget (r the first centre of smallest
//      |(Q mu)_r / Q_rr|, with the grown Q and mu):
//      r = n: Q is the Q before step 3 (no division by gamma2 is kept);
//      otherwise Q <- Q_(-r,-r) - (Q_ir * Q_rc) / Q_rr over i, c != r;
//      mu, Sigma, K and the centres lose entry r.
//      gamma2 < j / 10 is counted: the jitter is too small for the data.
//
// gamma2 = 0 only happens with j = 0; the newest centre then leaves as
// with gamma2 < j, since its growth of Q would divide by 0.
//
// Q stays exactly symmetric (every update of Q_ic and Q_ci takes the same
// products), so row r of Q is its column r.
//
// Matrices are in panels of rows (filters/budget/budget_panels.h): entry
// (i, c) at panel_offset(i, c, room), room a multiple of panel_rows and at
// least budget + 1.
//
// The passes over the n-by-n matrices (the products, the forgetting, the
// growth, the prune and the copies) run through a splitter by ranges of
// whole panels of rows (serial_rows, all on the calling thread; or a team
// of the pool, filters/budget/budget_team.h). Each element of a pass is
// formed by one thread in the order above, with every sum over c kept in
// its row, so the bits do not depend on the splitter.

#ifndef KAFMEX_FILTERS_KRLST_H
#define KAFMEX_FILTERS_KRLST_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kernels/isa.h"
#include "kernels/pair_kernels.h"
#include "filters/budget/budget_panels.h"
#include "filters/budget/budget_passes.h"
#include "filters/rows/panels.h"
#include "runtime/costs.h"

struct krlst_params {
    double width;    // kernel width w
    double lambda;   // forgetting factor, 0 < lambda <= 1
    double sn2;      // noise power, > 0
    double jitter;   // j >= 0
    std::int32_t budget;  // at most this many centres after a sample
};

// A filter's state in the caller's memory (krlst_state_doubles).
struct krlst_state {
    std::int32_t rows;  // rows of a centre
    std::int32_t room;  // leading dimension, >= budget + 1
    std::int32_t n;     // centres in use
    double* centres;    // rows * room
    double* q;          // room * room: Q
    double* sigma;      // room * room: Sigma
    double* kmat;       // room * room: K
    double* mu;         // room
    double nums;
    double dens;
    double* spare;      // room * room: the grown Q while a centre is chosen
    double* work;       // krlst_work_doubles(room)
};

// Scratch vectors: kt, q, h, h0, Q mu, Q's column r.
inline std::size_t krlst_work_doubles(std::int32_t room)
{
    return 6 * static_cast<std::size_t>(room > 0 ? room : 0);
}

// Doubles of a state of `room` (work included), or 0 when that many bytes
// do not fit size_t.
inline std::size_t krlst_state_doubles(std::int32_t rows, std::int32_t room)
{
    const double r = room;
    const double total = r * rows + 4.0 * r * r + r + 6.0 * r;
    if (!(total * sizeof(double) < static_cast<double>(SIZE_MAX))) {
        return 0;
    }
    return static_cast<std::size_t>(total);
}

inline std::ptrdiff_t krlst_at(std::int32_t i, std::int32_t c, std::int32_t room)
{
    return panel_offset(i, c, room);
}

// sum_i a_i b_i in index order from 0.0.
inline double krlst_dot(const double* a, const double* b, std::int32_t n)
{
    double s = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
        s = s + a[i] * b[i];
    }
    return s;
}

// Rows first .. first + count - 1 of out = A v (n-by-n): out_i = sum_c
// A_ic v_c in c order from 0.0.
KAFMEX_ISA_DISPATCH_WIDE
inline void krlst_times_rows(const double* a, std::int32_t room, std::int32_t n,
                             const double* v, std::int32_t first, std::int32_t count,
                             double* out)
{
    budget_stored pass = {a, room};
    const double* xs[1] = {v};
    double* ys[1] = {out};
    rows_walk<1>(pass, columns_to(n), xs, ys, first, count, rows_wide_panels());
}

// out = A v through the splitter.
template <typename Split>
inline void krlst_times(const double* a, std::int32_t room, std::int32_t n, const double* v,
                        double* out, const Split& split)
{
    split(n, elements_of(n) * rows_ns_per_product, [&](std::int32_t first, std::int32_t count) {
        krlst_times_rows(a, room, n, v, first, count, out);
    });
}

// The kernel values of x against the n centres.
inline void krlst_kernel_values(const double* centres, std::int32_t rows, std::int32_t n,
                                const double* x, double width, double* kt)
{
    for (std::int32_t i = 0; i < n; ++i) {
        kt[i] = gauss_kernel(centres + static_cast<std::ptrdiff_t>(i) * rows, x, rows, width);
    }
}

// max(a, 0) with a NaN passed on.
inline double krlst_floor0(double a)
{
    return a < 0.0 ? 0.0 : a;
}

// Estimated nanoseconds of one core for the next sample of the state: its
// kernel values and its passes over the matrices.
inline double krlst_sample_ns(const krlst_state& s)
{
    return s.n * kernel_value_ns(s.rows) + elements_of(s.n + 1) * krlst_ns_per_element;
}

// The predictive mean and variance at x (kt, q, h scratch of n): the state
// as it is, no forgetting. n = 0: y = 0, v = NaN.
template <typename Split = serial_rows>
inline void krlst_predict(const krlst_state& s, const krlst_params& prm, const double* x,
                          double* kt, double* q, double* h, double* y, double* v,
                          const Split& split = Split())
{
    const std::int32_t n = s.n;
    if (n == 0) {
        *y = 0.0;
        *v = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const double ktt = gauss_kernel(x, x, s.rows, prm.width) + prm.jitter;
    krlst_kernel_values(s.centres, s.rows, n, x, prm.width, kt);
    krlst_times(s.q, s.room, n, kt, q, split);
    *y = krlst_dot(q, s.mu, n);
    krlst_times(s.sigma, s.room, n, q, h, split);
    const double sf2 = krlst_floor0((ktt - krlst_dot(kt, q, n)) + krlst_dot(q, h, n));
    *v = (s.nums / s.dens) * (prm.sn2 + sf2);
}

// Rows first .. first + count - 1 of the forgetting of Sigma (n-by-n) with
// both products: h0 = Sigma q from the old Sigma, then Sigma_ic <-
// lambda * Sigma_ic + (1 - lambda) * G_ic, then h = Sigma q from the
// forgotten one, each sum in c order.
KAFMEX_ISA_DISPATCH_WIDE
inline void krlst_forget_rows(double* sigma, const double* kmat, std::int32_t room,
                              std::int32_t n, const double* q, double lambda, double jit,
                              std::int32_t first, std::int32_t count, double* h0, double* h)
{
    krlst_forget_walk(sigma, kmat, room, n, q, lambda, jit, first, count, h0, h,
                      rows_wide_panels());
}

// Rows first .. first + count - 1 (of 0 .. n) of the grown Q,
// G = [Q 0; 0 0] + p p' / gamma2 with p = [q; -1]: G_ic = Q_ic + (q_i *
// q_c) / gamma2 inside, 0.0 + (q_i * -1.0) / gamma2 in column n, 0.0 +
// (-1.0 * q_c) / gamma2 in row n and 0.0 + (-1.0 * -1.0) / gamma2 at (n,
// n). Into g (g may be q_old), and with mu not null, qmu_i = sum_c G_ic
// mu_c in c order from 0.0 (room a multiple of panel_rows).
KAFMEX_ISA_DISPATCH_WIDE
inline void krlst_grown_q_rows(const double* q_old, double* g, std::int32_t room, std::int32_t n,
                               const double* q, double gamma2, const double* mu,
                               std::int32_t first, std::int32_t count, double* qmu)
{
    const std::int32_t end = first + count;
    const std::int32_t top = end < n ? end : n;
    if (top > first) {
        krlst_grow_inside_pass pass = {q_old, g, room, q, gamma2};
        const double* xs[1] = {mu};
        double* ys[1] = {qmu};
        const bool wide = rows_wide_panels();
        if (mu != nullptr) {
            rows_walk<1>(pass, columns_to(n), xs, ys, first, top - first, wide);
        } else {
            rows_walk<0>(pass, columns_to(n), xs, ys, first, top - first, wide);
        }
        for (std::int32_t i = first; i < top; ++i) {
            const double v = 0.0 + (q[i] * -1.0) / gamma2;
            g[panel_offset(i, n, room)] = v;
            if (mu != nullptr) {
                qmu[i] = qmu[i] + v * mu[n];
            }
        }
    }
    if (end > n) {
        double acc = 0.0;
        for (std::int32_t c = 0; c < n; ++c) {
            const double v = 0.0 + (-1.0 * q[c]) / gamma2;
            g[panel_offset(n, c, room)] = v;
            acc = acc + v * (mu != nullptr ? mu[c] : 0.0);
        }
        const double v = 0.0 + (-1.0 * -1.0) / gamma2;
        g[panel_offset(n, n, room)] = v;
        if (mu != nullptr) {
            qmu[n] = acc + v * mu[n];
        }
    }
}

// Rows first .. first + count - 1 (of 0 .. grown - 2) of
// G_(-r,-r) - G_(-r,r) G_(r,-r) / grr into q_new, col_r column r of G.
KAFMEX_ISA_DISPATCH_WIDE
inline void krlst_prune_q_rows(const double* g, std::int32_t room, std::int32_t grown,
                               std::int32_t r, const double* col_r, double grr,
                               std::int32_t first, std::int32_t count, double* q_new)
{
    const std::int32_t end = first + count;
    const std::int32_t below = end < r ? end : r;
    const std::int32_t above = first > r ? first : r;
    const double* xs[1] = {nullptr};
    double* ys[1] = {nullptr};
    const walk_columns cols = {0, r, r + 1, grown};
    const bool wide = rows_wide_panels();
    if (below > first) {
        budget_cut_pass pass = {g, q_new, room, r, col_r, grr, false};
        rows_walk<0>(pass, cols, xs, ys, first, below - first, wide);
    }
    if (end > above) {
        budget_cut_pass pass = {g, q_new, room, r, col_r, grr, true};
        rows_walk<0>(pass, cols, xs, ys, above, end - above, wide);
    }
}

// Rows first .. first + count - 1 of Sigma grown and without entry r (r <
// 0: none leaves): S = [Sigma h; h' sf2] - p2 p2' / sy2, p2 = [h; sf2],
// S_ic = S0_ic - (p2_i * p2_c) / sy2, output row o the grown row o, or
// o + 1 from r on, output column likewise; from `from` into `to` (to may
// be from when r < 0; room a multiple of panel_rows).
KAFMEX_ISA_DISPATCH_WIDE
inline void krlst_sigma_rows(const double* from, double* to, std::int32_t room, std::int32_t n,
                             const double* h, double sf2, double sy2, std::int32_t r,
                             std::int32_t first, std::int32_t count)
{
    const std::int32_t end = first + count;
    // Output rows below `inside` come from grown rows below n; the one
    // after, if any, is the grown row n.
    const std::int32_t inside = r >= 0 && r < n ? n - 1 : n;
    const std::int32_t top = end < inside ? end : inside;
    const std::int32_t below = r >= 0 && r < top ? r : top;
    const std::int32_t above = r >= 0 && r < top ? (first > r ? first : r) : top;
    const double* xs[1] = {nullptr};
    double* ys[1] = {nullptr};
    const walk_columns cols =
        r < 0 || r >= n ? walk_columns{0, n, 0, 0} : walk_columns{0, r, r + 1, n};
    const bool wide = rows_wide_panels();
    if (below > first) {
        krlst_sigma_inside_pass pass = {from, to, room, r, h, sy2, false};
        rows_walk<0>(pass, cols, xs, ys, first, below - first, wide);
    }
    if (top > above) {
        krlst_sigma_inside_pass pass = {from, to, room, r, h, sy2, true};
        rows_walk<0>(pass, cols, xs, ys, above, top - above, wide);
    }
    // Column n, then the grown row n.
    const std::int32_t column_n = r >= 0 && r < n ? n - 1 : n;
    if (r != n) {
        for (std::int32_t o = first; o < top; ++o) {
            const std::int32_t gi = r >= 0 && o >= r ? o + 1 : o;
            to[panel_offset(o, column_n, room)] = h[gi] - (h[gi] * sf2) / sy2;
        }
        if (end > inside) {
            std::int32_t to_c = 0;
            for (std::int32_t c = 0; c < n; ++c) {
                if (c == r) {
                    continue;
                }
                to[panel_offset(inside, to_c, room)] = h[c] - (sf2 * h[c]) / sy2;
                ++to_c;
            }
            to[panel_offset(inside, to_c, room)] = sf2 - (sf2 * sf2) / sy2;
        }
    }
}

// Rows first .. first + count - 1 (of 0 .. n - 1) of K grown by kt (kt[n]
// = k(x, x)) and without entry r (0 <= r < n), from `from` into `to`.
KAFMEX_ISA_DISPATCH_WIDE
inline void krlst_prune_k_rows(const double* from, double* to, std::int32_t room,
                               std::int32_t n, const double* kt, std::int32_t r,
                               std::int32_t first, std::int32_t count)
{
    const std::int32_t end = first + count;
    const std::int32_t top = end < n - 1 ? end : n - 1;
    const std::int32_t below = r < top ? r : top;
    const std::int32_t above = first > r ? first : r;
    const double* xs[1] = {nullptr};
    double* ys[1] = {nullptr};
    const walk_columns cols = {0, r, r + 1, n};
    const bool wide = rows_wide_panels();
    if (below > first) {
        budget_copy_pass pass = {from, to, room, r, false};
        rows_walk<0>(pass, cols, xs, ys, first, below - first, wide);
    }
    if (top > above) {
        budget_copy_pass pass = {from, to, room, r, true};
        rows_walk<0>(pass, cols, xs, ys, above, top - above, wide);
    }
    // Column n, then the grown row n.
    for (std::int32_t o = first; o < top; ++o) {
        to[panel_offset(o, n - 1, room)] = kt[o >= r ? o + 1 : o];
    }
    if (end > n - 1) {
        std::int32_t to_c = 0;
        for (std::int32_t c = 0; c <= n; ++c) {
            if (c == r) {
                continue;
            }
            to[panel_offset(n - 1, to_c, room)] = kt[c];
            ++to_c;
        }
    }
}

// One sample's training: the a priori y and v into *y and *v. Returns
// true when gamma2 < j / 10. The passes run through `split`.
template <typename Split = serial_rows>
inline bool krlst_step(krlst_state* s, const krlst_params& prm, const double* x, double d,
                       double* y, double* v, const Split& split = Split())
{
    const std::int32_t n = s->n;
    const std::int32_t room = s->room;
    const std::int32_t rows = s->rows;
    const double jit = prm.jitter;
    const double kxx0 = gauss_kernel(x, x, rows, prm.width);
    const double ktt = kxx0 + jit;
    if (n == 0) {
        *y = 0.0;
        *v = std::numeric_limits<double>::quiet_NaN();
        std::memcpy(s->centres, x, sizeof(double) * static_cast<std::size_t>(rows));
        const double den = ktt + prm.sn2;
        s->q[0] = 1.0 / ktt;
        s->mu[0] = (d * ktt) / den;
        s->sigma[0] = ktt - (ktt * ktt) / den;
        s->kmat[0] = kxx0;
        s->nums = (d * d) / den;
        s->dens = 1.0;
        s->n = 1;
        return false;
    }
    double* kt = s->work;
    double* q = kt + room;
    double* h = q + room;
    double* h0 = h + room;
    double* qmu = h0 + room;
    double* col_r = qmu + room;
    double* mu = s->mu;
    const double lambda = prm.lambda;

    // A priori, then forget and predict. Q does not forget, so q serves
    // both.
    krlst_kernel_values(s->centres, rows, n, x, prm.width, kt);
    krlst_times(s->q, room, n, kt, q, split);
    *y = krlst_dot(q, mu, n);
    const double kq = krlst_dot(kt, q, n);
    const double s02 = s->nums / s->dens;
    if (lambda == 1.0) {
        krlst_times(s->sigma, room, n, q, h, split);
        *v = s02 * (prm.sn2 + krlst_floor0((ktt - kq) + krlst_dot(q, h, n)));
    } else {
        // Sigma's forgetting in the pass of both products: h0 from the
        // old column, h from the forgotten one.
        double* sigma = s->sigma;
        const double* kmat = s->kmat;
        split(n, elements_of(n) * budget_ns_per_forget, [&](std::int32_t first,
                                                             std::int32_t count) {
            krlst_forget_rows(sigma, kmat, room, n, q, lambda, jit, first, count, h0, h);
        });
        *v = s02 * (prm.sn2 + krlst_floor0((ktt - kq) + krlst_dot(q, h0, n)));
        const double root = std::sqrt(lambda);
        for (std::int32_t i = 0; i < n; ++i) {
            mu[i] = root * mu[i];
        }
    }
    const double yhat = lambda == 1.0 ? *y : krlst_dot(q, mu, n);
    const double gamma2 = krlst_floor0(ktt - kq);
    const double sf2 = krlst_floor0(gamma2 + krlst_dot(q, h, n));
    const double sy2 = prm.sn2 + sf2;

    // Grow mu and the signal power.
    const double e = d - yhat;
    const double step = e / sy2;
    for (std::int32_t i = 0; i < n; ++i) {
        mu[i] = mu[i] + step * h[i];
    }
    mu[n] = yhat + step * sf2;
    s->nums = s->nums + (lambda * (e * e)) / sy2;
    s->dens = s->dens + lambda;

    // Grow Q, choose the centre r that leaves (-1: none), prune Q.
    const bool small = gamma2 < jit / 10.0;
    const std::int32_t grown = n + 1;
    std::int32_t r = -1;
    if (gamma2 < jit || gamma2 == 0.0) {
        r = n;
    } else if (grown > prm.budget) {
        // The grown Q into the spare matrix, with Q mu by its columns.
        double* g = s->spare;
        const double* q_old = s->q;
        split(grown, elements_of(grown) * budget_ns_per_update, [&](std::int32_t first,
                                                                     std::int32_t count) {
            krlst_grown_q_rows(q_old, g, room, n, q, gamma2, mu, first, count, qmu);
        });
        r = 0;
        double best = std::fabs(qmu[0] / g[0]);
        for (std::int32_t i = 1; i < grown; ++i) {
            const double score = std::fabs(qmu[i] / g[krlst_at(i, i, room)]);
            if (score < best) {
                best = score;
                r = i;
            }
        }
        if (r != n) {
            // Q <- G_(-r,-r) - G_(-r,r) G_(r,-r) / G_rr from the spare
            // matrix into Q.
            const double grr = g[krlst_at(r, r, room)];
            for (std::int32_t i = 0; i < grown; ++i) {
                col_r[i] = g[krlst_at(i, r, room)];
            }
            double* q_new = s->q;
            split(n, elements_of(n) * rows_ns_per_downdate, [&](std::int32_t first,
                                                                 std::int32_t count) {
                krlst_prune_q_rows(g, room, grown, r, col_r, grr, first, count, q_new);
            });
        }
    } else {
        // Q grows in place: column n is new, and each column gains row n.
        double* q_grown = s->q;
        split(grown, elements_of(grown) * rows_ns_per_downdate, [&](std::int32_t first,
                                                                     std::int32_t count) {
            krlst_grown_q_rows(q_grown, q_grown, room, n, q, gamma2, nullptr, first, count, nullptr);
        });
    }

    // Sigma grown and, without entry r, into the spare matrix (or in place
    // when nothing leaves).
    double* sigma_to = r < 0 ? s->sigma : s->spare;
    const double* sigma_from = s->sigma;
    const std::int32_t kept = r < 0 ? grown : n;
    split(kept, elements_of(kept) * rows_ns_per_downdate, [&](std::int32_t first,
                                                               std::int32_t count) {
        krlst_sigma_rows(sigma_from, sigma_to, room, n, h, sf2, sy2, r, first, count);
    });
    if (r >= 0) {
        double* swap = s->sigma;
        s->sigma = s->spare;
        s->spare = swap;
    }
    if (r == n) {
        // mu loses its last entry; Q, K and the centres were not grown.
        return small;
    }

    // K and the centres: grown by kt, k(x, x) and x, then without r.
    const std::size_t column_bytes = sizeof(double) * static_cast<std::size_t>(rows);
    if (r < 0) {
        for (std::int32_t c = 0; c < n; ++c) {
            s->kmat[krlst_at(n, c, room)] = kt[c];
        }
        for (std::int32_t i = 0; i < n; ++i) {
            s->kmat[krlst_at(i, n, room)] = kt[i];
        }
        s->kmat[krlst_at(n, n, room)] = kxx0;
        std::memcpy(s->centres + static_cast<std::ptrdiff_t>(n) * rows, x, column_bytes);
        s->n = grown;
        return small;
    }
    kt[n] = kxx0;
    const double* k_from = s->kmat;
    double* k_to = s->spare;
    split(n, elements_of(n) * budget_ns_per_copy, [&](std::int32_t first, std::int32_t count) {
        krlst_prune_k_rows(k_from, k_to, room, n, kt, r, first, count);
    });
    double* swap = s->kmat;
    s->kmat = s->spare;
    s->spare = swap;
    for (std::int32_t c = r; c + 1 < n; ++c) {
        std::memcpy(s->centres + static_cast<std::ptrdiff_t>(c) * rows,
                    s->centres + static_cast<std::ptrdiff_t>(c + 1) * rows, column_bytes);
    }
    std::memcpy(s->centres + static_cast<std::ptrdiff_t>(n - 1) * rows, x, column_bytes);
    for (std::int32_t i = r; i < n; ++i) {
        mu[i] = mu[i + 1];
    }
    return small;
}

#endif // KAFMEX_FILTERS_KRLST_H
