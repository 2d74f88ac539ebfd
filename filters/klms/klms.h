// The training recursion of a kernel LMS filter over a sequence of samples
// as a lower-triangular solve, cut into tiles.
//
// With the centres known in advance (each admitted sample becomes the next
// centre), sample n's sums are sums over the centres before it, added in
// increasing centre order, and a centre's coefficient is known as soon as
// its own sample's sums are finished. The (centre, sample) triangle is cut
// into tiles: the samples into blocks of train_plan::sample_block, the
// centres into the blocks of the old dictionary (old_block centres each)
// followed by the sample blocks' own admitted samples. A tile adds the terms
// of its centres, in centre order, to the sums of its samples; the tiles
// of one sample block run in centre order (its chain), and a tile of a
// sample block's centres runs once that block's diagonal tile has fixed
// them. The diagonal tile of a block runs its samples in order: sample n's
// sums are finished, its step taken (output, error, admission, coefficient,
// norm), and an admitted sample's terms added at once to the sums of the
// block's later samples. A refused sample is no centre: its terms are never
// formed.
//
// Every sum thus gets its terms in exactly the order of the sample-by-sample
// loop, whichever thread runs a tile and however the tiles are cut: the
// results do not depend on the block sizes or the thread count. Different
// samples' sums are independent, so the samples of a tile are the lanes of
// the blocked kernels and different sample blocks run on different threads.
//
// Progress: one counter per sample block, the number of its chain's tiles
// done (released by the tile that finishes, acquired by the next). The old
// dictionary's rows on one sample block are one task, run by one thread in
// order: the bulk of a call on a large dictionary waits on no other thread,
// so a thread the system deschedules on a busy machine holds up its own
// block alone, not every thread that comes to that block's chain. The tasks
// are handed out in one fixed order in which every task comes after the
// tiles it waits for (train_tile_at). A thread that takes a task runs it
// to the end, so the lowest unfinished task can always run and no set of
// threads can wait on each other for ever.
//
// Memory: the sums and flags of the samples, the admitted samples' copy
// (only with the novelty test, which makes the dictionary a subset of the
// samples) and a few counters per sample block: of the order of the data,
// never a table of pairs.

#ifndef KAFMEX_CORE_TRAIN_H
#define KAFMEX_CORE_TRAIN_H

#include <atomic>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "kernels/integers.h"
#include "kernels/isa.h"
#include "filters/klms/terms.h"
#include "filters/klms/tiles.h"
#include "filters/klms/work.h"
#include "runtime/costs.h"
#include "runtime/spin.h"
#ifndef KAFMEX_KERNELS_ONLY
#include "runtime/parallel.h"
#endif


// A chain's wait step (runtime/spin.h): 256 pauses, then the processor
// given away, so that a thread waiting on a chain costs others little on
// a busy machine.
constexpr int train_spin_pauses = 256;

// Waits until a block's chain has at least `tiles` tiles done. Acquire:
// the sums, centres and coefficients those tiles wrote are seen after it.
inline void train_wait(const train_counter& done, std::int32_t tiles)
{
    int spins = 0;
    while (done.tiles.load(std::memory_order_acquire) < tiles) {
        spin_relax(++spins, train_spin_pauses);
    }
}

// The sums of the samples of block j from sample `first` on.
inline sample_sums block_sums(const train_work& w, const train_plan& p, std::int32_t first)
{
    const std::int32_t t = p.sample_block;
    const std::int32_t j = first / t;
    const std::int32_t at = first - j * t;
    double* sums = w.sums + static_cast<std::ptrdiff_t>(j) * 4 * t + at;
    unsigned char* flags = w.flags + static_cast<std::size_t>(j) * w.flags_stride + at;
    return sample_sums{sums, sums + t, sums + 2 * t, sums + 3 * t, flags, flags + t};
}

// The first row, the sample block and the rows of task t, in the order
// they are handed out: for each sample block, all the old dictionary's
// rows on it, in order (one task, one thread: its chain waits on no other
// thread, so a thread the system deschedules holds up its own block
// alone); then the diagonal of block 0, and for each sample block i the
// tile of its centres on block i + 1, the diagonal of block i + 1 and the
// tiles of its centres on the later blocks, one row each. The next
// diagonal thus comes right after the one tile it waits for last, and
// runs while the rest of the row is computed.
inline std::int32_t train_tile_at(const train_plan& p, std::int64_t t, std::int32_t* row,
                                  std::int32_t* block)
{
    const std::int64_t b = p.blocks;
    const std::int64_t old = p.old_tasks;
    if (t < old) {
        *row = 0;
        *block = static_cast<std::int32_t>(t);
        return p.old_rows;
    }
    const std::int64_t u = t - old;
    if (u == 0) {
        *row = p.old_rows;
        *block = 0;
        return 1;
    }
    // Group i (b - i tiles) starts at 1 + off(i), off(i) = i*b - i*(i-1)/2.
    std::int64_t lo = 0;
    std::int64_t hi = b - 2;
    while (lo < hi) {
        const std::int64_t mid = (lo + hi + 1) / 2;
        if (1 + mid * b - mid * (mid - 1) / 2 <= u) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    const std::int64_t pos = u - (1 + lo * b - lo * (lo - 1) / 2);
    if (pos == 1) {
        *row = static_cast<std::int32_t>(p.old_rows + lo + 1);
        *block = static_cast<std::int32_t>(lo + 1);
        return 1;
    }
    *row = static_cast<std::int32_t>(p.old_rows + lo);
    *block = static_cast<std::int32_t>(lo + 1 + (pos == 0 ? 0 : pos - 1));
    return 1;
}

// The tile of `count` centres from column `first` of c_re/c_im, with
// coefficients a, b from the same index, on the samples of block j.
inline train_tile make_tile(const train_job& job, const double* c_re, const double* c_im,
                            const double* a, const double* b, std::int32_t first,
                            std::int32_t count, std::int32_t j)
{
    const train_input& in = *job.in;
    const train_plan& p = *job.plan;
    const std::int32_t s0 = j * p.sample_block;
    const std::int32_t left = in.n - s0;
    const std::ptrdiff_t c_at = column_offset(first, in.rows);
    const std::ptrdiff_t x_at = column_offset(s0, in.rows);
    return train_tile{c_re + c_at,
                      c_im == nullptr ? nullptr : c_im + c_at,
                      a + first,
                      b == nullptr ? nullptr : b + first,
                      count,
                      in.x_re + x_at,
                      in.x_im == nullptr ? nullptr : in.x_im + x_at,
                      left < p.sample_block ? left : p.sample_block,
                      block_sums(*job.work, p, s0)};
}

// Kernel values a thread holds for one tile at a time: as many as the
// biggest tile has.
inline std::int64_t train_buffer_entries(const train_plan& p)
{
    const std::int64_t centres = p.old_block > p.sample_block ? p.old_block : p.sample_block;
    return centres * tile_groups(p.sample_block);
}

// The diagonal tile of block j: its samples' steps in order, each admitted
// sample's terms added to the later samples of the block.
template <bool Novelty>
inline void train_diagonal(train_job& job, std::int32_t j)
{
    const train_input& in = *job.in;
    const train_plan& p = *job.plan;
    train_work& w = *job.work;
    train_output& out = *job.out;
    const train_shape sh{job.set, in.rows};
    const std::int32_t rows = in.rows;
    const std::int32_t s0 = j * p.sample_block;
    const std::int32_t left = in.n - s0;
    const std::int32_t end = s0 + (left < p.sample_block ? left : p.sample_block);
    const std::int32_t first_new = static_cast<std::int32_t>(job.centres - in.m0);
    w.start[j] = first_new;
    const sample_sums all = block_sums(w, p, s0);
    for (std::int32_t k = s0; k < end; ++k) {
        const std::ptrdiff_t at = column_offset(k, rows);
        const double* xr = in.x_re + at;
        const double* xi = in.x_im == nullptr ? nullptr : in.x_im + at;
        const sample_step st =
            finish_sample(sh, xr, xi, in.d_re[k], in.d_im == nullptr ? 0.0 : in.d_im[k],
                          all.s0[k - s0], all.s1[k - s0], all.s2[k - s0], all.s3[k - s0],
                          all.inside[k - s0] != 0, all.seen[k - s0] != 0, job.centres, &job.norm);
        out.y_re[k] = st.y_re;
        if (out.y_im != nullptr) {
            out.y_im[k] = st.y_im;
        }
        if (!st.admitted) {
            continue;
        }
        const std::int32_t slot = static_cast<std::int32_t>(job.centres - in.m0);
        out.coef_re[slot] = st.cr;
        if (out.coef_im != nullptr) {
            out.coef_im[slot] = st.ci;
        }
        out.keep[slot] = static_cast<double>(k) + 1.0;
        if (Novelty) {
            const std::ptrdiff_t to = column_offset(slot, rows);
            std::memcpy(w.dict_re + to, xr, static_cast<std::size_t>(rows) * sizeof(double));
            if (xi != nullptr) {
                std::memcpy(w.dict_im + to, xi, static_cast<std::size_t>(rows) * sizeof(double));
            }
        }
        ++job.centres;
        if (k + 1 < end) {
            // This centre's terms on the block's later samples, one centre
            // (its own sample) and its coefficient.
            const std::ptrdiff_t next = column_offset(k + 1, rows);
            const train_tile tile{xr,
                                  xi,
                                  &st.cr,
                                  &st.ci,
                                  1,
                                  in.x_re + next,
                                  in.x_im == nullptr ? nullptr : in.x_im + next,
                                  end - k - 1,
                                  block_sums(w, p, k + 1)};
            tile_terms_any<Novelty>(*job.set, rows, tile);
        }
    }
    w.count[j] = static_cast<std::int32_t>(job.centres - in.m0) - first_new;
}

// Runs task t: waits for what it needs, adds its terms (or takes its
// diagonal's steps), and releases its block's next tile. An old task runs
// the old rows on its block in order, waiting on nothing. A tile of new
// centres forms its kernel values first, into the thread's buffer `buf`
// (when it has one), while the tile before it on its samples may still
// run: only the adding waits for that one.
template <bool Novelty>
inline void train_run_tile(train_job& job, std::int64_t t, pair_values* buf)
{
    const train_plan& p = *job.plan;
    train_work& w = *job.work;
    const train_input& in = *job.in;
    std::int32_t row;
    std::int32_t j;
    train_tile_at(p, t, &row, &j);
    if (row < p.old_rows) {
        for (std::int32_t r = 0; r < p.old_rows; ++r) {
            const std::int32_t first = r * p.old_block;
            const std::int32_t left = in.m0 - first;
            const train_tile tile = make_tile(job, in.c_re, in.c_im, in.a, in.b, first,
                                              left < p.old_block ? left : p.old_block, j);
            tile_run<Novelty>(*job.set, in.rows, tile, nullptr, tile_stage::whole);
        }
        w.done[j].tiles.store(p.old_rows, std::memory_order_release);
        return;
    }
    const std::int32_t i = row - p.old_rows;
    if (i == j) {
        train_wait(w.done[j], row);
        train_diagonal<Novelty>(job, j);
        w.done[j].tiles.store(row + 1, std::memory_order_release);
        return;
    }
    // Sample block i's centres are fixed once its diagonal, the tile after
    // its chain's row - 1 tiles, is done.
    train_wait(w.done[i], row + 1);
    const double* c_re = Novelty ? w.dict_re : in.x_re;
    const double* c_im = Novelty ? w.dict_im : in.x_im;
    const train_tile tile = make_tile(job, c_re, c_im, job.out->coef_re, job.out->coef_im,
                                      w.start[i], w.count[i], j);
    if (buf != nullptr && tile.samples >= kernel_block) {
        tile_run<Novelty>(*job.set, in.rows, tile, buf, tile_stage::values);
        train_wait(w.done[j], row);
        tile_run<Novelty>(*job.set, in.rows, tile, buf, tile_stage::terms);
    } else {
        train_wait(w.done[j], row);
        tile_run<Novelty>(*job.set, in.rows, tile, nullptr, tile_stage::whole);
    }
    w.done[j].tiles.store(row + 1, std::memory_order_release);
}

// Takes tiles in order and runs them until none is left: the work of every
// thread of a call, the only one of a serial call.
template <bool Novelty>
inline void train_drain_tiles(train_job& job)
{
    const std::int64_t tiles = job.plan->tiles;
    // The thread's buffer of kernel values; without one (no memory) every
    // tile runs whole, with the same results.
    pair_values* buf =
        static_cast<pair_values*>(train_malloc(train_buffer_entries(*job.plan), sizeof(pair_values)));
    for (;;) {
        // Relaxed: the tile's data are ordered by its blocks' counters.
        const std::int64_t t = job.next.fetch_add(1, std::memory_order_relaxed);
        if (t >= tiles) {
            std::free(buf);
            return;
        }
        train_run_tile<Novelty>(job, t, buf);
    }
}

inline void train_drain(train_job& job)
{
    if (job.set->has_novelty) {
        train_drain_tiles<true>(job);
    } else {
        train_drain_tiles<false>(job);
    }
}

// Estimated nanoseconds of one kernel value and its terms, on one core.
inline double train_value_cost(const train_settings& set, std::int32_t rows)
{
    const double r = static_cast<double>(rows > 0 ? rows : 0);
    if (set.kind == train_klms || set.kind == train_cxklms) {
        return klms_real_ns + klms_real_ns_per_row * r;
    }
    const int form = set.kind == train_cklms ? 0 : set.form;
    double cost = klms_complex_ns + klms_complex_ns_per_row * r;
    if (form == 1) {
        cost = klms_form1_times * cost;
    } else if (form == 3 && set.track) {
        cost = cost + klms_form3_track_ns;
    }
    return cost;
}

// Estimated nanoseconds of a whole call on one core.
inline double train_work_estimate(const train_settings& set, const train_input& in)
{
    const double n = in.n;
    const double values = n * static_cast<double>(in.m0) + n * (n - 1.0) / 2.0;
    return values * train_value_cost(set, in.rows);
}

// Sets up a call's shared state (the memory already taken).
inline void train_start(train_job& job, const train_settings& set, const train_input& in,
                        train_output& out, const train_plan& plan, train_work& work)
{
    job.set = &set;
    job.in = &in;
    job.out = &out;
    job.plan = &plan;
    job.work = &work;
    job.centres = in.m0;
    job.norm = out.norm;
    job.next.store(0, std::memory_order_relaxed);
}

inline void train_finish(const train_job& job, train_output& out)
{
    out.count = static_cast<std::int32_t>(job.centres - job.in->m0);
    out.norm = job.norm;
}

// What kafmex_train decides around a call, for a caller that trains a
// filter in one call of the engine.

// Whether n samples on m centres go to the engine in one piece: the
// samples' kernel values within kafmex_train's budget of a quarter of a
// second of one core, at its estimated cost per value of the kind (the
// form 1 evaluator twice that) and the data's rows (x_rows: 2M for cxklms).
// The host's arithmetic, operation by operation.
inline bool train_in_one_piece(int kind, int form, std::int32_t x_rows, double m, double n)
{
    static const double cost[4] = {klms_real_ns, klms_real_ns, klms_complex_ns, klms_complex_ns};
    if (kind < train_klms || kind > train_wlklms) {
        return false;
    }
    const double value = form == 1 ? cost[kind - 1] * klms_form1_times : cost[kind - 1];
    const double budget = block_ns / (value + klms_block_ns_per_row * static_cast<double>(x_rows));
    return n * (m + n / 2.0) <= budget;
}

// The dictionary's room after n more samples on m centres in `room`
// columns: kept while it holds m + n, otherwise max(m + n, 2 * room), as
// kafmex_train grows it.
inline std::int64_t train_room_after(std::int64_t m, std::int64_t n, std::int64_t room)
{
    if (m + n <= room) {
        return room;
    }
    return m + n > 2 * room ? m + n : 2 * room;
}

// The divergence watch of kafmex_train over one call's n outputs y (y_im
// null for the real kinds) and targets d (d_im null for real targets):
// the targets' running scale, the largest |d| so far and the filter's
// earlier scale (the host's max, which passes over a NaN scale), and
// whether some output is not finite or its error |d - y| exceeds 100
// times the scale at its sample. |.| is the host's abs: fabs, and for
// complex values std::abs (hypot), the error's parts as the host forms
// d - y (for a real target the imaginary part -y_im).
struct train_watch {
    bool diverged;
    double scale; // after the last sample
};

inline train_watch train_divergence(const double* y_re, const double* y_im, const double* d_re,
                                    const double* d_im, std::int32_t n, double scale)
{
    train_watch w{false, scale};
    double largest = 0.0;
    for (std::int32_t k = 0; k < n; ++k) {
        double size_d;
        double size_e;
        bool finite;
        if (y_im == nullptr) {
            size_d = std::fabs(d_re[k]);
            size_e = std::fabs(d_re[k] - y_re[k]);
            finite = std::isfinite(y_re[k]);
        } else {
            const double di = d_im == nullptr ? 0.0 : d_im[k];
            const double ei = d_im == nullptr ? -y_im[k] : d_im[k] - y_im[k];
            size_d = d_im == nullptr ? std::fabs(d_re[k]) : std::abs(std::complex<double>(d_re[k], di));
            size_e = std::abs(std::complex<double>(d_re[k] - y_re[k], ei));
            finite = std::isfinite(y_re[k]) && std::isfinite(y_im[k]);
        }
        // The running maximum (cummax), then max(running, earlier scale).
        if (k == 0 || size_d > largest) {
            largest = size_d;
        }
        const double at = std::isnan(scale) ? largest : (largest >= scale ? largest : scale);
        if (!finite || size_e > 100.0 * at) {
            w.diverged = true;
        }
        w.scale = at;
    }
    return w;
}

#ifndef KAFMEX_KERNELS_ONLY
// The whole call: on the workers and this thread when its work and its
// sample blocks give more than one thread something to do, otherwise here
// alone; the same results either way.
inline void train_run(train_job& job)
{
    std::int64_t tasks = call_threads();
    if (tasks > job.plan->blocks) {
        tasks = job.plan->blocks;
    }
    const double work = train_work_estimate(*job.set, *job.in);
    if (tasks < 2 || !parallel_tasks(tasks, work, [&](std::int64_t) { train_drain(job); })) {
        train_drain(job);
    }
}
#endif

#endif // KAFMEX_CORE_TRAIN_H

