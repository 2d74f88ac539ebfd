// The parallel walks' machinery: the values of a column walk or of a pair
// table computed in chunks by the worker pool and the calling thread and
// handed to the calling thread's step in the serial order, and independent
// tasks on the pool.
//
// Bits do not depend on the thread count: a kernel value is the same
// whatever chunk computes it (the blocked and the one-pair kernels give the
// same bits, and a chunk is a contiguous range walked by the same column or
// row functions), and every sum is the caller's own step, called once per
// value in increasing index by one thread. Only which thread computed a
// value changes.

#ifndef KAFMEX_RUNTIME_WALKS_H
#define KAFMEX_RUNTIME_WALKS_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernels/blocked.h"
#include "kernels/columns.h"
#include "kernels/tiled.h"
#include "runtime/costs.h"
#include "runtime/threads.h"
#include "runtime/memory.h"
#include "runtime/pool.h"

namespace {

// The parallel walks stay out of line: the serial walk of the function that
// calls one is then compiled as it would be alone (the same inlining of
// the one-pair kernels, which lets the real-part walks drop the sine).
#if defined(__GNUC__) || defined(__clang__)
#define KAFMEX_WALK_NOINLINE __attribute__((noinline))
#else
#define KAFMEX_WALK_NOINLINE
#endif

template <typename Value, typename Fill>
struct column_walk {
    const Fill* fill;
    Value* scratch;
    std::int32_t n;
    std::int32_t chunk;
};

template <typename Value, typename Fill>
void column_walk_chunk(const void* ctx, std::int64_t c, int slot)
{
    const column_walk<Value, Fill>& w = *static_cast<const column_walk<Value, Fill>*>(ctx);
    const std::int64_t first = c * w.chunk;
    const std::int64_t left = w.n - first;
    const std::int32_t count = static_cast<std::int32_t>(left < w.chunk ? left : w.chunk);
    // The values are formed in a small local buffer and copied out in one
    // go: the scratch lines were last read by the summing thread, and a
    // store to each of them waits for the line to come back from that
    // core. Stores spread through the kernel loop stalled it on every
    // block; the copy asks for all the lines at once.
    Value* out = w.scratch + static_cast<std::ptrdiff_t>(slot) * w.chunk;
    Value local[parallel_stage_values];
    for (std::int32_t done = 0; done < count; done += parallel_stage_values) {
        const std::int32_t left_here = count - done;
        const std::int32_t part =
            left_here < parallel_stage_values ? left_here : parallel_stage_values;
        (*w.fill)(static_cast<std::int32_t>(first + done), part, local);
        std::memcpy(out + done, local, static_cast<std::size_t>(part) * sizeof(Value));
    }
}

// Values per chunk of a column walk of n values of estimated cost `cost`
// each on `threads` threads: parallel_chunks_per_thread chunks a thread,
// each of at least parallel_min_chunk_work (below the default threshold, of
// at least a block), in whole blocks, at most parallel_max_chunk.
inline std::int64_t column_chunk(std::int32_t n, double cost, int threads)
{
    std::int64_t chunk = ceil_div(n, static_cast<std::int64_t>(threads) * parallel_chunks_per_thread);
    if (!below_default_threshold(static_cast<double>(n) * cost)) {
        const std::int64_t least = static_cast<std::int64_t>(parallel_min_chunk_work / cost) + 1;
        if (chunk < least) {
            chunk = least;
        }
    }
    chunk = ceil_div(chunk, kernel_block) * kernel_block;
    return chunk < parallel_max_chunk ? chunk : parallel_max_chunk;
}

// The values of columns 0 .. n-1, each of estimated cost `cost`:
// fill(first, count, out) writes the values of columns first ..
// first+count-1 to out[0 .. count-1] (on any thread; it must touch nothing
// else), then step(value, i) is called for i = 0 .. n-1 in order on this
// thread. Returns false, having called nothing, when the call stays serial.
template <typename Value, typename Fill, typename Step>
KAFMEX_WALK_NOINLINE bool parallel_columns(std::int32_t n, double cost, const Fill& fill,
                                           Step&& step)
{
    if (n <= 0) {
        return false;
    }
    const int threads = threads_for(static_cast<double>(n) * cost);
    if (threads <= 1) {
        return false;
    }
    const std::int64_t chunk = column_chunk(n, cost, threads);
    const std::int64_t chunks = ceil_div(n, chunk);
    if (chunks < 2) {
        return false;
    }
    const std::int64_t slots = ring_slots(threads, chunks);
    Value* scratch = static_cast<Value*>(checked_malloc(slots * chunk, sizeof(Value)));
    if (scratch == nullptr) {
        return false;
    }
    const column_walk<Value, Fill> walk{&fill, scratch, n, static_cast<std::int32_t>(chunk)};
    pool_job job{&column_walk_chunk<Value, Fill>, &walk, chunks, static_cast<int>(slots),
                 job_helpers(threads, chunks), {}};
    const bool ran = pool_run(job, [&](std::int64_t c, int slot) {
        const Value* values = scratch + static_cast<std::ptrdiff_t>(slot) * chunk;
        const std::int64_t first = c * chunk;
        const std::int64_t last = first + chunk < n ? first + chunk : n;
        for (std::int64_t i = first; i < last; ++i) {
            step(values[i - first], static_cast<std::int32_t>(i));
        }
    });
    std::free(scratch);
    return ran;
}

template <typename Fill>
struct row_walk {
    const Fill* fill;
    double* scratch;
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t chunk; // rows per chunk
};

template <typename Fill>
void row_walk_chunk(const void* ctx, std::int64_t c, int slot)
{
    const row_walk<Fill>& w = *static_cast<const row_walk<Fill>*>(ctx);
    const std::int64_t first = c * w.chunk;
    const std::int64_t last = first + w.chunk < w.rows ? first + w.chunk : w.rows;
    double* out = w.scratch + static_cast<std::ptrdiff_t>(slot) * w.chunk * w.cols;
    for (std::int64_t p = first; p < last; ++p) {
        (*w.fill)(static_cast<std::int32_t>(p), out);
        out += w.cols;
    }
}

// The values of a rows-by-cols pair table, row by row, each value of
// estimated cost `cost`: fill(p, out) writes row p's cols values to out
// (on any thread; it must touch nothing else), then row_step(p, values) is
// called for p = 0 .. rows-1 in order on this thread, with values[q] the
// value of pair (p, q). Returns false, having called nothing, when the call
// stays serial. A chunk is about parallel_row_chunk_values values of whole
// rows, and each thread gets parallel_chunks_per_thread chunks at least.
template <typename Fill, typename RowStep>
KAFMEX_WALK_NOINLINE bool parallel_rows(std::int32_t rows, std::int32_t cols, double cost,
                                        const Fill& fill, RowStep&& row_step)
{
    if (rows <= 0 || cols <= 0) {
        return false;
    }
    const int threads =
        threads_for(static_cast<double>(rows) * static_cast<double>(cols) * cost);
    if (threads <= 1) {
        return false;
    }
    std::int64_t chunk = ceil_div(parallel_row_chunk_values, cols);
    const std::int64_t spread =
        ceil_div(rows, static_cast<std::int64_t>(threads) * parallel_chunks_per_thread);
    if (chunk > spread) {
        chunk = spread;
    }
    const std::int64_t chunks = ceil_div(rows, chunk);
    if (chunks < 2) {
        return false;
    }
    const std::int64_t slots = ring_slots(threads, chunks);
    double* scratch = nullptr;
    if (static_cast<std::uint64_t>(slots * chunk) <= SIZE_MAX / sizeof(double)) {
        scratch = static_cast<double*>(checked_malloc(slots * chunk * cols, sizeof(double)));
    }
    if (scratch == nullptr) {
        return false;
    }
    const row_walk<Fill> walk{&fill, scratch, rows, cols, static_cast<std::int32_t>(chunk)};
    pool_job job{&row_walk_chunk<Fill>, &walk, chunks, static_cast<int>(slots),
                 job_helpers(threads, chunks), {}};
    const bool ran = pool_run(job, [&](std::int64_t c, int slot) {
        const double* values = scratch + static_cast<std::ptrdiff_t>(slot) * chunk * cols;
        const std::int64_t first = c * chunk;
        const std::int64_t last = first + chunk < rows ? first + chunk : rows;
        for (std::int64_t p = first; p < last; ++p) {
            row_step(static_cast<std::int32_t>(p), values);
            values += cols;
        }
    });
    std::free(scratch);
    return ran;
}

template <typename Task>
void parallel_task_chunk(const void* ctx, std::int64_t i, int)
{
    (*static_cast<const Task*>(ctx))(i);
}

// Runs task(i) for i = 0 .. count-1, each exactly once, on this thread and
// the workers, and returns true once every one has run. Returns false,
// having run none, when the call stays serial: KAFMEX_THREADS is 1,
// work_ns (the estimated nanoseconds of all the tasks on one core) is below
// the threshold, another call owns the pool, this is a forked child, or no
// worker can be started; the caller then runs them itself. A call takes no
// more threads than its work gives each parallel_thread_work, nor more than
// `count`.
//
// The tasks run in any order, at once or one after another, on any thread:
// what they compute must not depend on which thread runs which (tasks that
// write disjoint memory, or that share work through claims of their own,
// each able to finish while the others have not started), and they must
// neither throw nor call the host.
// A call costs a few getenv calls and, when it runs, a post and a wait of
// the pool (about a microsecond when the workers are awake, a wake-up's
// system call when they sleep).
template <typename Task>
bool parallel_tasks(std::int64_t count, double work_ns, const Task& task)
{
    if (count < 2) {
        return false;
    }
    const int threads = threads_for(work_ns);
    if (threads <= 1) {
        return false;
    }
    pool_job job{&parallel_task_chunk<Task>, &task, count, 0, job_helpers(threads, count), {}};
    return pool_run_unordered(job);
}

} // namespace

#endif // KAFMEX_RUNTIME_WALKS_H
