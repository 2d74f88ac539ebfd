// The passes of the budget filters' steps (filters/krlst.h,
// filters/fbkrls.h) over their matrices in panels (budget_panels.h), as
// passes of the row walks of filters/rows/panels.h: each pass says how the
// elements of rows i .. i + W - 1 of column j are formed (and stored), and
// the walk keeps each row's sums in its own lane, in column order from
// 0.0. The elements are formed with the operations of the one-row code,
// elementwise, so a row's bits depend on nothing but that row. The inside
// of a matrix (old rows and columns) goes through these passes; the row
// and column a sample adds are the callers' own short loops.
//
// A prune's output row o is the input row o, or o + 1 (`shift`, the rows
// from the one that leaves on), and its output column j the input column
// j, or j + 1 from the one that leaves (r) on: a pass over input column j
// stores into output column j, or j - 1 for j > r.
//
// Every matrix: room a multiple of panel_rows.

#ifndef KAFMEX_FILTERS_BUDGET_PASSES_H
#define KAFMEX_FILTERS_BUDGET_PASSES_H

#include <cstddef>
#include <cstdint>

#include "filters/rows/panels.h"
#include "kernels/lanes.h"

// Lanes 1 .. w - 1 of a, then lane 0 of b: the rows of a column from the
// second of a panel's last w rows to the first of the next panel's.
KAFMEX_BLOCK_INLINE void budget_shift(const double& a, const double& b, double* out)
{
    (void)a;
    *out = b;
}

#if defined(KAFMEX_LANES)
KAFMEX_BLOCK_INLINE void budget_shift(const kafmex_lanes& a, const kafmex_lanes& b,
                                      kafmex_lanes* out)
{
#if defined(__clang__)
    *out = __builtin_shufflevector(a, b, 1, 2, 3, 4);
#else
    typedef long long index4 __attribute__((vector_size(32)));
    *out = __builtin_shuffle(a, b, index4{1, 2, 3, 4});
#endif
}

KAFMEX_BLOCK_INLINE void budget_shift(const rows_panel& a, const rows_panel& b, rows_panel* out)
{
#if defined(__clang__)
    *out = __builtin_shufflevector(a, b, 1, 2, 3, 4, 5, 6, 7, 8);
#else
    typedef long long index8 __attribute__((vector_size(64)));
    *out = __builtin_shuffle(a, b, index8{1, 2, 3, 4, 5, 6, 7, 8});
#endif
}
#endif

// The elements as stored.
struct budget_stored {
    const double* a;
    std::int32_t room;

    template <typename T>
    KAFMEX_BLOCK_INLINE void element(std::int32_t j, std::int32_t i, T* out) const
    {
        rows_load(a + panel_offset(i, j, room), out);
    }
};

// Rows i + l of column j, or with `shift` rows i + l + 1: where the group
// ends its panel, its last lane is row 0 of the next panel.
template <typename T>
KAFMEX_BLOCK_INLINE void budget_column(const double* m, std::int32_t room, std::int32_t i,
                                       std::int32_t j, bool shift, T* out)
{
    constexpr std::int32_t w = static_cast<std::int32_t>(sizeof(T) / sizeof(double));
    const double* at = m + panel_offset(i, j, room);
    if (!shift) {
        rows_load(at, out);
    } else if ((i % panel_rows) + w != panel_rows) {
        rows_load(at + 1, out);
    } else {
        T a;
        T b;
        rows_load(at, &a);
        rows_load(m + panel_offset(i + w, j, room), &b);
        budget_shift(a, b, out);
    }
}

// Kinv_ij - u_i * f_j in place (rows and columns below n).
struct fbkrls_update_pass {
    double* kinv;
    std::int32_t room;
    const double* u;
    const double* f;

    template <typename T>
    KAFMEX_BLOCK_INLINE void element(std::int32_t j, std::int32_t i, T* out) const
    {
        double* at = kinv + panel_offset(i, j, room);
        T e;
        T ui;
        rows_load(at, &e);
        rows_load(u + i, &ui);
        e = e - ui * f[j];
        rows_store(at, e);
        *out = e;
    }
};

// g_(in, j) - (c_in * c_j) / grr into `to` at output column j, or j - 1
// from r on, in the input row i (shift: i + 1): a prune of Q or Kinv.
struct budget_cut_pass {
    const double* g;
    double* to;
    std::int32_t room;
    std::int32_t r;
    const double* c;
    double grr;
    bool shift;

    template <typename T>
    KAFMEX_BLOCK_INLINE void element(std::int32_t j, std::int32_t i, T* out) const
    {
        T gi;
        T ci;
        budget_column(g, room, i, j, shift, &gi);
        rows_load(c + (shift ? i + 1 : i), &ci);
        const T v = gi - (ci * c[j]) / grr;
        rows_store(to + panel_offset(i, j < r ? j : j - 1, room), v);
        *out = v;
    }
};

// KRLS-T's grown Q inside: Q_ic + (q_i * q_c) / gamma2 (rows and columns
// below n), from old into g (g may be old).
struct krlst_grow_inside_pass {
    const double* old;
    double* g;
    std::int32_t room;
    const double* q;
    double gamma2;

    template <typename T>
    KAFMEX_BLOCK_INLINE void element(std::int32_t j, std::int32_t i, T* out) const
    {
        T e;
        T qi;
        rows_load(old + panel_offset(i, j, room), &e);
        rows_load(q + i, &qi);
        e = e + (qi * q[j]) / gamma2;
        rows_store(g + panel_offset(i, j, room), e);
        *out = e;
    }
};

// KRLS-T's Sigma grown and pruned inside: Sigma_(in, j) - (h_in * h_j) /
// sy2 (input row i, or i + 1 with shift; rows and columns below n) into
// `to` at output column j, or j - 1 from r on (r < 0: none leaves).
struct krlst_sigma_inside_pass {
    const double* from;
    double* to;
    std::int32_t room;
    std::int32_t r;
    const double* h;
    double sy2;
    bool shift;

    template <typename T>
    KAFMEX_BLOCK_INLINE void element(std::int32_t j, std::int32_t i, T* out) const
    {
        T s0;
        T hi;
        budget_column(from, room, i, j, shift, &s0);
        rows_load(h + (shift ? i + 1 : i), &hi);
        const T v = s0 - (hi * h[j]) / sy2;
        rows_store(to + panel_offset(i, r >= 0 && j > r ? j - 1 : j, room), v);
        *out = v;
    }
};

// A copy of the input row i (shift: i + 1) into `to` at output column j,
// or j - 1 from r on: KRLS-T's K pruned inside.
struct budget_copy_pass {
    const double* from;
    double* to;
    std::int32_t room;
    std::int32_t r;
    bool shift;

    template <typename T>
    KAFMEX_BLOCK_INLINE void element(std::int32_t j, std::int32_t i, T* out) const
    {
        T v;
        budget_column(from, room, i, j, shift, &v);
        rows_store(to + panel_offset(i, j < r ? j : j - 1, room), v);
        *out = v;
    }
};

// Lane l of a vector, and lane l set to x.
KAFMEX_BLOCK_INLINE double budget_lane(const double& v, std::int32_t)
{
    return v;
}

KAFMEX_BLOCK_INLINE void budget_set_lane(double* v, std::int32_t, double x)
{
    *v = x;
}

#if defined(KAFMEX_LANES)
KAFMEX_BLOCK_INLINE double budget_lane(const kafmex_lanes& v, std::int32_t l)
{
    return v[l];
}

KAFMEX_BLOCK_INLINE void budget_set_lane(kafmex_lanes* v, std::int32_t l, double x)
{
    (*v)[l] = x;
}

KAFMEX_BLOCK_INLINE double budget_lane(const rows_panel& v, std::int32_t l)
{
    return v[l];
}

KAFMEX_BLOCK_INLINE void budget_set_lane(rows_panel* v, std::int32_t l, double x)
{
    (*v)[l] = x;
}
#endif

// KRLS-T's forgetting of Sigma with both its products, on G groups of T
// rows from row i (each group in one panel) over columns 0 .. n - 1: h0_i =
// sum_c Sigma_ic q_c from the old Sigma, Sigma_ic <- lambda * Sigma_ic +
// keep * K_ic (K_ii + jit on the diagonal), h_i = sum_c Sigma_ic q_c from
// the forgotten one, each sum in c order from 0.0.
template <typename T, int G>
KAFMEX_BLOCK_INLINE void krlst_forget_group(double* sigma, const double* kmat, std::int32_t room,
                                            std::int32_t n, const double* q, double lambda,
                                            double keep, double jit, std::int32_t i,
                                            double* h0, double* h)
{
    constexpr std::int32_t w = static_cast<std::int32_t>(sizeof(T) / sizeof(double));
    T a0[G];
    T a1[G];
    for (int g = 0; g < G; ++g) {
        rows_zero(&a0[g]);
        rows_zero(&a1[g]);
    }
    for (std::int32_t c = 0; c < n; ++c) {
        const double qc = q[c];
        for (int g = 0; g < G; ++g) {
            const std::int32_t row = i + g * w;
            const std::ptrdiff_t at = panel_offset(row, c, room);
            T old;
            T k;
            rows_load(sigma + at, &old);
            rows_load(kmat + at, &k);
            a0[g] = a0[g] + old * qc;
            T now = lambda * old + keep * k;
            if (c >= row && c < row + w) {
                const std::int32_t l = c - row;
                budget_set_lane(&now, l,
                                lambda * budget_lane(old, l) + keep * (budget_lane(k, l) + jit));
            }
            rows_store(sigma + at, now);
            a1[g] = a1[g] + now * qc;
        }
    }
    for (int g = 0; g < G; ++g) {
        rows_store(h0 + i + g * w, a0[g]);
        rows_store(h + i + g * w, a1[g]);
    }
}

// Rows first .. first + count - 1 of the forgetting (krlst_forget_group):
// whole panels two at a time (one eight-double vector each where `wide`,
// two four-double ones otherwise), the ends of the range four rows, then
// one.
KAFMEX_BLOCK_INLINE void krlst_forget_walk(double* sigma, const double* kmat, std::int32_t room,
                                           std::int32_t n, const double* q, double lambda,
                                           double jit, std::int32_t first, std::int32_t count,
                                           double* h0, double* h, bool wide)
{
    (void)wide;
    const double keep = 1.0 - lambda;
    const std::int32_t end = first + count;
    std::int32_t i = first;
    while (i < end) {
        const std::int32_t panel_end = (i / panel_rows + 1) * panel_rows;
        const std::int32_t stop = end < panel_end ? end : panel_end;
#if defined(KAFMEX_LANES)
        if (stop - i == panel_rows) {
            const std::int32_t left = end - i;
            if (wide && left >= 2 * panel_rows) {
                krlst_forget_group<rows_panel, 2>(sigma, kmat, room, n, q, lambda, keep, jit, i,
                                                  h0, h);
                i += 2 * panel_rows;
            } else if (wide) {
                krlst_forget_group<rows_panel, 1>(sigma, kmat, room, n, q, lambda, keep, jit, i,
                                                  h0, h);
                i += panel_rows;
            } else {
                krlst_forget_group<kafmex_lanes, 2>(sigma, kmat, room, n, q, lambda, keep, jit,
                                                    i, h0, h);
                i += panel_rows;
            }
            continue;
        }
        for (; stop - i >= 4; i += 4) {
            krlst_forget_group<kafmex_lanes, 1>(sigma, kmat, room, n, q, lambda, keep, jit, i,
                                                h0, h);
        }
#endif
        for (; i < stop; ++i) {
            krlst_forget_group<double, 1>(sigma, kmat, room, n, q, lambda, keep, jit, i, h0, h);
        }
    }
}

#endif // KAFMEX_FILTERS_BUDGET_PASSES_H
