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
// Matrices are column-major with a leading dimension of `room` (at least
// budget + 1): entry (i, c) at i + c * room.

#ifndef KAFMEX_FILTERS_KRLST_H
#define KAFMEX_FILTERS_KRLST_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kernels/isa.h"
#include "kernels/pair_kernels.h"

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
    return static_cast<std::ptrdiff_t>(c) * room + i;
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

// out = A v (n-by-n of leading dimension room): out_i = sum_c A_ic v_c in
// c order, column by column.
inline void krlst_times(const double* a, std::int32_t room, std::int32_t n, const double* v,
                        double* out)
{
    for (std::int32_t i = 0; i < n; ++i) {
        out[i] = 0.0;
    }
    for (std::int32_t c = 0; c < n; ++c) {
        const double* col = a + krlst_at(0, c, room);
        const double vc = v[c];
        for (std::int32_t i = 0; i < n; ++i) {
            out[i] = out[i] + col[i] * vc;
        }
    }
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

// The predictive mean and variance at x (kt, q, h scratch of n): the state
// as it is, no forgetting. n = 0: y = 0, v = NaN.
inline void krlst_predict(const krlst_state& s, const krlst_params& prm, const double* x,
                          double* kt, double* q, double* h, double* y, double* v)
{
    const std::int32_t n = s.n;
    if (n == 0) {
        *y = 0.0;
        *v = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const double ktt = gauss_kernel(x, x, s.rows, prm.width) + prm.jitter;
    krlst_kernel_values(s.centres, s.rows, n, x, prm.width, kt);
    krlst_times(s.q, s.room, n, kt, q);
    *y = krlst_dot(q, s.mu, n);
    krlst_times(s.sigma, s.room, n, q, h);
    const double sf2 = krlst_floor0((ktt - krlst_dot(kt, q, n)) + krlst_dot(q, h, n));
    *v = (s.nums / s.dens) * (prm.sn2 + sf2);
}

// Column c of the grown Q, [Q 0; 0 0] + p p' / gamma2 with p = [q; -1],
// into out (n + 1 entries): old is column c of Q (c < n), or null for the
// new column c = n, whose old entries are 0.
inline void krlst_grown_q_column(const double* old, const double* q, std::int32_t n,
                                 std::int32_t c, double gamma2, double* out)
{
    if (old != nullptr) {
        const double qc = q[c];
        for (std::int32_t i = 0; i < n; ++i) {
            out[i] = old[i] + (q[i] * qc) / gamma2;
        }
        out[n] = 0.0 + (-1.0 * qc) / gamma2;
    } else {
        for (std::int32_t i = 0; i < n; ++i) {
            out[i] = 0.0 + (q[i] * -1.0) / gamma2;
        }
        out[n] = 0.0 + (-1.0 * -1.0) / gamma2;
    }
}

// acc_i <- acc_i + a_i * v for i < n.
inline void krlst_add_times(double* acc, const double* a, double v, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i) {
        acc[i] = acc[i] + a[i] * v;
    }
}

// out = column c of [Sigma h; h' sf2] - p2 p2' / sy2, p2 = [h; sf2], without
// its entry r (r < 0: all n + 1 entries): old is column c of Sigma (c < n),
// or null for the new column c = n. out may be old when r < 0.
inline void krlst_grown_sigma_column(const double* old, const double* h, double sf2, double sy2,
                                     std::int32_t n, std::int32_t c, std::int32_t r, double* out)
{
    const double pc = c < n ? h[c] : sf2;
    const std::int32_t cut = r < 0 || r > n ? n : (r < n ? r : n);
    if (old != nullptr) {
        for (std::int32_t i = 0; i < cut; ++i) {
            out[i] = old[i] - (h[i] * pc) / sy2;
        }
        for (std::int32_t i = cut + 1; i < n; ++i) {
            out[i - 1] = old[i] - (h[i] * pc) / sy2;
        }
    } else {
        for (std::int32_t i = 0; i < cut; ++i) {
            out[i] = h[i] - (h[i] * pc) / sy2;
        }
        for (std::int32_t i = cut + 1; i < n; ++i) {
            out[i - 1] = h[i] - (h[i] * pc) / sy2;
        }
    }
    if (r != n) {
        out[r < 0 ? n : n - 1] = pc - (sf2 * pc) / sy2;
    }
}

// Copies a[0 .. n) without entry r (r < n) to out.
inline void krlst_copy_without(const double* a, std::int32_t n, std::int32_t r, double* out)
{
    for (std::int32_t i = 0; i < r; ++i) {
        out[i] = a[i];
    }
    for (std::int32_t i = r + 1; i < n; ++i) {
        out[i - 1] = a[i];
    }
}

// One sample's training: the a priori y and v into *y and *v. Returns
// true when gamma2 < j / 10.
KAFMEX_ISA_DISPATCH_WIDE
inline bool krlst_step(krlst_state* s, const krlst_params& prm, const double* x, double d,
                       double* y, double* v)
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
    krlst_times(s->q, room, n, kt, q);
    *y = krlst_dot(q, mu, n);
    const double kq = krlst_dot(kt, q, n);
    const double s02 = s->nums / s->dens;
    if (lambda == 1.0) {
        krlst_times(s->sigma, room, n, q, h);
        *v = s02 * (prm.sn2 + krlst_floor0((ktt - kq) + krlst_dot(q, h, n)));
    } else {
        // Sigma's forgetting in the pass of both products: h0 from the
        // old column, h from the forgotten one.
        const double keep = 1.0 - lambda;
        for (std::int32_t i = 0; i < n; ++i) {
            h0[i] = 0.0;
            h[i] = 0.0;
        }
        for (std::int32_t c = 0; c < n; ++c) {
            double* sc = s->sigma + krlst_at(0, c, room);
            const double* kc = s->kmat + krlst_at(0, c, room);
            const double qc = q[c];
            krlst_add_times(h0, sc, qc, n);
            const double diagonal = lambda * sc[c] + keep * (kc[c] + jit);
            for (std::int32_t i = 0; i < n; ++i) {
                sc[i] = lambda * sc[i] + keep * kc[i];
            }
            sc[c] = diagonal;
            krlst_add_times(h, sc, qc, n);
        }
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
        for (std::int32_t i = 0; i < grown; ++i) {
            qmu[i] = 0.0;
        }
        for (std::int32_t c = 0; c < grown; ++c) {
            double* gc = g + krlst_at(0, c, room);
            krlst_grown_q_column(c < n ? s->q + krlst_at(0, c, room) : nullptr, q, n, c, gamma2,
                                 gc);
            krlst_add_times(qmu, gc, mu[c], grown);
        }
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
            std::int32_t to_c = 0;
            for (std::int32_t c = 0; c < grown; ++c) {
                if (c == r) {
                    continue;
                }
                const double* gc = g + krlst_at(0, c, room);
                double* out = s->q + krlst_at(0, to_c, room);
                const double grc = col_r[c];
                for (std::int32_t i = 0; i < r; ++i) {
                    out[i] = gc[i] - (col_r[i] * grc) / grr;
                }
                for (std::int32_t i = r + 1; i < grown; ++i) {
                    out[i - 1] = gc[i] - (col_r[i] * grc) / grr;
                }
                ++to_c;
            }
        }
    } else {
        // Q grows in place: column n is new, and each column gains row n.
        for (std::int32_t c = 0; c < grown; ++c) {
            double* qc = s->q + krlst_at(0, c, room);
            krlst_grown_q_column(c < n ? qc : nullptr, q, n, c, gamma2, qc);
        }
    }

    // Sigma grown and, without entry r, into the spare matrix (or in place
    // when nothing leaves).
    double* sigma_to = r < 0 ? s->sigma : s->spare;
    std::int32_t to_c = 0;
    for (std::int32_t c = 0; c < grown; ++c) {
        if (c == r) {
            continue;
        }
        krlst_grown_sigma_column(c < n ? s->sigma + krlst_at(0, c, room) : nullptr, h, sf2, sy2,
                                 n, c, r, sigma_to + krlst_at(0, to_c, room));
        ++to_c;
    }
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
        std::memcpy(s->kmat + krlst_at(0, n, room), kt, sizeof(double) * static_cast<std::size_t>(n));
        s->kmat[krlst_at(n, n, room)] = kxx0;
        std::memcpy(s->centres + static_cast<std::ptrdiff_t>(n) * rows, x, column_bytes);
        s->n = grown;
        return small;
    }
    kt[n] = kxx0;
    to_c = 0;
    for (std::int32_t c = 0; c < grown; ++c) {
        if (c == r) {
            continue;
        }
        double* out = s->spare + krlst_at(0, to_c, room);
        if (c < n) {
            krlst_copy_without(s->kmat + krlst_at(0, c, room), n, r, out);
            out[n - 1] = kt[c];
        } else {
            krlst_copy_without(kt, grown, r, out);
        }
        ++to_c;
    }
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
