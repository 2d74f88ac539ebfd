// kafmex parallel walks: the kernel values of one call computed in chunks
// by the worker pool and the calling thread, and summed by the calling
// thread alone, in the order of the serial walk.
//
// Bits do not depend on the thread count: a kernel value is the same
// whatever chunk computes it (the blocked and the one-pair kernels give the
// same bits, and a chunk is a contiguous range walked by the same column or
// row functions), and every sum is the gateway's own step, called once per
// value in increasing index by one thread. Only which thread computed a
// value changes.
//
// A call takes the workers only when
//   - KAFMEX_THREADS (read at every call) asks for more than one thread:
//     unset, empty or invalid means the processors this process may run
//     on, at most parallel_default_threads; 1 means no workers; a call
//     takes no more threads than its work gives each parallel_thread_work;
//   - its estimated work (values times their cost, in nanoseconds of one
//     core) reaches KAFMEX_PARALLEL_MIN, default parallel_min_work; tests
//     set it to 0 to run the workers at any size;
//   - the scratch for the values in flight can be had from std::malloc;
//   - no other call owns the pool.
// Otherwise the walk returns false having done nothing, and the gateway
// runs its serial walk: the same values, the same sums.

#ifndef KAFMEX_PARALLEL_H
#define KAFMEX_PARALLEL_H

#include "blocked.h"
#include "tiled.h"
#include "worker_pool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Default thread count cap: every one of the 15 processors we measured on
// still added speed to the calls big enough to use them; beyond 16 no
// measurement stands behind it (see docs/performance.md).
constexpr int parallel_default_threads = 16;
// Estimated nanoseconds of work a call gives each thread, at least (a call
// of 1500 real centres, 16 us, is faster on 5 threads than on 8).
constexpr double parallel_thread_work = 3000.0;
// Estimated serial nanoseconds below which a call stays on its thread.
constexpr double parallel_min_work = 12000.0;
static_assert(parallel_min_work >= 4 * parallel_thread_work,
              "a call at the threshold keeps four threads busy");
// Chunks per thread a walk aims at (balance against claim cost), and the
// largest chunk of an evaluator, in values (bounds the scratch).
constexpr int parallel_chunks_per_thread = 4;
constexpr std::int32_t parallel_max_chunk = 4096;
// Estimated nanoseconds a chunk of an evaluator has at least: handing a
// chunk from one core to another costs the caller about a third of a
// microsecond, which a smaller chunk would not repay.
constexpr double parallel_min_chunk_work = 2000.0;
// Values a worker forms before it copies them into the scratch.
constexpr std::int32_t parallel_stage_values = 256;
// The parallel walks stay out of line: the serial walk of the function that
// calls one is then compiled as it would be alone (the same inlining of
// the one-pair kernels, which lets the real-part walks drop the sine).
#if defined(__GNUC__) || defined(__clang__)
#define KAFMEX_WALK_NOINLINE __attribute__((noinline))
#else
#define KAFMEX_WALK_NOINLINE
#endif

// Values a chunk of norm rows aims at.
constexpr std::int64_t parallel_row_chunk_values = 2048;

// Nanoseconds of one kernel value on one core, by kind and M: the library
// exp (and cos and sin for the complex kernels) and M squared differences.
inline double real_value_cost(std::int32_t m)
{
    return 8.0 + 0.5 * static_cast<double>(m > 0 ? m : 0);
}

inline double complex_value_cost(std::int32_t m)
{
    return 20.0 + 1.0 * static_cast<double>(m > 0 ? m : 0);
}

// A positive decimal integer, or -1.
inline long parse_count(const char* s)
{
    if (s == nullptr || *s == '\0') {
        return -1;
    }
    long value = 0;
    for (; *s != '\0'; ++s) {
        if (*s < '0' || *s > '9') {
            return -1;
        }
        value = value * 10 + (*s - '0');
        if (value > 1000000) {
            return -1;
        }
    }
    return value;
}

// Threads a call may use, the calling thread included.
inline int call_threads()
{
    int fallback = pool_processors();
    if (fallback > parallel_default_threads) {
        fallback = parallel_default_threads;
    }
    const long asked = parse_count(std::getenv("KAFMEX_THREADS"));
    if (asked < 1) {
        return fallback;
    }
    return asked > pool_max_workers + 1 ? pool_max_workers + 1 : static_cast<int>(asked);
}

inline double call_min_work()
{
    const long asked = parse_count(std::getenv("KAFMEX_PARALLEL_MIN"));
    return asked < 0 ? parallel_min_work : static_cast<double>(asked);
}

// A least amount of work, in nanoseconds, as it stands with the default
// threshold and scaled down with the threshold when KAFMEX_PARALLEL_MIN
// lowers it: tests and the fuzzer send small calls through the workers, in
// several chunks and on every thread they ask for.
inline double scaled_to_threshold(double work)
{
    const double min_work = call_min_work();
    return min_work < parallel_min_work ? work * (min_work / parallel_min_work) : work;
}

// Threads for a call of `work` estimated nanoseconds, or 1: those that
// KAFMEX_THREADS allows, and no more than the work gives each
// parallel_thread_work. A call that gets here has at least the threshold's
// work, four times parallel_thread_work or more as both are scaled, so it
// is not cut below three or four threads (rounding).
inline int threads_for(double work)
{
    if (work < call_min_work()) {
        return 1;
    }
    const int threads = call_threads();
    const double per_thread = scaled_to_threshold(parallel_thread_work);
    if (work < per_thread * threads) {
        return static_cast<int>(work / per_thread);
    }
    return threads;
}

inline std::int64_t ceil_div(std::int64_t a, std::int64_t b)
{
    return (a + b - 1) / b;
}

// Scratch of `count` values of `size` bytes, or null (also when the byte
// count does not fit size_t).
inline void* parallel_scratch(std::int64_t count, std::size_t size)
{
    if (count <= 0 || static_cast<std::uint64_t>(count) > SIZE_MAX / size) {
        return nullptr;
    }
    return std::malloc(static_cast<std::size_t>(count) * size);
}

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

// Ring slots of a walk: the chunks that may be finished and not yet summed,
// as many as the threads aim to have in hand, at most every chunk and at
// most the pool's ring.
inline std::int64_t ring_slots(int threads, std::int64_t chunks)
{
    std::int64_t slots = static_cast<std::int64_t>(threads) * parallel_chunks_per_thread;
    if (slots > chunks) {
        slots = chunks;
    }
    return slots < pool_max_slots ? slots : pool_max_slots;
}

// The values of columns 0 .. n-1, each of estimated cost `cost`:
// fill(first, count, out) writes the values of columns first ..
// first+count-1 to out[0 .. count-1] (on any thread; it must touch nothing
// else), then step(value, i) is called for i = 0 .. n-1 in order on this
// thread. Returns false, having called nothing, when the call stays serial.
template <typename Value, typename Fill, typename Step>
KAFMEX_WALK_NOINLINE bool parallel_columns(std::int32_t n, double cost, const Fill& fill, Step&& step)
{
    if (n <= 0) {
        return false;
    }
    const int threads = threads_for(static_cast<double>(n) * cost);
    if (threads <= 1) {
        return false;
    }
    std::int64_t chunk = ceil_div(n, static_cast<std::int64_t>(threads) * parallel_chunks_per_thread);
    const std::int64_t least =
        static_cast<std::int64_t>(scaled_to_threshold(parallel_min_chunk_work) / cost) + 1;
    if (chunk < least) {
        chunk = least;
    }
    chunk = ceil_div(chunk, kernel_block) * kernel_block;
    if (chunk > parallel_max_chunk) {
        chunk = parallel_max_chunk;
    }
    const std::int64_t chunks = ceil_div(n, chunk);
    if (chunks < 2) {
        return false;
    }
    const std::int64_t slots = ring_slots(threads, chunks);
    Value* scratch = static_cast<Value*>(parallel_scratch(slots * chunk, sizeof(Value)));
    if (scratch == nullptr) {
        return false;
    }
    const column_walk<Value, Fill> walk{&fill, scratch, n, static_cast<std::int32_t>(chunk)};
    pool_job job{&column_walk_chunk<Value, Fill>, &walk, chunks, static_cast<int>(slots),
                 static_cast<int>(chunks < threads ? chunks - 1 : threads - 1), {}};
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
// stays serial.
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
        scratch = static_cast<double*>(parallel_scratch(slots * chunk * cols, sizeof(double)));
    }
    if (scratch == nullptr) {
        return false;
    }
    const row_walk<Fill> walk{&fill, scratch, rows, cols, static_cast<std::int32_t>(chunk)};
    pool_job job{&row_walk_chunk<Fill>, &walk, chunks, static_cast<int>(slots),
                 static_cast<int>(chunks < threads ? chunks - 1 : threads - 1), {}};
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
void parallel_task_chunk(const void* ctx, std::int64_t c, int)
{
    (*static_cast<const Task*>(ctx))(c);
}

// Runs task(t) for t = 0 .. count-1, each exactly once, on this thread and
// the workers, when the estimated work (work_ns nanoseconds of one core)
// gives more than one thread something to do. Returns false, having run
// nothing, when the call stays serial. The tasks may run in any order and
// at the same time.
template <typename Task>
KAFMEX_WALK_NOINLINE bool parallel_tasks(std::int64_t count, double work_ns, const Task& task)
{
    if (count < 2) {
        return false;
    }
    const int threads = threads_for(work_ns);
    if (threads <= 1) {
        return false;
    }
    const std::int64_t slots = count < pool_max_slots ? count : pool_max_slots;
    const std::int64_t helpers = (count < threads ? count : threads) - 1;
    pool_job job{&parallel_task_chunk<Task>, &task, count, static_cast<int>(slots),
                 static_cast<int>(helpers), {}};
    return pool_run(job, [](std::int64_t, int) {});
}


// gauss_pair_sum, the pair sum of the real norms, with the rows of its pair
// table computed by the workers when the call is big enough (each row by
// gauss_window_row_values, on any thread), and the sum formed here in
// gauss_pair_sum's order, so both paths give the same bits. Inlined into
// the plug-in's loop function, so that its serial path is compiled for that
// function's instruction set.
KAFMEX_BLOCK_INLINE double gauss_pair_sum_with_workers(const double* a, const double* window,
                                                       const double* tiles, std::int32_t m,
                                                       std::int32_t n, double width)
{
    const auto row = [&](std::int32_t p, double* out) {
        gauss_window_row_values(window, tiles, m, n, width, p, out);
    };
    double sum = 0.0;
    if (parallel_rows(n, n, real_value_cost(m), row, [&](std::int32_t p, const double* k) {
            const double a_p = a[p];
            for (std::int32_t q = 0; q < n; ++q) {
                sum = sum + (a_p * a[q]) * k[q];
            }
        })) {
        return sum;
    }
    return gauss_pair_sum(a, window, tiles, m, n, width);
}

} // namespace

#endif // KAFMEX_PARALLEL_H
