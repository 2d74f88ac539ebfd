// kafmex worker pool, its state and its workers' loop: a few threads that
// outlive a call and compute the chunks of one call's work beside the
// calling thread. runtime/pool.h starts and ends them and runs a job on
// them.
//
// Each plug-in is its own shared library with its own pool (internal
// linkage: the only mutable static data of a plug-in). The pool never calls
// the host; a worker runs only the chunks of the job it joined, on memory
// the caller owns until the job has ended, and a job ends only when every
// worker in it has left. One job at a time: a caller that finds the pool
// owned computes alone. A job is ordered (the caller consumes the chunks in
// order, each from a ring slot whose state word has a cache line of its
// own; workers claim upwards from a count; the caller computes any chunk
// it needs that no one has claimed and, while it waits on one, the last
// unclaimed chunk of the ring: the cache-line trips stay off its path, see
// docs/performance.md) or unordered (independent tasks claimed from a
// count by every thread).
//
// Idle workers: after a job it served, a worker polls for the next one for
// pool_spin_times the time it spent in it (at most pool_spin_max_us), so a
// loop whose gaps are short beside its work finds it awake, at a cost of
// at most that multiple of its work; then it sleeps, on a condition of its
// own, and ends after pool_idle_ms asleep. A job wakes only the workers it
// takes (one that it does not take goes back to sleep at once), and the
// wake-ups, a system call each (12 to 15 us of the waker's time where we
// measured, 30 to 50 us before the worker runs), are spread: the caller
// wakes worker 0, each worker that joins wakes workers 2w+1 and 2w+2.
//
// Ending. POSIX: the library's static destructor (dlclose, exit) stops and
// joins the workers, so none runs code of an unloaded library; a worker's
// exit needs no dynamic loader (no thread-local destructors, no
// unwinding), so the join does not wait on the loader lock dlclose holds.
// Windows: a DLL cannot join threads while it is unloaded (a thread's exit
// takes the loader lock), so each worker holds a reference to its DLL,
// taken by its creator, and leaves with FreeLibraryAndExitThread. fork: the
// child's copy of the pool names threads, sleepers and perhaps a lock
// holder that only the parent has; the pool keeps the id of the process it
// was made in, and in any other process (a forked child) every call
// computes alone and nothing touches the copied threads, lock or
// conditions again, its destructor included. No fork handler: a C library
// that keeps one after its library is unloaded would call unmapped code
// at the next fork. The
// lock and conditions are never destroyed (they hold no resource; glibc's
// condition destructor waits for registered sleepers, in a child the
// parent's). Thread creation may fail: a job runs with the workers it has.
//
// Every atomic access states the order it needs and why.

#ifndef KAFMEX_RUNTIME_POOL_STATE_H
#define KAFMEX_RUNTIME_POOL_STATE_H

#include <atomic>
#include <cfenv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#endif

#include "runtime/spin.h"

namespace {

// A worker's wait step (runtime/spin.h): 1024 pauses, then the processor
// given away (its caller may need it where threads outnumber cores).
constexpr int pool_spin_pauses = 1024;

// Workers a pool can have (the calling thread is one more); ring slots of
// finished-but-unsummed chunks an ordered job may have; the polling after
// a job (see above) and the idle time.
constexpr int pool_max_workers = 63;
constexpr int pool_max_slots = 256;
constexpr int pool_spin_times = 2;
constexpr int pool_spin_max_us = 1000;
constexpr int pool_idle_ms = 500;

using pool_clock = std::chrono::steady_clock;

// A ring slot's state word, alone on its cache line.
struct pool_slot {
    alignas(64) std::atomic<std::int64_t> state{0};
};

inline std::int64_t slot_free(std::int64_t c) { return 3 * c; }
inline std::int64_t slot_claimed(std::int64_t c) { return 3 * c + 1; }
inline std::int64_t slot_done(std::int64_t c) { return 3 * c + 2; }

// One call's work: chunk c computed by run(ctx, c, slot). Ordered (slots >
// 0): into ring slot c % slots, once chunk c - slots has been consumed, so
// at most `slots` are in the ring. Unordered (slots 0): independent chunks.
struct pool_job {
    void (*run)(const void* ctx, std::int64_t chunk, int slot);
    const void* ctx;
    std::int64_t chunks;
    int slots;
    int helpers; // workers 0 .. helpers-1 may join
    // The caller's floating-point environment, which a worker takes for the
    // job: a new thread has the system's default, in which the Windows math
    // library's x87 code rounds differently from the host's thread.
    std::fenv_t fp_env;
};

struct pool_worker {
    // Started and not yet ended: set by its creator, cleared by the worker
    // under the lock as it ends.
    alignas(64) std::atomic<bool> alive{false};
    bool asleep = false; // under the lock: waiting on `wake`,
    bool woken = false;  // and told to come out
    // The generation before the job the worker is started for.
    std::uint64_t first_seen = 0;
#if defined(_WIN32)
    CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT;
    HMODULE module = nullptr;
#else
    pthread_cond_t wake;
    pthread_t thread;
    bool joinable = false; // created and not yet joined (owner only)
#endif
};

// What threads poll or write at once has a cache line of its own.
struct pool_state {
    alignas(64) std::atomic<bool> owned{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> alone{false}; // all compute alone: not set up
    // Posted jobs, for workers to poll; written under the lock.
    alignas(64) std::atomic<std::uint64_t> generation{0};
    // The generation of the job open to workers, 0 when none is.
    alignas(64) std::atomic<std::uint64_t> open_generation{0};
    const pool_job* job = nullptr;
    // Workers inside a job (counted in, whether or not they joined it).
    alignas(64) std::atomic<int> in_job{0};
    // Each ring slot's state, for the chunk c it is meant for next: free(c),
    // claimed(c), done(c), then (consumed) free(c + slots). It only grows.
    pool_slot slot[pool_max_slots];
    // The next chunk to claim; an ordered job's caller never writes it.
    alignas(64) std::atomic<std::int64_t> next{0};
#if defined(_WIN32)
    SRWLOCK lock = SRWLOCK_INIT;
#else
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
#endif
    pool_worker worker[pool_max_workers];
    // Teams (runtime/team.h): until when they rest after one that did not pay
    // (pool_clock nanoseconds since its epoch), and for how long the last
    // rest was; the team size found fastest, for calls allowed as many
    // threads as it was found with, until when. Hints only, relaxed.
    alignas(64) std::atomic<std::int64_t> team_rest_until{0};
    std::atomic<std::int64_t> team_rest_ns{0};
    std::atomic<int> team_size{0};
    std::atomic<int> team_size_threads{0};
    std::atomic<std::int64_t> team_size_until{0};
#if !defined(_WIN32)
    pid_t pid = getpid(); // the process the pool was made in
#endif
    pool_state();
    ~pool_state();
};

inline pool_state& the_pool()
{
    static pool_state pool;
    return pool;
}

#if defined(_WIN32)
inline void pool_lock(pool_state& pool) { AcquireSRWLockExclusive(&pool.lock); }
inline void pool_unlock(pool_state& pool) { ReleaseSRWLockExclusive(&pool.lock); }
inline void pool_signal(pool_worker& worker) { WakeConditionVariable(&worker.wake); }
#else
inline void pool_lock(pool_state& pool) { pthread_mutex_lock(&pool.lock); }
inline void pool_unlock(pool_state& pool) { pthread_mutex_unlock(&pool.lock); }
inline void pool_signal(pool_worker& worker) { pthread_cond_signal(&worker.wake); }
#endif

// Whether this is a forked child of the process the pool was made in
// (whose threads, lock and conditions it must leave alone).
inline bool pool_forked(const pool_state& pool)
{
#if defined(_WIN32)
    (void)pool;
    return false;
#else
    return getpid() != pool.pid;
#endif
}

inline pool_state::pool_state()
{
#if !defined(_WIN32)
    // Timed sleeps on the monotonic clock, which no change of the system
    // time moves. If this fails, the pool is not used at all.
    pthread_condattr_t attr;
    bool ready = pthread_condattr_init(&attr) == 0;
    ready = ready && pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0;
    for (int w = 0; ready && w < pool_max_workers; ++w) {
        ready = pthread_cond_init(&worker[w].wake, &attr) == 0;
    }
    if (!ready) {
        alone.store(true, std::memory_order_relaxed);
    }
#endif
}

// Under the lock: wakes worker c if it sleeps and the job of `helpers`
// takes it. An ended worker cannot pass the wake-up on, so the two it
// would have woken are woken in its place.
inline void pool_wake_locked(pool_state& pool, int c, int helpers)
{
    if (c >= helpers) {
        return;
    }
    pool_worker& worker = pool.worker[c];
    if (worker.asleep) {
        if (!worker.woken) {
            worker.woken = true;
            pool_signal(worker);
        }
    } else if (!worker.alive.load(std::memory_order_relaxed)) {
        // Relaxed: an ending worker clears it under this lock; the owner set
        // it before it posted the job.
        pool_wake_locked(pool, 2 * c + 1, helpers);
        pool_wake_locked(pool, 2 * c + 2, helpers);
    }
}

// Worker w's sleep after the generation `seen`: true when a job may wait
// for it (posted since, or it was woken); false when it is to end, told to
// stop or not woken for pool_idle_ms (then marked ended under the lock, so
// that a caller waking workers sees it and wakes its two instead).
inline bool pool_sleep(pool_state& pool, int w, std::uint64_t seen)
{
    pool_worker& self = pool.worker[w];
    pool_lock(pool);
    // The caller posts and looks for sleepers under the lock, so either it
    // sees this worker asleep or this worker sees its job here (relaxed: the
    // lock orders the two).
    if (pool.generation.load(std::memory_order_relaxed) != seen) {
        pool_unlock(pool);
        return true;
    }
    self.asleep = true;
#if !defined(_WIN32)
    timespec idle_end;
    clock_gettime(CLOCK_MONOTONIC, &idle_end);
    const long ns = idle_end.tv_nsec + pool_idle_ms * 1000000L;
    idle_end.tv_sec += ns / 1000000000L;
    idle_end.tv_nsec = ns % 1000000000L;
#endif
    // Relaxed stop: stored before the destructor takes the lock to wake the
    // sleepers. (A spurious wake-up on Windows restarts the idle time.)
    while (!self.woken && !pool.stop.load(std::memory_order_relaxed)) {
#if defined(_WIN32)
        if (!SleepConditionVariableSRW(&self.wake, &pool.lock, pool_idle_ms, 0)) {
#else
        if (pthread_cond_timedwait(&self.wake, &pool.lock, &idle_end) != 0) {
#endif
            break;
        }
    }
    self.asleep = false;
    const bool woken = self.woken;
    self.woken = false;
    if (!woken && !pool.stop.load(std::memory_order_relaxed)) {
        // Release: before the owner reuses the record (Windows: no join).
        self.alive.store(false, std::memory_order_release);
    }
    pool_unlock(pool);
    return woken;
}

// Claims, computes and marks done chunk c of an ordered job; false if its
// slot is not free for it.
inline bool pool_claim_chunk(pool_state& pool, const pool_job& job, std::int64_t c)
{
    const int s = static_cast<int>(c % job.slots);
    std::int64_t state = slot_free(c);
    // Acquire: the caller's reads of the slot's last chunk come first.
    if (pool.slot[s].state.load(std::memory_order_relaxed) != state ||
        !pool.slot[s].state.compare_exchange_strong(state, slot_claimed(c),
                                                    std::memory_order_acquire)) {
        return false;
    }
    job.run(job.ctx, c, s);
    // Release: the chunk's values come before the caller's acquire of done.
    pool.slot[s].state.store(slot_done(c), std::memory_order_release);
    return true;
}

// The caller's help while chunk c is computed elsewhere: the last chunk of
// the ring's window that no one has claimed, if more are unclaimed than
// workers help (workers claim upwards from pool.next, so the chunks above
// it are unclaimed but for this thread's); whether it computed one.
inline bool pool_claim_from_end(pool_state& pool, const pool_job& job, std::int64_t c)
{
    std::int64_t last = c + job.slots - 1;
    if (last > job.chunks - 1) {
        last = job.chunks - 1;
    }
    // Relaxed: next only steers the choice; the slot's claim decides.
    for (; last > c && last - pool.next.load(std::memory_order_relaxed) >= job.helpers; --last) {
        if (pool_claim_chunk(pool, job, last)) {
            return true;
        }
    }
    return false;
}

// The part of `job` that a worker (or, unordered, any thread) takes: the
// next chunk from the count, until none is left. Relaxed: the count only
// hands out numbers; the slots, or the job's end, order the data.
inline void pool_work_on(pool_state& pool, const pool_job& job)
{
    for (;;) {
        const std::int64_t c = pool.next.fetch_add(1, std::memory_order_relaxed);
        if (c >= job.chunks) {
            return;
        }
        if (job.slots == 0) {
            job.run(job.ctx, c, 0);
            continue;
        }
        // Wait while the slot still holds an earlier chunk (the ring is
        // full); acquire pairs with the caller's release as it frees it.
        const int s = static_cast<int>(c % job.slots);
        for (int spins = 0; pool.slot[s].state.load(std::memory_order_acquire) < slot_free(c);
             ++spins) {
            spin_relax(spins, pool_spin_pauses);
        }
        pool_claim_chunk(pool, job, c);
    }
}

// Joins job g if still open and taking w; the time spent in it (or 0).
inline pool_clock::duration pool_try_join(pool_state& pool, int w, std::uint64_t g)
{
    pool_clock::duration served{0};
    // Counted in, then the job read; the close stores, then reads the
    // count: sequentially consistent on both sides (a Dekker pair), so the
    // caller sees this worker inside or this worker sees the job closed.
    pool.in_job.fetch_add(1, std::memory_order_seq_cst);
    if (pool.open_generation.load(std::memory_order_seq_cst) == g) {
        // The job stays valid until in_job falls to 0 again.
        const pool_job& job = *pool.job;
        if (w < job.helpers) {
            if (2 * w + 1 < job.helpers) {
                pool_lock(pool);
                pool_wake_locked(pool, 2 * w + 1, job.helpers);
                pool_wake_locked(pool, 2 * w + 2, job.helpers);
                pool_unlock(pool);
            }
            const pool_clock::time_point start = pool_clock::now();
            std::fenv_t own;
            std::fegetenv(&own);
            std::fesetenv(&job.fp_env);
            pool_work_on(pool, job);
            std::fesetenv(&own);
            served = pool_clock::now() - start;
        }
    }
    // Release: this worker's use of the job comes before the caller's return.
    pool.in_job.fetch_sub(1, std::memory_order_release);
    return served;
}

// Worker w's life: join each new job, poll a while after one it served,
// sleep, end when idle or stopped.
inline void pool_worker_loop(int w)
{
    pool_state& pool = the_pool();
    std::uint64_t seen = pool.worker[w].first_seen;
    const pool_clock::duration spin_max = std::chrono::microseconds(pool_spin_max_us);
    // A new worker polls as long as one may after a job: the job it is
    // started for is posted right after its start.
    pool_clock::time_point poll_end = pool_clock::now() + spin_max;
    for (;;) {
        bool posted = false;
        for (int polls = 1; !posted; ++polls) {
            // Acquire: stop pairs with the destructor's release; a new
            // generation with the caller's release of its job.
            if (pool.stop.load(std::memory_order_acquire)) {
                return;
            }
            posted = pool.generation.load(std::memory_order_acquire) != seen;
            if (!posted && polls % 16 == 0 && pool_clock::now() >= poll_end) {
                break;
            }
            spin_pause();
        }
        if (!posted && !pool_sleep(pool, w, seen)) {
            return;
        }
        seen = pool.generation.load(std::memory_order_acquire);
        const pool_clock::duration poll = pool_try_join(pool, w, seen) * pool_spin_times;
        poll_end = pool_clock::now() + (poll < spin_max ? poll : spin_max);
    }
}

} // namespace

#endif // KAFMEX_RUNTIME_POOL_STATE_H
