// What the training recursions (filters/knlms.h, filters/krls.h,
// filters/swkrls.h) share: the sums in index order, the panel layout of
// their matrices, the row walks over it, and the splitter through which
// every pass runs.
//
// Panel layout. A matrix of `room` rows and columns (room a multiple of
// panel_rows) is stored as room / panel_rows panels of panel_rows
// consecutive rows each; a panel holds its rows for every column, column
// by column, so element (i, j) is at
//
//   (i / 8) * 8 * room + 8 * j + i % 8        (panel_offset, 8 = panel_rows)
//
// A panel is one contiguous block of memory, and when the matrix starts on
// a 64-byte boundary the 8 rows of one column are one cache line of it
// (at any other start each is two, and a pass took 10 to 15 % longer). A matrix of n <= room centres grows to
// n + 1 in place: its new row and column are already there. A range of
// whole panels is a contiguous block, so threads given different panels
// never write one cache line, nor read ahead into each other's (a column-
// major matrix cut into row bands does both at every column, which
// measured slower on two to eight threads than on one).
//
// A row walk is a pass over rows first .. first + count - 1 that forms,
// and may store, each element of those rows over a list of columns, and
// adds each element times x_v[j] into V row sums,
//
//   y_v[i] = ((0.0 + e(i, j_0) * x_v[j_0]) + e(i, j_1) * x_v[j_1]) + ...
//
// the columns in the order the list gives them. Eight rows of a panel (or
// four, or one, at the ends of the range) are walked together, each row
// in its own lane of a vector (a panel's column one eight-double
// rows_panel where the processor has AVX-512F, two four-double
// kafmex_lanes elsewhere and four rows at the ends), with its own
// accumulators: every lane does exactly what the one-row code does, so
// the bits of a row depend on nothing but that row, and a range of rows
// can be computed on any thread and in any split.
//
// A pass says how the elements are formed through its member template
//   template <typename T> void element(std::int32_t j, std::int32_t i, T* out)
// which forms the elements of rows i .. i + W - 1 of column j (all in one
// panel), W = 1 for T = double, 4 for T = kafmex_lanes and 8 for
// T = rows_panel, with elementwise operations only.
//
// Build with -ffp-contract=off and without fast-math, as the whole core.

#ifndef KAFMEX_CORE_TRAIN_ROWS_H
#define KAFMEX_CORE_TRAIN_ROWS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/integers.h"
#include "kernels/isa.h"
#include "kernels/lanes.h"
#include "runtime/costs.h"

// ---------------------------------------------------------------------------
// Panel layout
// ---------------------------------------------------------------------------

constexpr std::int32_t panel_rows = 8;

// Where element (i, j) of a matrix in panels of `room` columns is.
inline std::ptrdiff_t panel_offset(std::int32_t i, std::int32_t j, std::int32_t room)
{
    return static_cast<std::ptrdiff_t>(i / panel_rows) * panel_rows * room +
           static_cast<std::ptrdiff_t>(panel_rows) * j + i % panel_rows;
}

// The room for at least n centres: a multiple of panel_rows
// (n <= INT32_MAX - panel_rows).
inline std::int32_t train_room(std::int32_t n)
{
    return n <= 0 ? 0 : (n + panel_rows - 1) / panel_rows * panel_rows;
}

// The leading n-by-n block of a matrix in panels of `from_room` into one in
// panels of `to_room`.
inline void copy_panels(const double* a, std::int32_t from_room, std::int32_t n, double* b,
                        std::int32_t to_room)
{
    for (std::int32_t i0 = 0; i0 < n; i0 += panel_rows) {
        const std::int32_t rows = n - i0 < panel_rows ? n - i0 : panel_rows;
        for (std::int32_t j = 0; j < n; ++j) {
            std::memcpy(b + panel_offset(i0, j, to_room), a + panel_offset(i0, j, from_room),
                        sizeof(double) * static_cast<std::size_t>(rows));
        }
    }
}

// ---------------------------------------------------------------------------
// Splitters
// ---------------------------------------------------------------------------

// How the recursions run a pass over rows (or centres) 0 .. rows - 1:
// through a splitter, split(rows, work_ns, task), which calls
// task(first, count) once for each range of a partition of 0 .. rows - 1,
// on any threads and in any order, and returns when all have run. Ranges
// of whole panels (first a multiple of panel_rows) keep the threads'
// memory apart. work_ns is the pass's estimated work in nanoseconds of
// one core, for the splitter to judge whether other threads pay. The bits
// do not depend on the partition: every task writes only its own rows,
// and every sum of the caller's is formed after the pass, in index order.
// serial_rows, the default, runs the whole pass on the calling thread.
struct serial_rows {
    template <typename Task>
    void operator()(std::int32_t rows, double /*work_ns*/, Task&& task) const
    {
        task(0, rows);
    }
};


// The elements of an n-by-n matrix, as a double.
inline double elements_of(std::int32_t n)
{
    return static_cast<double>(n) * static_cast<double>(n);
}

// ---------------------------------------------------------------------------
// Row walks
// ---------------------------------------------------------------------------

// Whether the row walks take a panel's column as one eight-double vector:
// where the processor has AVX-512F, whose version of each walk
// (KAFMEX_ISA_DISPATCH_WIDE) is the one loaded there. Elsewhere (and in
// the other versions, which run only where it has not) two four-double
// vectors, since an eight-double vector that the instruction set cannot
// hold is split by the compiler through memory, many times slower.
inline bool rows_wide_panels()
{
#if defined(KAFMEX_WIDE_CLONES)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
#else
    return false;
#endif
}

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

#if defined(KAFMEX_LANES)
// Four doubles read and written in place, at any double's alignment, as
// doubles: may_alias lets the vector access what is stored as doubles, as
// the vector intrinsics' own unaligned types do. (A memcpy into the
// lanes, as elsewhere in the core, keeps the row sums of these walks in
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

// The eight rows of a panel in one column, one vector: one register where
// the processor has 512-bit vectors (the AVX-512 version of a walk), two
// or four where it has not. Its operations are element-wise, as those of
// kafmex_lanes.
typedef double rows_panel __attribute__((vector_size(64), aligned(8)));
typedef double rows_panel_at __attribute__((vector_size(64), aligned(8), may_alias));

KAFMEX_BLOCK_INLINE void rows_load(const double* p, rows_panel* out)
{
    *out = *reinterpret_cast<const rows_panel_at*>(p);
}

KAFMEX_BLOCK_INLINE void rows_store(double* p, const rows_panel& v)
{
    *reinterpret_cast<rows_panel_at*>(p) = v;
}

KAFMEX_BLOCK_INLINE void rows_zero(rows_panel* out)
{
    *out = rows_panel{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
}
#endif

// The columns of a walk, in the order of its sums: up to two ranges,
// [a0, a1) then [b0, b1) (the second empty when b1 <= b0).
struct walk_columns {
    std::int32_t a0;
    std::int32_t a1;
    std::int32_t b0;
    std::int32_t b1;
};

inline walk_columns columns_to(std::int32_t n)
{
    return {0, n, 0, 0};
}

// G groups of T rows from row i (each group in one panel) over the columns: the
// V sums of those rows into ys[v][i ..]. With V = 0 the pass only forms
// (and stores) its elements.
template <typename T, int G, int V, typename Pass>
KAFMEX_BLOCK_INLINE void rows_group(Pass& pass, const walk_columns& cols,
                                    const double* const* xs, double* const* ys, std::int32_t i)
{
    constexpr int w = static_cast<int>(sizeof(T) / sizeof(double));  // rows per T
    constexpr int sums = V > 0 ? V : 1;
    T acc[sums][G];
    for (int v = 0; v < sums; ++v) {
        for (int g = 0; g < G; ++g) {
            rows_zero(&acc[v][g]);
        }
    }
    const std::int32_t from[2] = {cols.a0, cols.b0};
    const std::int32_t to[2] = {cols.a1, cols.b1};
    for (int range = 0; range < 2; ++range) {
        for (std::int32_t j = from[range]; j < to[range]; ++j) {
            T e[G];
            for (int g = 0; g < G; ++g) {
                pass.template element<T>(j, i + g * w, &e[g]);
            }
            for (int v = 0; v < V; ++v) {
                const double xj = xs[v][j];
                for (int g = 0; g < G; ++g) {
                    acc[v][g] = acc[v][g] + e[g] * xj;
                }
            }
        }
    }
    for (int v = 0; v < V; ++v) {
        for (int g = 0; g < G; ++g) {
            rows_store(ys[v] + i + g * w, acc[v][g]);
        }
    }
}

// Rows first .. first + count - 1 of the pass: whole panels two at a time
// (one at a time for three sums, whose accumulators would not stay in
// registers), each row's additions one dependent chain, so the sixteen
// rows of two panels give the chains that keep the adder busy; the ends
// of the range four rows, then one row at a time. A panel's column is one
// rows_panel when `wide` (rows_wide_panels), two kafmex_lanes otherwise;
// wide, four panels at a time where the range has them (the 32 registers
// of AVX-512 hold their chains: 5 % faster than two at 300 rows). Every
// row gets the same bits in each.
template <int V, typename Pass>
KAFMEX_BLOCK_INLINE void rows_walk(Pass& pass, const walk_columns& cols,
                                   const double* const* xs, double* const* ys,
                                   std::int32_t first, std::int32_t count, bool wide)
{
    (void)wide;
    const std::int32_t end = first + count;
    std::int32_t i = first;
    while (i < end) {
        const std::int32_t panel_end = (i / panel_rows + 1) * panel_rows;
        const std::int32_t stop = end < panel_end ? end : panel_end;
#if defined(KAFMEX_LANES)
        static_assert(panel_rows == 8, "a panel is two groups of four lanes");
        if (stop - i == 8) {
            const std::int32_t left = V <= 2 ? end - i : 8;
            if (wide && left >= 32) {
                rows_group<rows_panel, 4, V>(pass, cols, xs, ys, i);
                i += 32;
            } else if (wide && left >= 16) {
                rows_group<rows_panel, 2, V>(pass, cols, xs, ys, i);
                i += 16;
            } else if (wide) {
                rows_group<rows_panel, 1, V>(pass, cols, xs, ys, i);
                i += 8;
            } else if (left >= 16) {
                rows_group<kafmex_lanes, 4, V>(pass, cols, xs, ys, i);
                i += 16;
            } else {
                rows_group<kafmex_lanes, 2, V>(pass, cols, xs, ys, i);
                i += 8;
            }
            continue;
        }
        for (; stop - i >= 4; i += 4) {
            rows_group<kafmex_lanes, 1, V>(pass, cols, xs, ys, i);
        }
#endif
        for (; i < stop; ++i) {
            rows_group<double, 1, V>(pass, cols, xs, ys, i);
        }
    }
}

// The elements as stored: a read-only pass.
struct rows_stored {
    const double* a;
    std::int32_t room;

    template <typename T>
    KAFMEX_BLOCK_INLINE void element(std::int32_t j, std::int32_t i, T* out) const
    {
        rows_load(a + panel_offset(i, j, room), out);
    }
};

// y1 = A x1 (and y2 = A x2 when x2 is not null) over rows first ..
// first + count - 1 of the n columns of A (in panels of `room`): each
// row's sum in increasing column index from 0.0, both from one read of A.
KAFMEX_ISA_DISPATCH_WIDE
inline void rows_times(const double* a, std::int32_t room, std::int32_t n, const double* x1,
                       const double* x2, std::int32_t first, std::int32_t count, double* y1,
                       double* y2)
{
    rows_stored pass = {a, room};
    const double* xs[2] = {x1, x2};
    double* ys[2] = {y1, y2};
    const bool wide = rows_wide_panels();
    if (x2 == nullptr) {
        rows_walk<1>(pass, columns_to(n), xs, ys, first, count, wide);
    } else {
        rows_walk<2>(pass, columns_to(n), xs, ys, first, count, wide);
    }
}

// y = A x over rows first .. first + count - 1 and the given columns, in
// their order.
KAFMEX_ISA_DISPATCH_WIDE
inline void rows_times_columns(const double* a, std::int32_t room, walk_columns cols,
                               const double* x, std::int32_t first, std::int32_t count,
                               double* y)
{
    rows_stored pass = {a, room};
    const double* xs[1] = {x};
    double* ys[1] = {y};
    rows_walk<1>(pass, cols, xs, ys, first, count, rows_wide_panels());
}

// The symmetric rank-one downdate P_ij <- P_ij - (t_i * t_j) * r, each
// element written back: (i, j) and (j, i) get the same bits, so a
// symmetric P stays exactly symmetric.
struct rows_downdate {
    double* p;
    std::int32_t room;
    const double* t;
    double r;

    template <typename T>
    KAFMEX_BLOCK_INLINE void element(std::int32_t j, std::int32_t i, T* out) const
    {
        double* at = p + panel_offset(i, j, room);
        T v;
        T ti;
        rows_load(at, &v);
        rows_load(t + i, &ti);
        v = v - (ti * t[j]) * r;
        rows_store(at, v);
        *out = v;
    }
};

// Rows first .. first + count - 1 of the n columns of P (in panels of
// `room`): with t not null the downdate P_ij <- P_ij - (t_i * t_j) * r,
// then with x not null y_i = sum_j P_ij x_j over the downdated elements,
// in increasing j from 0.0, in the same pass.
KAFMEX_ISA_DISPATCH_WIDE
inline void rows_downdate_times(double* p, std::int32_t room, std::int32_t n, const double* t,
                                double r, const double* x, std::int32_t first,
                                std::int32_t count, double* y)
{
    const double* xs[1] = {x};
    double* ys[1] = {y};
    const bool wide = rows_wide_panels();
    if (t == nullptr) {
        if (x != nullptr) {
            rows_stored pass = {p, room};
            rows_walk<1>(pass, columns_to(n), xs, ys, first, count, wide);
        }
        return;
    }
    rows_downdate pass = {p, room, t, r};
    if (x == nullptr) {
        rows_walk<0>(pass, columns_to(n), xs, ys, first, count, wide);
    } else {
        rows_walk<1>(pass, columns_to(n), xs, ys, first, count, wide);
    }
}

// ---------------------------------------------------------------------------
// Vectors
// ---------------------------------------------------------------------------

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
    std::memcpy(to_centres, centres,
                sizeof(double) * static_cast<std::size_t>(column_offset(n, rows)));
    std::memcpy(to_re, coef_re, sizeof(double) * static_cast<std::size_t>(n));
    if (coef_im != nullptr) {
        std::memcpy(to_im, coef_im, sizeof(double) * static_cast<std::size_t>(n));
    }
}

#endif // KAFMEX_CORE_TRAIN_ROWS_H
