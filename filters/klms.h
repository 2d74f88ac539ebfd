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
#include "filters/klms_terms.h"
#ifndef KAFMEX_KERNELS_ONLY
#include "runtime/parallel.h"
#endif

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#endif

// The caller's arrays: the old dictionary (m0 centres of `rows` rows, real
// and imaginary parts, coefficients a + ib) and the n samples with their
// targets. Imaginary parts are null for the real kinds (b too for klms).
struct train_input {
    std::int32_t rows;
    std::int32_t m0;
    std::int32_t n;
    const double* c_re;
    const double* c_im;
    const double* a;
    const double* b;
    const double* x_re;
    const double* x_im;
    const double* d_re;
    const double* d_im;
};

// Where the results go: per sample the output y_re + i y_im; per new
// centre, in order, its coefficient and its sample's number (1-based, as a
// double); their count; the norm, in at the start and out at the end.
struct train_output {
    double* y_re;
    double* y_im; // null for klms
    double* coef_re;
    double* coef_im; // null for klms
    double* keep;
    std::int32_t count;
    double norm;
};

// The cut of the triangle.
struct train_plan {
    std::int32_t sample_block;
    std::int32_t old_block;
    std::int32_t blocks;   // sample blocks
    std::int32_t old_rows; // blocks of the old dictionary
    std::int32_t old_tasks; // one per sample block when there are old rows
    std::int64_t tiles;     // tasks handed out: the old ones, then the triangle's tiles
};

// The sample block that keeps the diagonal tiles short and the tiles big
// enough to be worth handing out, by the number of samples; a multiple of
// kernel_block.
inline std::int32_t train_sample_block(std::int32_t n)
{
    if (n >= 2048) {
        return 32;
    }
    if (n >= 256) {
        return 16;
    }
    return kernel_block;
}

constexpr std::int32_t train_old_block = 256;

inline train_plan make_train_plan(std::int32_t m0, std::int32_t n)
{
    train_plan p{};
    // With more old centres than samples, the old rows (one task per
    // sample block) are most of the work: the smallest blocks give the
    // most tasks to share out.
    p.sample_block = m0 >= n ? kernel_block : train_sample_block(n);
    p.old_block = train_old_block;
    p.blocks = static_cast<std::int32_t>((static_cast<std::int64_t>(n) + p.sample_block - 1) /
                                         p.sample_block);
    p.old_rows = static_cast<std::int32_t>((static_cast<std::int64_t>(m0) + p.old_block - 1) /
                                           p.old_block);
    p.old_tasks = p.old_rows > 0 ? p.blocks : 0;
    const std::int64_t b = p.blocks;
    p.tiles = static_cast<std::int64_t>(p.old_tasks) + b * (b + 1) / 2;
    return p;
}

// A block's count of chain tiles done, alone on its cache line: the
// threads of neighbouring blocks write their own.
struct train_counter {
    std::atomic<std::int32_t> tiles;
    char pad[64 - sizeof(std::atomic<std::int32_t>)];
};

// The working memory of one call, from std::malloc (null members when it
// could not be had; train_release frees what there is).
struct train_work {
    // Per sample block, on cache lines of its own (so that threads on
    // neighbouring blocks never share one): its four sums, sample_block
    // doubles each, and its two flags, sample_block bytes each.
    void* sums_memory;
    void* flags_memory;
    double* sums;
    unsigned char* flags;
    std::size_t flags_stride; // bytes from one block's flags to the next
    double* dict_re;      // admitted samples, with the novelty test
    double* dict_im;
    train_counter* done; // per sample block: chain tiles done
    std::int32_t* start;             // per sample block: its first centre
    std::int32_t* count;             // per sample block: its centres
};

inline void train_release(train_work& w)
{
    std::free(w.sums_memory);
    std::free(w.flags_memory);
    std::free(w.dict_re);
    std::free(w.dict_im);
    delete[] w.done;
    std::free(w.start);
    std::free(w.count);
    w = train_work{};
}

// n doubles (or bytes) as a byte count, or 0 when it does not fit size_t.
inline std::size_t train_bytes(std::int64_t count, std::size_t size)
{
    if (count <= 0 || static_cast<std::uint64_t>(count) > SIZE_MAX / size) {
        return 0;
    }
    return static_cast<std::size_t>(count) * size;
}

// The first address from p on a 64-byte boundary (p holds 64 bytes more).
inline void* line_aligned(void* p)
{
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    return static_cast<char*>(p) + ((64 - a % 64) % 64);
}

inline void* train_malloc(std::int64_t count, std::size_t size)
{
    const std::size_t bytes = train_bytes(count < 1 ? 1 : count, size);
    return bytes == 0 ? nullptr : std::malloc(bytes);
}

// Takes the memory of a call; false (and nothing held) when some of it
// could not be had.
inline bool train_acquire(const train_settings& set, const train_input& in,
                          const train_plan& plan, train_work* w)
{
    *w = train_work{};
    const std::int64_t n = in.n;
    // Whole blocks, 64 bytes more to start on a cache line: the sums of a
    // block are 4 * sample_block doubles, a multiple of 64 bytes.
    const std::int64_t slots = static_cast<std::int64_t>(plan.blocks) * plan.sample_block;
    w->flags_stride = (2 * static_cast<std::size_t>(plan.sample_block) + 63) / 64 * 64;
    w->sums_memory = train_malloc(4 * slots + 8, sizeof(double));
    w->flags_memory = train_malloc(static_cast<std::int64_t>(plan.blocks) *
                                       static_cast<std::int64_t>(w->flags_stride) + 64, 1);
    bool ok = w->sums_memory != nullptr && w->flags_memory != nullptr;
    if (ok) {
        w->sums = static_cast<double*>(line_aligned(w->sums_memory));
        w->flags = static_cast<unsigned char*>(line_aligned(w->flags_memory));
    }
    if (ok && set.has_novelty) {
        const std::int64_t cells = static_cast<std::int64_t>(in.rows) * n;
        w->dict_re = static_cast<double*>(train_malloc(cells, sizeof(double)));
        ok = w->dict_re != nullptr;
        if (ok && in.x_im != nullptr) {
            w->dict_im = static_cast<double*>(train_malloc(cells, sizeof(double)));
            ok = w->dict_im != nullptr;
        }
    }
    if (ok) {
        w->done = new (std::nothrow) train_counter[plan.blocks > 0 ? plan.blocks : 1];
        w->start = static_cast<std::int32_t*>(train_malloc(plan.blocks, sizeof(std::int32_t)));
        w->count = static_cast<std::int32_t*>(train_malloc(plan.blocks, sizeof(std::int32_t)));
        ok = w->done != nullptr && w->start != nullptr && w->count != nullptr;
    }
    if (!ok) {
        train_release(*w);
        return false;
    }
    std::memset(w->sums, 0, train_bytes(4 * slots, sizeof(double)));
    std::memset(w->flags, 0, static_cast<std::size_t>(plan.blocks) * w->flags_stride);
    for (std::int32_t j = 0; j < plan.blocks; ++j) {
        w->done[j].tiles.store(0, std::memory_order_relaxed);
    }
    return true;
}

// One call's shared state: the inputs, the plan, the memory and the
// position of the sequential part (the norm and the count of centres,
// written by the diagonal tiles in turn, each after the one before it has
// released its block).
struct train_job {
    const train_settings* set;
    const train_input* in;
    train_output* out;
    const train_plan* plan;
    train_work* work;
    std::int64_t centres; // in the dictionary so far, old ones included
    double norm;
    // The next tile to hand out, on a cache line of its own: every claim
    // writes it.
    alignas(64) std::atomic<std::int64_t> next;
    char after_next[64 - sizeof(std::atomic<std::int64_t>)];
};

// A spin-wait step: a pause at first, then the processor given away, so
// that a thread waiting on a chain costs others little on a busy machine.
inline void train_relax(int& spins)
{
    if (++spins < 256) {
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
        _mm_pause();
#endif
        return;
    }
    std::this_thread::yield();
}

// Waits until a block's chain has at least `tiles` tiles done. Acquire:
// the sums, centres and coefficients those tiles wrote are seen after it.
inline void train_wait(const train_counter& done, std::int32_t tiles)
{
    int spins = 0;
    while (done.tiles.load(std::memory_order_acquire) < tiles) {
        train_relax(spins);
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
        return 8.0 + 0.5 * r;
    }
    const int form = set.kind == train_cklms ? 0 : set.form;
    double cost = 20.0 + 1.0 * r;
    if (form == 1) {
        cost = 2.0 * cost;
    } else if (form == 3 && set.track) {
        cost = cost + 10.0;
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
    static const double cost[4] = {8.0, 8.0, 20.0, 20.0};
    if (kind < train_klms || kind > train_wlklms) {
        return false;
    }
    const double budget =
        0.25e9 / (cost[kind - 1] * (1.0 + (form == 1 ? 1.0 : 0.0)) + static_cast<double>(x_rows));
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
