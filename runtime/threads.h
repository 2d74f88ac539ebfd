// The threads a call may use: KAFMEX_THREADS (read at every call) and
// the processors this process may run on; KAFMEX_PARALLEL_MIN, the
// threshold a call's estimated work must reach for the workers; and the
// helpers and ring slots of one job.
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

#ifndef KAFMEX_RUNTIME_THREADS_H
#define KAFMEX_RUNTIME_THREADS_H

#include "runtime/costs.h"
#include "runtime/pool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if !defined(_WIN32)
#include <sched.h>
#include <thread>
#endif

namespace {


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
// only waits for one) and the pool's workers and this thread; 1 while the
// pool is owned, as it is for the whole of a job whose tasks are
// themselves calls (a bank of filters, each task one filter on its
// thread): a walk inside a task stays serial without trying the pool, and
// a kernel RLS team is not weighed.
inline int call_threads()
{
    // Relaxed: a task's thread sees its own job's ownership (a worker
    // acquired the job after the owner set it); a stale false only costs
    // a pool_post that fails.
    if (the_pool().owned.load(std::memory_order_relaxed)) {
        return 1;
    }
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

} // namespace

#endif // KAFMEX_RUNTIME_THREADS_H

