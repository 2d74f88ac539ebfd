// kafmex parallel walks: the kernel values of one call computed in chunks
// by the worker pool and the calling thread, and summed by the calling
// thread alone, in the order of the serial walk; and independent tasks run
// on the pool.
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
//     unset, empty or anything but a positive decimal integer means the
//     processors this process may run on, at most parallel_default_threads;
//     1 means no workers; a count is taken at most as the processors this
//     process may run on, and at most pool_max_workers + 1;
//   - its estimated work (values times their cost, in nanoseconds of one
//     core) reaches KAFMEX_PARALLEL_MIN, default parallel_min_work; it then
//     takes no more threads than its work gives each parallel_thread_work;
//   - the scratch for the values in flight can be had from std::malloc;
//   - no other call owns the pool, and this is not a forked child.
// Otherwise the walk runs the serial code: the same values, the same sums.
//
// KAFMEX_PARALLEL_MIN moves the threshold and nothing else: every call at
// or above the default threshold gets the same threads and chunks whatever
// it is set to. A call below the default threshold gets to the workers only
// with the threshold lowered (tests and the fuzzer set 0), and is then
// spread over every thread allowed in chunks as small as a block, so that
// small inputs exercise several chunks and threads.
//
// The walks at the end of this file are the ones a gateway calls, one per
// kernel form: each hands every value to the gateway's step in the serial
// order and owns the choice between the workers and the serial walk.

#ifndef KAFMEX_PARALLEL_H
#define KAFMEX_PARALLEL_H

#include "blocked.h"
#include "columns.h"
#include "tiled.h"
#include "worker_pool.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if !defined(_WIN32)
#include <sched.h>
#include <thread>
#endif

namespace {

// Default thread count cap: every one of the 15 processors we measured on
// still added speed to the calls big enough to use them; beyond 16 no
// measurement stands behind it (see docs/performance.md).
constexpr int parallel_default_threads = 16;
// Estimated nanoseconds of work a call gives each thread, at least, and
// below which a call stays on its thread (see docs/performance.md: on the
// machine we measured on, calls below these gained less speed than they
// cost CPU).
constexpr double parallel_thread_work = 25000.0;
constexpr double parallel_min_work = 100000.0;
static_assert(parallel_min_work >= 2 * parallel_thread_work,
              "a call at the threshold keeps two threads busy or more");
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
// Values a chunk of norm rows aims at.
constexpr std::int64_t parallel_row_chunk_values = 2048;

// The parallel walks stay out of line: the serial walk of the function that
// calls one is then compiled as it would be alone (the same inlining of
// the one-pair kernels, which lets the real-part walks drop the sine).
#if defined(__GNUC__) || defined(__clang__)
#define KAFMEX_WALK_NOINLINE __attribute__((noinline))
#else
#define KAFMEX_WALK_NOINLINE
#endif

// Nanoseconds of one kernel value on one core, by kind and M: the library
// exp (and cos and sin for the complex kernels) and M squared differences,
// as the evaluators measured at M = 1 to 200.
inline double real_value_cost(std::int32_t m)
{
    return 6.5 + 0.2 * static_cast<double>(m > 0 ? m : 0);
}

inline double complex_value_cost(std::int32_t m)
{
    return 25.0 + 0.6 * static_cast<double>(m > 0 ? m : 0);
}

// Processors this process may run on (at least 1).
inline int pool_processors()
{
#if defined(_WIN32)
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    int count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
        for (; process_mask != 0; process_mask &= process_mask - 1) {
            ++count;
        }
    }
    return count > 0 ? count : 1;
#elif defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        return count > 0 ? count : 1;
    }
    return 1;
#else
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
#endif
}

// A decimal integer of digits only, or -1 (also beyond a million).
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

// Threads a call may use, the calling thread included: KAFMEX_THREADS, at
// most the processors this process may run on (a thread more than those
// only waits for one) and the pool's workers and this thread.
inline int call_threads()
{
    const int processors = pool_processors();
    const int most = processors < pool_max_workers + 1 ? processors : pool_max_workers + 1;
    const long asked = parse_count(std::getenv("KAFMEX_THREADS"));
    if (asked < 1) {
        return most < parallel_default_threads ? most : parallel_default_threads;
    }
    return asked > most ? most : static_cast<int>(asked);
}

inline double call_min_work()
{
    const long asked = parse_count(std::getenv("KAFMEX_PARALLEL_MIN"));
    return asked < 0 ? parallel_min_work : static_cast<double>(asked);
}

// A call below the default threshold, which gets to the workers only with
// the threshold lowered: it is spread as finely as its values allow.
inline bool below_default_threshold(double work)
{
    return work < parallel_min_work;
}

// Threads for a call of `work` estimated nanoseconds, or 1: those that
// KAFMEX_THREADS allows, and no more than the work gives each
// parallel_thread_work (at least two, by the threshold's bound above).
inline int threads_for(double work)
{
    if (work < call_min_work()) {
        return 1;
    }
    const int allowed = call_threads();
    const double fit = work / parallel_thread_work;
    if (below_default_threshold(work) || fit >= allowed) {
        return allowed;
    }
    return static_cast<int>(fit);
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

// Workers a job of `chunks` chunks on `threads` threads takes.
inline int job_helpers(int threads, std::int64_t chunks)
{
    return static_cast<int>(chunks < threads ? chunks - 1 : threads - 1);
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
    Value* scratch = static_cast<Value*>(parallel_scratch(slots * chunk, sizeof(Value)));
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
        scratch = static_cast<double*>(parallel_scratch(slots * chunk * cols, sizeof(double)));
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

// ---------------------------------------------------------------------------
// Teams: the calling thread and the workers that join it run one function
// together from start to end, meeting at barriers, instead of one job per
// step. For work whose steps are too short for a job each (a hand-off of
// 1.5 to 2 us) but whose threads can keep their share of the data in their
// own caches from step to step.
// ---------------------------------------------------------------------------

// Set in a team's roster word once its members are fixed.
constexpr int team_closed = 1 << 30;

struct team_slot {
    alignas(64) std::atomic<unsigned> round{0};
};

struct team_sync {
    // Workers in the team (the caller is one more), | team_closed once the
    // caller has fixed the team.
    alignas(64) std::atomic<int> roster{0};
    // The barriers: each member's arrivals in a line of its own, member 0's
    // release of every round in another.
    team_slot arrived[pool_max_workers + 1];
    team_slot released;
};

// A member's barrier: returns once all `size` members have called it as
// often. Each member marks its arrival in its own line; member 0 waits for
// them all and releases the round, which the others wait for. (Every
// member polling every other's line instead took longer from 8 members
// on; a shared counter has every arrival queue for one line.) The waits
// spin with pool_relax: a pause, then the core given away after a while.
struct team_barrier {
    team_sync* sync;
    int id;
    int size;
    unsigned round;

    void operator()()
    {
        round = round + 1;
        // Release and acquire: every member's writes before the barrier
        // come before every member's reads after it.
        if (id != 0) {
            sync->arrived[id].round.store(round, std::memory_order_release);
            for (int spins = 0; sync->released.round.load(std::memory_order_acquire) != round;
                 ++spins) {
                pool_relax(spins);
            }
            return;
        }
        for (int other = 1; other < size; ++other) {
            for (int spins = 0;
                 sync->arrived[other].round.load(std::memory_order_acquire) != round; ++spins) {
                pool_relax(spins);
            }
        }
        sync->released.round.store(round, std::memory_order_release);
    }
};

template <typename Member>
struct team_call {
    const Member* member;
    team_sync* sync;
};

// A worker's way into the team: a place in the roster while it is open
// (none once it is closed: the worker leaves), then the wait for the
// caller to close it, then the member's function.
template <typename Member>
void team_join(const void* ctx, std::int64_t, int)
{
    const team_call<Member>& call = *static_cast<const team_call<Member>*>(ctx);
    team_sync& sync = *call.sync;
    // Relaxed: the roster only hands out places; the close orders the rest.
    int seen = sync.roster.load(std::memory_order_relaxed);
    do {
        if ((seen & team_closed) != 0) {
            return;
        }
    } while (!sync.roster.compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed));
    int state = 0;
    // Acquire: pairs with the caller's release as it closes the roster.
    for (int spins = 0; ((state = sync.roster.load(std::memory_order_acquire)) & team_closed) == 0;
         ++spins) {
        pool_relax(spins);
    }
    team_barrier barrier{&sync, seen + 1, (state & ~team_closed) + 1, 0};
    (*call.member)(seen + 1, barrier.size, barrier);
}

// Whether teams rest: the last one that did not pay asked for it, and its
// rest has not ended.
inline bool team_resting()
{
    const std::int64_t now = pool_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
    return now < the_pool().team_rest_until.load(std::memory_order_relaxed);
}

// A team did not pay: teams rest for at least least_ns, and when `grow`,
// for at least twice the last rest (at most most_ns).
inline void team_rest(double least_ns, bool grow, double most_ns)
{
    pool_state& pool = the_pool();
    double rest = least_ns;
    const double twice = 2.0 * static_cast<double>(pool.team_rest_ns.load(std::memory_order_relaxed));
    if (grow && twice > rest) {
        rest = twice;
    }
    if (rest > most_ns) {
        rest = most_ns;
    }
    const std::int64_t ns = static_cast<std::int64_t>(rest > 0.0 ? rest : 0.0);
    const std::int64_t now = pool_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
    pool.team_rest_ns.store(ns, std::memory_order_relaxed);
    pool.team_rest_until.store(now + ns, std::memory_order_relaxed);
}

// A team paid: the next one that does not pay rests afresh.
inline void team_paid() { the_pool().team_rest_ns.store(0, std::memory_order_relaxed); }

// The team size found fastest for calls allowed `threads` threads, if it
// is still kept; 0 when none is.
inline int team_kept_size(int threads)
{
    const pool_state& pool = the_pool();
    const std::int64_t now = pool_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
    if (pool.team_size_threads.load(std::memory_order_relaxed) != threads ||
        now >= pool.team_size_until.load(std::memory_order_relaxed)) {
        return 0;
    }
    return pool.team_size.load(std::memory_order_relaxed);
}

// Keeps `size` as the fastest team for calls allowed `threads` threads,
// for keep_ns.
inline void team_keep_size(int size, int threads, double keep_ns)
{
    pool_state& pool = the_pool();
    const std::int64_t now = pool_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
    pool.team_size.store(size, std::memory_order_relaxed);
    pool.team_size_threads.store(threads, std::memory_order_relaxed);
    pool.team_size_until.store(now + static_cast<std::int64_t>(keep_ns), std::memory_order_relaxed);
}

// Runs member(id, size, barrier) on a team of this thread (id 0) and the
// workers (ids 1 .. size - 1) that join within wait_us of the post, at
// most threads - 1 of them, and returns true once every member has
// returned. While it waits for them, this thread calls alone() (a step of
// the work on this thread only; false when it has no more to do, which
// ends the wait). False, having called neither, when threads < 2 or the
// pool is not to be had (as parallel_tasks), or having called only
// alone() when no worker joined in time; the caller then computes alone.
// What a member computes must not depend on the team's size beyond what
// it is given; every member is to call the barrier equally often; none
// may throw or call the host.
template <typename Member, typename Alone>
bool parallel_team(int threads, double wait_us, const Member& member, Alone&& alone)
{
    if (threads < 2) {
        return false;
    }
    team_sync sync;
    const team_call<Member> call{&member, &sync};
    pool_job job{&team_join<Member>, &call, threads - 1, 0, threads - 1, {}};
    pool_state& pool = the_pool();
    if (!pool_post(pool, job)) {
        return false;
    }
    const pool_clock::time_point end =
        pool_clock::now() + std::chrono::microseconds(static_cast<std::int64_t>(wait_us));
    while (sync.roster.load(std::memory_order_relaxed) < job.helpers &&
           pool_clock::now() < end && alone()) {
    }
    // Release: the workers' acquire of the close (and of what alone() did).
    const int joined = sync.roster.fetch_or(team_closed, std::memory_order_release);
    if (joined > 0) {
        team_barrier barrier{&sync, 0, joined + 1, 0};
        member(0, joined + 1, barrier);
    }
    pool_close(pool);
    return joined > 0;
}

// ---------------------------------------------------------------------------
// The walks a gateway calls, one per kernel form. Each hands every kernel
// value to step, on this thread and in the order of its serial walk; the
// values come from the workers when the call is large enough, otherwise
// from that serial walk. Always inlined, so that the serial walk is
// compiled for the instruction set of the gateway's function.
// ---------------------------------------------------------------------------

// Real kernel against x for columns 0 .. n-1: step(k, i) (Sqw: one
// division by the squared width; gauss_columns).
template <bool Sqw, typename Step>
KAFMEX_BLOCK_INLINE void gauss_column_walk(const double* c, const double* x, std::int32_t m,
                                           std::int32_t n, double width, Step&& step)
{
    const auto fill = [&](std::int32_t first, std::int32_t count, double* out) {
        if (Sqw) {
            gauss_column_values_sqw(c, x, m, first, count, width, out);
        } else {
            gauss_column_values(c, x, m, first, count, width, out);
        }
    };
    if (!parallel_columns<double>(n, real_value_cost(m), fill, step)) {
        gauss_columns<Sqw>(c, x, m, n, width, step);
    }
}

// Complex kernel against x: step(k, i) (OneDiv: one division by the
// width; cgauss_columns).
template <bool OneDiv, typename Step>
KAFMEX_BLOCK_INLINE void cgauss_column_walk(const double* c_re, const double* c_im,
                                            const double* x_re, const double* x_im,
                                            std::int32_t m, std::int32_t n, double width,
                                            bool conj, Step&& step)
{
    const auto fill = [&](std::int32_t first, std::int32_t count, complex_value* out) {
        if (OneDiv) {
            cgauss_column_values_one_div(c_re, c_im, x_re, x_im, m, first, count, width, conj,
                                         out);
        } else {
            cgauss_column_values(c_re, c_im, x_re, x_im, m, first, count, width, conj, out);
        }
    };
    if (!parallel_columns<complex_value>(n, complex_value_cost(m), fill, step)) {
        cgauss_columns<OneDiv>(c_re, c_im, x_re, x_im, m, n, width, conj, step);
    }
}

// Only the real part of the complex kernel against x: step(re, i)
// (cgauss_columns_re; the workers' chunks use the blocked kernel alone,
// which needs a block of columns: fewer stay serial).
template <typename Step>
KAFMEX_BLOCK_INLINE void cgauss_column_walk_re(const double* c_re, const double* c_im,
                                               const double* x_re, const double* x_im,
                                               std::int32_t m, std::int32_t n, double width,
                                               bool conj, Step&& step)
{
    const auto fill = [&](std::int32_t first, std::int32_t count, double* out) {
        cgauss_column_values_re(c_re, c_im, x_re, x_im, m, first, count, width, conj, out);
    };
    if (n < kernel_block ||
        !parallel_columns<double>(n, complex_value_cost(m), fill, step)) {
        cgauss_columns_re(c_re, c_im, x_re, x_im, m, n, width, conj, step);
    }
}

// The widely linear pair, the kernel on (centre, x) and on the conjugated
// centre and input: step(k1, k2, i) (cgauss_columns_and_conj, whose
// scratch y and z it takes). The workers compute the whole blocks.
template <typename Step>
KAFMEX_BLOCK_INLINE void cgauss_column_walk_and_conj(const double* c_re, const double* c_im,
                                                     const double* x_re, const double* x_im,
                                                     const double* y, double* z, std::int32_t m,
                                                     std::int32_t n, double width, bool conj,
                                                     Step&& step)
{
    const std::int32_t blocked = n - n % kernel_block;
    const auto fill = [&](std::int32_t first, std::int32_t count, complex_pair* out) {
        cgauss_column_values_and_conj(c_re, c_im, x_re, x_im, m, first, count, width, conj, out);
    };
    std::int32_t first = 0;
    if (parallel_columns<complex_pair>(blocked, 2.0 * complex_value_cost(m), fill,
                                       [&](const complex_pair& k, std::int32_t i) {
                                           step(k.k1, k.k2, i);
                                       })) {
        first = blocked;
    }
    cgauss_columns_and_conj(c_re, c_im, x_re, x_im, y, z, m, first, n, width, conj, step);
}

// Every ordered pair of a window's n columns, p outer, q inner, real
// kernel of (column p, column q): step(k, p, q) (gauss_window_row, on the
// tiles when there are some).
template <typename Step>
KAFMEX_BLOCK_INLINE void gauss_window_walk(const double* window, const double* tiles,
                                           std::int32_t m, std::int32_t n, double width,
                                           Step&& step)
{
    const auto fill = [&](std::int32_t p, double* out) {
        gauss_window_row_values(window, tiles, m, n, width, p, out);
    };
    if (parallel_rows(n, n, real_value_cost(m), fill, [&](std::int32_t p, const double* k) {
            for (std::int32_t q = 0; q < n; ++q) {
                step(k[q], p, q);
            }
        })) {
        return;
    }
    for (std::int32_t p = 0; p < n; ++p) {
        gauss_window_row(window + column_offset(p, m), window, tiles, m, n, width,
                         [&](double k, std::int32_t q) { step(k, p, q); });
    }
}

// The same pairs of a complex window (real parts w_re, imaginary parts
// w_im, their tiles t_re and t_im or null), the real part of the complex
// kernel only: step(re, p, q) (cgauss_window_row_re; the workers' rows use
// the blocked kernel alone, which needs a block of columns: fewer stay
// serial).
template <typename Step>
KAFMEX_BLOCK_INLINE void cgauss_window_walk_re(const double* w_re, const double* w_im,
                                               const double* t_re, const double* t_im,
                                               std::int32_t m, std::int32_t n, double width,
                                               bool conj, Step&& step)
{
    const auto fill = [&](std::int32_t p, double* out) {
        cgauss_window_row_values_re(w_re, w_im, m, n, width, conj, p, out);
    };
    if (n >= kernel_block &&
        parallel_rows(n, n, complex_value_cost(m), fill, [&](std::int32_t p, const double* re) {
            for (std::int32_t q = 0; q < n; ++q) {
                step(re[q], p, q);
            }
        })) {
        return;
    }
    for (std::int32_t p = 0; p < n; ++p) {
        const std::ptrdiff_t at = column_offset(p, m);
        cgauss_window_row_re(w_re + at, w_im + at, w_re, w_im, t_re, t_im, m, n, width, conj,
                             [&](double re, std::int32_t q) { step(re, p, q); });
    }
}

} // namespace

#endif // KAFMEX_PARALLEL_H
