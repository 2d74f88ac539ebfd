// The working memory and the plan of one kernel LMS training call
// (filters/klms/klms.h): the caller's arrays, the cut of the triangle of tiles,
// the sums and flags of the samples, the admitted samples' copy, the
// counters of the sample blocks, and the call's shared state.

#ifndef KAFMEX_FILTERS_KLMS_WORK_H
#define KAFMEX_FILTERS_KLMS_WORK_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "filters/klms/terms.h"
#include "kernels/integers.h"
#include "runtime/memory.h"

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


// The first address from p on a 64-byte boundary (p holds 64 bytes more).
inline void* line_aligned(void* p)
{
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    return static_cast<char*>(p) + ((64 - a % 64) % 64);
}

// The checked allocation (runtime/memory.h) of at least one value.
inline void* train_malloc(std::int64_t count, std::size_t size)
{
    return checked_malloc(count < 1 ? 1 : count, size);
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
    std::memset(w->sums, 0, checked_bytes(4 * slots, sizeof(double)));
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

#endif // KAFMEX_FILTERS_KLMS_WORK_H
