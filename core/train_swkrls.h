// Sliding-window kernel RLS, real and complexified, as a host-free
// recursion over a block of samples.
//
// The kernel is the real Gaussian kernel of gauss_kernel; the complexified
// filter runs on the stacked inputs [Re x; Im x] with complex targets and
// coefficients (two real vectors), and is bit for bit two real filters on
// the real and the imaginary targets (Kinv depends on the inputs only).
//
// The window holds the last n <= L inputs (oldest first: centre 0) and
// their targets t. One sample x_n, d_n:
//
//   n = 0: the window becomes (x_n), (d_n), Kinv = 1 / (k(x_n, x_n) + c),
//          y_n = 0;
//   n > 0: b_i = k(c_i, x_n) (the column walk of columns.h), kb = Kinv b,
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
// Sums start at 0.0 and run in increasing index; matrix products are row
// sums (rows_times, rows_walk). Every element formula is symmetric in i
// and j, so Kinv stays exactly symmetric.
//
// Per sample one pass over the matrix, organised by rows (swkrls_pass_rows:
// a range of rows on any thread gives the same bits), forms the new Kinv
// into the second matrix buffer (the old one is read, never overwritten,
// so rows can be split freely), and, from the same elements, alpha and
// Kinv b for the next sample of the block, whose kernel values against
// the new window are formed before the pass. The two buffers then trade
// places.

#ifndef KAFMEX_CORE_TRAIN_SWKRLS_H
#define KAFMEX_CORE_TRAIN_SWKRLS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "columns.h"
#include "integers.h"
#include "isa.h"
#include "pair_kernels.h"
#include "train_rows.h"

struct swkrls_params {
    double width;           // kernel width w
    std::int32_t window;    // L >= 1
    double regularization;  // c >= 0
};

// A filter's state. All memory is the caller's.
struct swkrls_state {
    std::int32_t rows;   // M, the rows of a centre and of an input (2M stacked
                         // for the complexified filter)
    std::int32_t room;   // at least window + 1: the column count of centres
                         // and the leading dimension of both matrix buffers
                         // (train_room(window + 1) for passes on threads)
    std::int32_t n;      // inputs in the window, 0 .. window
    double* centres;     // rows * room doubles: the window, oldest in column 0
    double* targets_re;  // room doubles: the window's targets
    double* targets_im;  // room doubles, or null for the real filter
    double* coef_re;     // room doubles: alpha = Kinv t
    double* coef_im;     // room doubles, or null for the real filter
    double* kinv;        // room * room doubles, column-major with leading
                         // dimension room: Kinv in the leading n-by-n block
    double* kinv_spare;  // room * room doubles: the other buffer (swkrls_train
                         // trades it with kinv; both belong to the state)
    double* work;        // swkrls_work_doubles(room) doubles of scratch
};

// Scratch of swkrls_train: b, Kinv b, the next sample's two, f.
inline std::size_t swkrls_work_doubles(std::int32_t room)
{
    return 5 * static_cast<std::size_t>(room > 0 ? room : 0);
}

// Every double of a state of `room` (at least window + 1) for inputs of
// `rows` rows, work included.
inline std::size_t swkrls_state_doubles(std::int32_t rows, std::int32_t room, bool cx)
{
    const std::size_t r = static_cast<std::size_t>(room > 0 ? room : 0);
    return r * static_cast<std::size_t>(rows > 0 ? rows : 0) + (cx ? 4 : 2) * r + 2 * r * r +
           swkrls_work_doubles(room);
}

// What one sample's pass reads and writes: the old matrix (n by n) and the
// new one (n + 1 - shift by the same), and up to three row sums of the new
// matrix's elements: ys[v][i] = sum_j Kinv_ij xs[v][j].
struct swkrls_pass {
    const double* kinv;
    double* out;
    std::int32_t ld;
    std::int32_t n;
    std::int32_t shift;  // 1 when the oldest input leaves, else 0
    const double* kb;
    double g;
    const double* f;     // f[i] = G_i0 for i = 1 .. n (shift 1 only)
    double ie;
    int sums;
    const double* xs[3];
    double* ys[3];
};

// Elements of grown rows i + shift < n and columns j + shift < n: G from
// the old matrix, downdated when Shrink.
template <bool Shrink>
struct swkrls_inner {
    const swkrls_pass& p;

    template <int C, typename T>
    KAFMEX_BLOCK_INLINE void elements(std::int32_t j, std::int32_t i, T (&e)[C]) const
    {
        const std::int32_t a = i + p.shift;
        T kba;
        T fa;
        rows_load(p.kb + a, &kba);
        if (Shrink) {
            rows_load(p.f + a, &fa);
        }
        for (int c = 0; c < C; ++c) {
            const std::int32_t b = j + c + p.shift;
            T v;
            rows_load(p.kinv + column_offset(b, p.ld) + a, &v);
            v = v + p.g * (kba * p.kb[b]);
            if (Shrink) {
                v = v - (fa * p.f[b]) * p.ie;
            }
            rows_store(p.out + column_offset(j + c, p.ld) + i, v);
            e[c] = v;
        }
    }
};

// Elements of the grown column n (the new input) in rows i + shift < n.
template <bool Shrink>
struct swkrls_last_column {
    const swkrls_pass& p;

    template <int C, typename T>
    KAFMEX_BLOCK_INLINE void elements(std::int32_t j, std::int32_t i, T (&e)[C]) const
    {
        const std::int32_t a = i + p.shift;
        T kba;
        rows_load(p.kb + a, &kba);
        for (int c = 0; c < C; ++c) {
            T v = -(p.g * kba);
            if (Shrink) {
                T fa;
                rows_load(p.f + a, &fa);
                v = v - (fa * p.f[p.n]) * p.ie;
            }
            rows_store(p.out + column_offset(j + c, p.ld) + i, v);
            e[c] = v;
        }
    }
};

// Elements of the grown row n (the new input), downdated when Shrink: a
// single row, walked with T = double.
template <bool Shrink>
struct swkrls_last_row {
    const swkrls_pass& p;

    template <int C, typename T>
    KAFMEX_BLOCK_INLINE void elements(std::int32_t j, std::int32_t i, T (&e)[C]) const
    {
        for (int c = 0; c < C; ++c) {
            const std::int32_t b = j + c + p.shift;
            double v = b < p.n ? -(p.g * p.kb[b]) : p.g;
            if (Shrink) {
                v = v - (p.f[p.n] * p.f[b]) * p.ie;
            }
            p.out[column_offset(j + c, p.ld) + i] = v;
            rows_broadcast(v, &e[c]);
        }
    }
};

// The rows of the old matrix's part walk its columns, then the new
// column, in increasing column order; the new row walks every column.
template <int V, bool Shrink>
KAFMEX_BLOCK_INLINE void swkrls_walk(const swkrls_pass& p, std::int32_t first,
                                     std::int32_t count)
{
    const std::int32_t size = p.n + 1 - p.shift;
    const std::int32_t end = first + count;
    const std::int32_t inner_end = end < size - 1 ? end : size - 1;
    if (inner_end > first) {
        swkrls_inner<Shrink> inner = {p};
        swkrls_last_column<Shrink> column = {p};
        rows_walk<V>(inner, size - 1, p.xs, p.ys, first, inner_end - first);
        rows_walk_columns<V>(column, size - 1, size, p.xs, p.ys, first, inner_end - first);
    }
    if (end == size) {
        swkrls_last_row<Shrink> last = {p};
        rows_walk<V>(last, size, p.xs, p.ys, size - 1, 1);
    }
}

// Rows first .. first + count - 1 of the new matrix (of n + 1 - shift), and
// their row sums: a task owns its rows of `out` and of every ys[v].
KAFMEX_ISA_DISPATCH
inline void swkrls_pass_rows(const swkrls_pass& pass, std::int32_t first, std::int32_t count)
{
    // A copy of its own: the stores into the matrix and the sums cannot
    // reach it, so its members stay in registers.
    const swkrls_pass p = pass;
    const bool shrink = p.shift != 0;
    switch (p.sums) {
    case 1:
        shrink ? swkrls_walk<1, true>(p, first, count) : swkrls_walk<1, false>(p, first, count);
        break;
    case 2:
        shrink ? swkrls_walk<2, true>(p, first, count) : swkrls_walk<2, false>(p, first, count);
        break;
    default:
        shrink ? swkrls_walk<3, true>(p, first, count) : swkrls_walk<3, false>(p, first, count);
        break;
    }
}

// Trains the filter in `s` on `count` samples, as krls_train takes them
// (column j of x, targets d_re[j] + i d_im[j], outputs y_re[j], y_im[j];
// the imaginary parts null for the real filter, targets_im and coef_im
// with them). Returns the samples taken: count, or 0 when the state cannot
// hold the window (window < 1, room < window + 1 or n > window). The
// kernel values and the passes over Kinv run through `split`
// (serial_rows: on the calling thread), with the same bits for every
// splitter.
template <typename Split = serial_rows>
inline std::int32_t swkrls_train(swkrls_state* s, const swkrls_params& prm, const double* x,
                                 const double* d_re, const double* d_im, std::int32_t count,
                                 double* y_re, double* y_im, const Split& split = Split())
{
    const std::int32_t window = prm.window;
    if (window < 1 || s->room <= window || s->n > window) {
        return 0;
    }
    const bool cx = s->coef_im != nullptr;
    const std::int32_t m = s->rows;
    const std::int32_t ld = s->room;
    const double w = prm.width;
    const double c = prm.regularization;
    double* b = s->work;
    double* kb = b + ld;
    double* b_next = kb + ld;
    double* kb_next = b_next + ld;
    double* f = kb_next + ld;
    const std::size_t column_bytes = sizeof(double) * static_cast<std::size_t>(m);

    // Whether b and kb hold this sample's values (formed by the previous
    // sample's pass).
    bool have_kb = false;
    for (std::int32_t taken = 0; taken < count; ++taken) {
        const double* xn = x + column_offset(taken, m);
        const double kxx = gauss_kernel(xn, xn, m, w);
        const std::int32_t n = s->n;
        if (n == 0) {
            std::memcpy(s->centres, xn, column_bytes);
            s->targets_re[0] = d_re[taken];
            s->kinv[0] = 1.0 / (kxx + c);
            s->coef_re[0] = 0.0 + s->kinv[0] * d_re[taken];
            y_re[taken] = 0.0;
            if (cx) {
                s->targets_im[0] = d_im[taken];
                s->coef_im[0] = 0.0 + s->kinv[0] * d_im[taken];
                y_im[taken] = 0.0;
            }
            s->n = 1;
            have_kb = false;
            continue;
        }

        if (!have_kb) {
            split(n, n * kernel_value_ns(m), [&](std::int32_t first, std::int32_t rows) {
                gauss_column_values(s->centres, xn, m, first, rows, w, b + first);
            });
            split(n, square(n) * rows_ns_per_product, [&](std::int32_t first, std::int32_t rows) {
                rows_times(s->kinv, ld, n, b, nullptr, first, rows, kb, nullptr);
            });
        }
        y_re[taken] = dot_in_order(b, s->coef_re, n);
        if (cx) {
            y_im[taken] = dot_in_order(b, s->coef_im, n);
        }
        const double g = 1.0 / ((kxx + c) - dot_in_order(b, kb, n));

        swkrls_pass p;
        p.kinv = s->kinv;
        p.out = s->kinv_spare;
        p.ld = ld;
        p.n = n;
        p.shift = n >= window ? 1 : 0;
        p.kb = kb;
        p.g = g;
        p.f = f;
        p.ie = 0.0;
        if (p.shift != 0) {
            const double kb0 = kb[0];
            p.ie = 1.0 / (s->kinv[0] + g * (kb0 * kb0));
            for (std::int32_t i = 1; i < n; ++i) {
                f[i] = s->kinv[i] + g * (kb[i] * kb0);
            }
            f[n] = -(g * kb0);
        }

        // The window takes x_n, d_n; the oldest leaves when it is full.
        std::memcpy(s->centres + column_offset(n, m), xn, column_bytes);
        s->targets_re[n] = d_re[taken];
        if (cx) {
            s->targets_im[n] = d_im[taken];
        }
        if (p.shift != 0) {
            std::memmove(s->centres, s->centres + m,
                         sizeof(double) * static_cast<std::size_t>(column_offset(n, m)));
            std::memmove(s->targets_re, s->targets_re + 1,
                         sizeof(double) * static_cast<std::size_t>(n));
            if (cx) {
                std::memmove(s->targets_im, s->targets_im + 1,
                             sizeof(double) * static_cast<std::size_t>(n));
            }
        }
        const std::int32_t size = n + 1 - p.shift;

        const bool next = taken + 1 < count;
        if (next) {
            const double* x_next = x + column_offset(taken + 1, m);
            split(size, size * kernel_value_ns(m), [&](std::int32_t first, std::int32_t rows) {
                gauss_column_values(s->centres, x_next, m, first, rows, w, b_next + first);
            });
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
        split(size, square(size) * rows_ns_per_window, [&](std::int32_t first, std::int32_t rows) {
            swkrls_pass_rows(p, first, rows);
        });

        double* swap = s->kinv;
        s->kinv = s->kinv_spare;
        s->kinv_spare = swap;
        swap = b;
        b = b_next;
        b_next = swap;
        swap = kb;
        kb = kb_next;
        kb_next = swap;
        s->n = size;
        have_kb = next;
    }
    return count;
}

#endif // KAFMEX_CORE_TRAIN_SWKRLS_H
