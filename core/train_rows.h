// What the training recursions (train_knlms.h, train_krls.h,
// train_swkrls.h) share: the sums in index order, the copies of a state
// into larger memory, and the row walks of the kernel RLS matrices.
//
// A row walk is a pass over rows first .. first + count - 1 of a
// column-major matrix (leading dimension ld) that forms, and may store,
// each element of those rows, and adds each element times x_v[j] into V
// row sums
//
//   y_v[i] = ((0.0 + e(i, 0) * x_v[0]) + e(i, 1) * x_v[1]) + ...   (j increasing),
//
// each row's sum running in y_v[i] itself. The walk sweeps down a column
// (four columns per sweep) in four-double lanes across consecutive rows,
// so every lane does exactly what the one-row code does: the bits of a row
// depend on nothing but that row, and a range of rows can be computed on
// any thread and in any split.
//
// A pass says how the elements are formed through its member template
//   template <int C, typename T> void elements(std::int32_t j, std::int32_t i, T (&e)[C])
// which forms e[c], the elements of rows i .. i + W - 1 of column j + c,
// W = 1 for T = double and 4 for T = kafmex_lanes, with elementwise
// operations only.
//
// Build with -ffp-contract=off and without fast-math, as the whole core.

#ifndef KAFMEX_CORE_TRAIN_ROWS_H
#define KAFMEX_CORE_TRAIN_ROWS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "integers.h"
#include "isa.h"
#include "lanes.h"

KAFMEX_BLOCK_INLINE void rows_load(const double* p, double* out)
{
    *out = *p;
}

KAFMEX_BLOCK_INLINE void rows_store(double* p, const double& v)
{
    *p = v;
}

KAFMEX_BLOCK_INLINE void rows_zero(double* out)
{
    *out = 0.0;
}

KAFMEX_BLOCK_INLINE void rows_broadcast(double v, double* out)
{
    *out = v;
}

#if defined(KAFMEX_LANES)
// Four doubles read and written in place, at any double's alignment, as
// doubles: may_alias lets the vector access what is stored as doubles, as
// the vector intrinsics' own unaligned types do. (A memcpy into the
// lanes, as elsewhere in the core, keeps the row sums of this walk in
// memory instead of registers.)
typedef double rows_lanes_at __attribute__((vector_size(32), aligned(8), may_alias));

KAFMEX_BLOCK_INLINE void rows_load(const double* p, kafmex_lanes* out)
{
    *out = *reinterpret_cast<const rows_lanes_at*>(p);
}

KAFMEX_BLOCK_INLINE void rows_store(double* p, const kafmex_lanes& v)
{
    *reinterpret_cast<rows_lanes_at*>(p) = v;
}

KAFMEX_BLOCK_INLINE void rows_zero(kafmex_lanes* out)
{
    *out = kafmex_lanes{0.0, 0.0, 0.0, 0.0};
}

KAFMEX_BLOCK_INLINE void rows_broadcast(double v, kafmex_lanes* out)
{
    *out = kafmex_lanes{v, v, v, v};
}
#endif

// How the recursions run a pass over rows (or centres) 0 .. rows - 1:
// through a splitter, split(rows, work_ns, task), which calls
// task(first, count) once for each range of a partition of 0 .. rows - 1,
// on any threads and in any order, and returns when all have run (see
// rows_per_line below for where to cut). work_ns
// is the pass's estimated work in nanoseconds of one core, for the
// splitter to judge whether other threads pay. The bits do not depend on
// the partition: every task writes only its own rows, and every sum of
// the caller's is formed after the pass, in index order. serial_rows, the
// default, runs the whole pass on the calling thread.
struct serial_rows {
    template <typename Task>
    void operator()(std::int32_t rows, double /*work_ns*/, Task&& task) const
    {
        task(0, rows);
    }
};

// Rows of a column in one 64-byte cache line. When passes run on several
// threads, two tasks must not write one cache line: matrices that start on
// a 64-byte boundary with a leading dimension (room) that is a multiple of
// rows_per_line, split at multiples of rows_per_line, never share one. (A
// pass over 294 rows split in two at an odd row, with a leading dimension
// of 294, ran slower on two threads than on one.)
constexpr std::int32_t rows_per_line = 8;

// The room for at least n centres, rounded up to whole cache lines of a
// column (n <= INT32_MAX - rows_per_line).
inline std::int32_t train_room(std::int32_t n)
{
    return n <= 0 ? 0 : (n + rows_per_line - 1) / rows_per_line * rows_per_line;
}

// Estimated nanoseconds of one core per matrix element of the passes, and
// per kernel value of M components (the exp and M squared differences).
constexpr double rows_ns_per_product = 0.08;     // rows_times, per vector
constexpr double rows_ns_per_downdate = 0.15;    // rows_downdate_times
constexpr double rows_ns_per_growth = 0.5;       // krls_grow_rows
constexpr double rows_ns_per_window = 0.35;      // swkrls_pass_rows

inline double kernel_value_ns(std::int32_t m)
{
    return 8.0 + 0.5 * static_cast<double>(m > 0 ? m : 0);
}

inline double square(std::int32_t n)
{
    return static_cast<double>(n) * static_cast<double>(n);
}

// Columns j .. j + C - 1 of the rows i .. i + W - 1 (W = 1 for double, 4
// for the lanes): the pass forms the elements, and each of the V sums
// takes them in increasing column order, y = (((y + e_j x_j) + e_j+1
// x_j+1) + ...), with xv[v][c] = xs[v][j + c].
template <int C, int V, typename T, typename Pass>
KAFMEX_BLOCK_INLINE void rows_step(Pass& pass, const double (&xv)[V > 0 ? V : 1][C],
                                   double* const* ys, std::int32_t j, std::int32_t i)
{
    T e[C];
    pass.template elements<C, T>(j, i, e);
    for (int v = 0; v < V; ++v) {
        T y;
        rows_load(ys[v] + i, &y);
        for (int c = 0; c < C; ++c) {
            y = y + e[c] * xv[v][c];
        }
        rows_store(ys[v] + i, y);
    }
}

// Columns j .. j + C - 1 over rows first .. end - 1: four rows at a time
// in the lanes, the rest one by one, with the same bits.
template <int C, int V, typename Pass>
KAFMEX_BLOCK_INLINE void rows_columns(Pass& pass, const double* const* xs, double* const* ys,
                                      std::int32_t j, std::int32_t first, std::int32_t end)
{
    double xv[V > 0 ? V : 1][C];
    for (int v = 0; v < V; ++v) {
        for (int c = 0; c < C; ++c) {
            xv[v][c] = xs[v][j + c];
        }
    }
    std::int32_t i = first;
#if defined(KAFMEX_LANES)
    for (; end - i >= 4; i += 4) {
        rows_step<C, V, kafmex_lanes>(pass, xv, ys, j, i);
    }
#endif
    for (; i < end; ++i) {
        rows_step<C, V, double>(pass, xv, ys, j, i);
    }
}

// Columns j0 .. j1 - 1 of rows first .. first + count - 1, added into
// the V sums ys[v][first ..]: four columns are taken per sweep down the
// rows, so the matrix is read as contiguous runs of a column, as it is
// stored, and the rows' sums stay in ys.
template <int V, typename Pass>
KAFMEX_BLOCK_INLINE void rows_walk_columns(Pass& pass, std::int32_t j0, std::int32_t j1,
                                           const double* const* xs, double* const* ys,
                                           std::int32_t first, std::int32_t count)
{
    const std::int32_t end = first + count;
    std::int32_t j = j0;
    for (; j1 - j >= 4; j += 4) {
        rows_columns<4, V>(pass, xs, ys, j, first, end);
    }
    for (; j < j1; ++j) {
        rows_columns<1, V>(pass, xs, ys, j, first, end);
    }
}

// Rows first .. first + count - 1 of the pass over columns 0 .. n-1, the
// V sums into ys[v][first ..] from 0.0 (V = 0: the pass only forms, and
// stores, its elements).
template <int V, typename Pass>
KAFMEX_BLOCK_INLINE void rows_walk(Pass& pass, std::int32_t n, const double* const* xs,
                                   double* const* ys, std::int32_t first, std::int32_t count)
{
    for (int v = 0; v < V; ++v) {
        for (std::int32_t i = first; i < first + count; ++i) {
            ys[v][i] = 0.0;
        }
    }
    rows_walk_columns<V>(pass, 0, n, xs, ys, first, count);
}

// The elements as stored: a read-only pass.
struct rows_stored {
    const double* a;
    std::int32_t ld;

    template <int C, typename T>
    KAFMEX_BLOCK_INLINE void elements(std::int32_t j, std::int32_t i, T (&e)[C]) const
    {
        for (int c = 0; c < C; ++c) {
            rows_load(a + column_offset(j + c, ld) + i, &e[c]);
        }
    }
};

// y1 = A x1 (and y2 = A x2 when x2 is not null) over rows first ..
// first + count - 1 of the n columns of A: each row's sum in increasing
// column index from 0.0, both from one read of A.
KAFMEX_ISA_DISPATCH
inline void rows_times(const double* a, std::int32_t ld, std::int32_t n,
                       const double* x1, const double* x2, std::int32_t first,
                       std::int32_t count, double* y1, double* y2)
{
    rows_stored pass = {a, ld};
    const double* xs[2] = {x1, x2};
    double* ys[2] = {y1, y2};
    if (x2 == nullptr) {
        rows_walk<1>(pass, n, xs, ys, first, count);
    } else {
        rows_walk<2>(pass, n, xs, ys, first, count);
    }
}

// The symmetric rank-one downdate P_ij <- P_ij - (t_i * t_j) * r, each
// element written back: (i, j) and (j, i) get the same bits, so a
// symmetric P stays exactly symmetric.
struct rows_downdate {
    double* p;
    std::int32_t ld;
    const double* t;
    double r;

    template <int C, typename T>
    KAFMEX_BLOCK_INLINE void elements(std::int32_t j, std::int32_t i, T (&e)[C]) const
    {
        T ti;
        rows_load(t + i, &ti);
        for (int c = 0; c < C; ++c) {
            double* at = p + column_offset(j + c, ld) + i;
            T v;
            rows_load(at, &v);
            v = v - (ti * t[j + c]) * r;
            rows_store(at, v);
            e[c] = v;
        }
    }
};

// Rows first .. first + count - 1 of the n columns of P: with t not null
// the downdate P_ij <- P_ij - (t_i * t_j) * r, then with x not null
// y_i = sum_j P_ij x_j over the downdated elements, in increasing j from
// 0.0, in the same pass.
KAFMEX_ISA_DISPATCH
inline void rows_downdate_times(double* p, std::int32_t ld, std::int32_t n,
                                const double* t, double r, const double* x,
                                std::int32_t first, std::int32_t count, double* y)
{
    const double* xs[1] = {x};
    double* ys[1] = {y};
    if (t == nullptr) {
        if (x != nullptr) {
            rows_stored pass = {p, ld};
            rows_walk<1>(pass, n, xs, ys, first, count);
        }
        return;
    }
    rows_downdate pass = {p, ld, t, r};
    if (x == nullptr) {
        rows_walk<0>(pass, n, xs, ys, first, count);
    } else {
        rows_walk<1>(pass, n, xs, ys, first, count);
    }
}

// sum_i u[i] * v[i] for i = 0 .. n-1, one accumulator from 0.0 in
// increasing i.
inline double dot_in_order(const double* u, const double* v, std::int32_t n)
{
    double s = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
        s = s + u[i] * v[i];
    }
    return s;
}

// y_i <- y_i + u_i * c for i = 0 .. n-1.
inline void add_scaled(double* y, const double* u, double c, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i) {
        y[i] = y[i] + u[i] * c;
    }
}

// The first n centres (rows each) and their coefficients (imaginary parts
// when coef_im is not null) into another state's memory.
inline void copy_expansion(const double* centres, const double* coef_re, const double* coef_im,
                           std::int32_t rows, std::int32_t n, double* to_centres,
                           double* to_re, double* to_im)
{
    if (n <= 0) {
        return;
    }
    std::memcpy(to_centres, centres, sizeof(double) * static_cast<std::size_t>(column_offset(n, rows)));
    std::memcpy(to_re, coef_re, sizeof(double) * static_cast<std::size_t>(n));
    if (coef_im != nullptr) {
        std::memcpy(to_im, coef_im, sizeof(double) * static_cast<std::size_t>(n));
    }
}

// The leading n-by-n block of a (leading dimension from_ld) into b (to_ld).
inline void copy_leading_block(const double* a, std::int32_t from_ld, std::int32_t n, double* b,
                               std::int32_t to_ld)
{
    for (std::int32_t j = 0; j < n; ++j) {
        std::memcpy(b + column_offset(j, to_ld), a + column_offset(j, from_ld),
                    sizeof(double) * static_cast<std::size_t>(n));
    }
}

#endif // KAFMEX_CORE_TRAIN_ROWS_H
