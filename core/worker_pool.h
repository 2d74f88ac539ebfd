// kafmex worker pool: a few threads that outlive a call and compute the
// chunks of one call's kernel values beside the calling thread.
//
// Each plug-in is its own shared library and has its own pool: the state
// below has internal linkage, so every plug-in (one translation unit) holds
// one copy, the only mutable static data of a plug-in. The pool knows
// nothing of the host and never calls it; a worker only runs the chunk
// function of the job it joined, on memory the calling thread owns until
// the job has ended.
//
// One job at a time: the caller that owns the pool posts its job, claims
// chunks itself and consumes the finished ones in order (the summing is the
// caller's, see parallel.h); a caller that finds the pool owned by another
// thread computes alone. A job ends only when every worker that joined it
// has left it, so no worker touches a call's memory after the call.
//
// Every exchange between two cores costs a cache line's trip (a quarter of
// a microsecond between most cores of the machine we measured on), and the
// caller's consuming is one thread's sequence of them, so the protocol
// keeps them few and off the caller's path: each ring slot has one word of
// state on a cache line of its own, which only the chunk's claimant and
// the caller touch; workers take chunks upwards from a count that only
// they write during a job (the caller reads it only while it waits); the
// caller never waits on a chunk no one has claimed (it
// computes it itself), and while it waits on one being computed it takes
// the last unclaimed chunk of the ring, so that with few workers it does
// its share of the computing and a worker slow to join never holds the
// call up.
//
// Lifetime: workers start when a job first needs them, spin briefly after a
// job (a training loop calls again within microseconds), then sleep, and
// end on their own after pool_idle_ms without a job.
//   - POSIX: the library's static destructor (run by dlclose and at exit)
//     tells the workers to stop and joins them, so no worker runs code of
//     an unloaded library. A worker's exit needs no dynamic loader (no
//     thread-local destructors, no unwinding), so the join does not wait on
//     the loader lock that dlclose holds.
//   - Windows: a DLL cannot join threads while it is being unloaded (the
//     loader lock is held, and a thread's exit takes it). Every worker
//     holds a reference to its own DLL, taken for it by the thread that
//     creates it, so FreeLibrary by the host only unloads the DLL once the
//     last worker has left, which it does with FreeLibraryAndExitThread:
//     the reference is dropped by the system after the worker's last
//     instruction in the DLL.
// Thread creation may fail (an exception from std::thread, a null handle
// from CreateThread): the job then runs with the workers it has, none
// included.

#ifndef KAFMEX_WORKER_POOL_H
#define KAFMEX_WORKER_POOL_H

#include <atomic>
#include <cfenv>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#endif

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#endif

namespace {

// A spin-wait hint to the processor (x86's pause), nothing elsewhere.
inline void pool_pause()
{
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
    _mm_pause();
#endif
}

// One step of an idle worker's wait for the next job: a pause at first,
// then giving the processor away, so that on a machine with more runnable
// threads than cores the spinning costs the others little. The calling
// thread never gives its processor away: its sum is the critical path.
inline void pool_relax(int& spins)
{
    if (++spins < 1024) {
        pool_pause();
        return;
    }
#if defined(_WIN32)
    SwitchToThread();
#else
    std::this_thread::yield();
#endif
}

// Workers a pool can have (the calling thread is one more).
constexpr int pool_max_workers = 63;
// Ring slots of finished-but-unsummed chunks a job may have.
constexpr int pool_max_slots = 256;
// After a job a worker polls for the next one this long before it sleeps,
constexpr int pool_spin_us = 1000;
// and ends when no job came for this long.
constexpr int pool_idle_ms = 500;

// A ring slot's state word, alone on its cache line.
struct pool_slot {
    alignas(64) std::atomic<std::int64_t> state;
};

inline std::int64_t slot_free(std::int64_t c)
{
    return 3 * c;
}

inline std::int64_t slot_claimed(std::int64_t c)
{
    return 3 * c + 1;
}

inline std::int64_t slot_done(std::int64_t c)
{
    return 3 * c + 2;
}

// One call's work: `chunks` chunks, chunk c computed by run(ctx, c, slot)
// into ring slot c % slots. Chunk c may be computed only once chunk
// c - slots has been consumed, so at most `slots` chunks are in the ring.
struct pool_job {
    void (*run)(const void* ctx, std::int64_t chunk, int slot);
    const void* ctx;
    std::int64_t chunks;
    int slots;
    int helpers; // workers 0 .. helpers-1 may join
    // The calling thread's floating-point environment, which a worker takes
    // for the job: a thread starts with the system's default one, and on
    // Windows the math library's x87 code then rounds differently from the
    // thread that loaded the plug-in.
    std::fenv_t fp_env;
};

// The members that threads poll or write at once each have a cache line of
// their own, so that a write to one does not disturb the polling of
// another.
struct pool_state {
    alignas(64) std::atomic<bool> owned{false};
    std::atomic<bool> stop{false};
    // Set in the child of a fork: the workers (and whatever held the lock)
    // were left behind in the parent, so the child computes alone and never
    // waits for or joins them.
    std::atomic<bool> forked{false};
    // Counts posted jobs; a worker polls it to see a new one.
    alignas(64) std::atomic<std::uint64_t> generation{0};
    // The generation of the job open to workers, 0 when none is: a worker
    // counts itself in in_job first, then checks it; the caller closes it
    // first, then waits for in_job to fall to 0 (both sequentially
    // consistent, so one of the two always sees the other).
    alignas(64) std::atomic<std::uint64_t> open_generation{0};
    const pool_job* job = nullptr;
    alignas(64) std::atomic<int> in_job{0};
    // Workers asleep on the condition (under the lock).
    int sleepers = 0;
    // The state of each ring slot, for the chunk c it is meant for next:
    // slot_free(c), then slot_claimed(c), then slot_done(c), then, once the
    // caller has consumed c, slot_free(c + slots). It only grows.
    pool_slot slot[pool_max_slots];
    // The next chunk a worker takes; during a job only workers write it.
    alignas(64) std::atomic<std::int64_t> next{0};
    // Worker w is running (started and not yet ended).
    std::atomic<bool> alive[pool_max_workers];
#if defined(_WIN32)
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT;
#else
    std::mutex lock;
    std::condition_variable wake;
    std::thread threads[pool_max_workers];
#endif

    pool_state();

    ~pool_state();
};

inline pool_state& the_pool()
{
    static pool_state pool;
    return pool;
}

#if !defined(_WIN32)
// A fork copies the pool's state but only the forking thread: in the child
// no worker runs, however many the state says. The C library drops this
// handler when the plug-in is unloaded.
inline void pool_after_fork_in_child()
{
    the_pool().forked.store(true, std::memory_order_release);
}
#endif

inline pool_state::pool_state()
{
    for (int s = 0; s < pool_max_slots; ++s) {
        slot[s].state.store(0, std::memory_order_relaxed);
    }
    for (int w = 0; w < pool_max_workers; ++w) {
        alive[w].store(false, std::memory_order_relaxed);
    }
#if !defined(_WIN32)
    // Without the handler a forked child would post jobs to workers it
    // does not have; if it cannot be registered, no fork can be told apart,
    // so the pool is not used at all.
    if (pthread_atfork(nullptr, nullptr, &pool_after_fork_in_child) != 0) {
        forked.store(true, std::memory_order_relaxed);
    }
#endif
}

// Claims chunk c of `job` if its slot is free for it, computes it and marks
// it done. Returns false when it was not free (claimed by another thread,
// or its slot still holds an earlier chunk).
inline bool pool_claim_chunk(pool_state& pool, const pool_job& job, std::int64_t c)
{
    const int s = static_cast<int>(c % job.slots);
    std::int64_t state = slot_free(c);
    if (pool.slot[s].state.load(std::memory_order_relaxed) != state ||
        !pool.slot[s].state.compare_exchange_strong(state, slot_claimed(c),
                                                    std::memory_order_acquire)) {
        return false;
    }
    job.run(job.ctx, c, s);
    pool.slot[s].state.store(slot_done(c), std::memory_order_release);
    return true;
}

// The calling thread's help while chunk c is computed elsewhere: claims
// and computes the last chunk of the ring's window that no one has
// claimed, if more chunks are unclaimed than workers help. Workers claim
// upwards from pool.next, so the chunks above it are unclaimed but for
// those this thread took; returns whether it computed one.
inline bool pool_claim_from_end(pool_state& pool, const pool_job& job, std::int64_t c)
{
    std::int64_t last = c + job.slots - 1;
    if (last > job.chunks - 1) {
        last = job.chunks - 1;
    }
    for (; last > c && last - pool.next.load(std::memory_order_relaxed) >= job.helpers; --last) {
        if (pool_claim_chunk(pool, job, last)) {
            return true;
        }
    }
    return false;
}

// A worker's try at chunk c: false while its slot still holds an earlier
// chunk (the ring is full), true once the chunk is finished here or was
// taken by another thread.
inline bool pool_try_chunk(pool_state& pool, const pool_job& job, std::int64_t c)
{
    const int s = static_cast<int>(c % job.slots);
    if (pool.slot[s].state.load(std::memory_order_acquire) < slot_free(c)) {
        return false;
    }
    pool_claim_chunk(pool, job, c);
    return true;
}

// A worker's part of `job`: the next chunk from the shared count, each in
// turn, until none is left.
inline void pool_work_on(pool_state& pool, const pool_job& job)
{
    for (;;) {
        const std::int64_t c = pool.next.fetch_add(1, std::memory_order_relaxed);
        if (c >= job.chunks) {
            return;
        }
        while (!pool_try_chunk(pool, job, c)) {
            pool_pause();
        }
    }
}

// Joins the job of generation g if it is still open, and open to worker w.
inline void pool_try_join(pool_state& pool, int w, std::uint64_t g)
{
    pool.in_job.fetch_add(1, std::memory_order_seq_cst);
    if (pool.open_generation.load(std::memory_order_seq_cst) == g) {
        // The job stays valid until in_job falls to 0 again.
        const pool_job& job = *pool.job;
        if (w < job.helpers) {
            std::fenv_t own;
            std::fegetenv(&own);
            std::fesetenv(&job.fp_env);
            pool_work_on(pool, job);
            std::fesetenv(&own);
        }
    }
    pool.in_job.fetch_sub(1, std::memory_order_release);
}

// Worker w's life: join each new job, spin a while, sleep, end when idle
// or told to stop.
inline void pool_worker_loop(int w)
{
    pool_state& pool = the_pool();
    std::uint64_t seen = pool.generation.load(std::memory_order_acquire);
    for (;;) {
        // Spin: a job posted within pool_spin_us is seen without a wake-up.
        const auto spin_end =
            std::chrono::steady_clock::now() + std::chrono::microseconds(pool_spin_us);
        bool found = false;
        int spins = 0;
        for (int polls = 0;; ++polls) {
            if (pool.stop.load(std::memory_order_acquire)) {
                return;
            }
            if (pool.generation.load(std::memory_order_acquire) != seen) {
                found = true;
                break;
            }
            pool_relax(spins);
            if ((polls & 63) == 63 && std::chrono::steady_clock::now() > spin_end) {
                break;
            }
        }
        if (!found) {
            // Sleep until a job is posted, the pool stops, or the idle time
            // has passed.
#if defined(_WIN32)
            const auto idle_end =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(pool_idle_ms);
            AcquireSRWLockExclusive(&pool.lock);
            ++pool.sleepers;
            while (!pool.stop.load(std::memory_order_acquire) &&
                   pool.generation.load(std::memory_order_acquire) == seen) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= idle_end) {
                    break;
                }
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      idle_end - now)
                                      .count();
                SleepConditionVariableSRW(&pool.wake, &pool.lock,
                                          static_cast<DWORD>(left + 1), 0);
            }
            --pool.sleepers;
            // Ending under the lock: a caller that starts workers sees this
            // one as ended only once it can no longer join anything.
            const bool idle = !pool.stop.load(std::memory_order_acquire) &&
                              pool.generation.load(std::memory_order_acquire) == seen;
            if (idle) {
                pool.alive[w].store(false, std::memory_order_release);
            }
            ReleaseSRWLockExclusive(&pool.lock);
            if (idle) {
                return;
            }
#else
            // On the system clock: a timed wait on the steady clock needs
            // pthread_cond_clockwait, which only glibc 2.34 and later have,
            // and would keep the plug-in from loading on older systems. A
            // change of the system time only moves the idle end.
            const auto idle_until = std::chrono::system_clock::now() +
                                    std::chrono::milliseconds(pool_idle_ms);
            std::unique_lock<std::mutex> hold(pool.lock);
            ++pool.sleepers;
            while (!pool.stop.load(std::memory_order_acquire) &&
                   pool.generation.load(std::memory_order_acquire) == seen) {
                if (pool.wake.wait_until(hold, idle_until) == std::cv_status::timeout) {
                    break;
                }
            }
            --pool.sleepers;
            const bool idle = !pool.stop.load(std::memory_order_acquire) &&
                              pool.generation.load(std::memory_order_acquire) == seen;
            if (idle) {
                pool.alive[w].store(false, std::memory_order_release);
                return;
            }
#endif
            if (pool.stop.load(std::memory_order_acquire)) {
                return;
            }
        }
        seen = pool.generation.load(std::memory_order_acquire);
        pool_try_join(pool, w, seen);
    }
}

#if defined(_WIN32)
// A worker's start: its number and the reference to the DLL that it holds
// for its whole life, taken by the thread that creates it (so the DLL
// cannot go between the creation and the worker's first instruction) and
// dropped as the worker ends.
struct pool_worker_start {
    int w;
    HMODULE self;
};

inline DWORD WINAPI pool_worker_main(LPVOID arg)
{
    const pool_worker_start start = *static_cast<pool_worker_start*>(arg);
    std::free(arg);
    pool_worker_loop(start.w);
    FreeLibraryAndExitThread(start.self, 0);
    return 0;
}
#endif

// Makes sure workers 0 .. count-1 run (the caller owns the pool); returns
// how many of them, from 0, do.
inline int pool_start_workers(pool_state& pool, int count)
{
    for (int w = 0; w < count; ++w) {
        if (pool.alive[w].load(std::memory_order_acquire)) {
            continue;
        }
#if defined(_WIN32)
        pool_worker_start* start =
            static_cast<pool_worker_start*>(std::malloc(sizeof(pool_worker_start)));
        if (start == nullptr) {
            return w;
        }
        start->w = w;
        start->self = nullptr;
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                reinterpret_cast<LPCWSTR>(&pool_worker_main), &start->self)) {
            std::free(start);
            return w;
        }
        pool.alive[w].store(true, std::memory_order_release);
        HANDLE h = CreateThread(nullptr, 0, &pool_worker_main, start, 0, nullptr);
        if (h == nullptr) {
            pool.alive[w].store(false, std::memory_order_release);
            FreeLibrary(start->self);
            std::free(start);
            return w;
        }
        CloseHandle(h);
#else
        // An ended worker's thread has returned; join it before reuse.
        if (pool.threads[w].joinable()) {
            pool.threads[w].join();
        }
        pool.alive[w].store(true, std::memory_order_release);
        try {
            pool.threads[w] = std::thread(pool_worker_loop, w);
        } catch (...) {
            pool.alive[w].store(false, std::memory_order_release);
            return w;
        }
#endif
    }
    return count;
}

#if defined(_WIN32)
// At DLL unload no worker is alive (each holds the DLL); at process exit
// the system has already ended them. Nothing to wait for.
inline pool_state::~pool_state()
{
    stop.store(true, std::memory_order_release);
}
#else
inline pool_state::~pool_state()
{
    stop.store(true, std::memory_order_release);
    if (forked.load(std::memory_order_acquire)) {
        // The threads and the lock's holder live in the parent only: let
        // the thread records go without waiting on them.
        for (int w = 0; w < pool_max_workers; ++w) {
            if (threads[w].joinable()) {
                threads[w].detach();
            }
        }
        return;
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        wake.notify_all();
    }
    for (int w = 0; w < pool_max_workers; ++w) {
        if (threads[w].joinable()) {
            threads[w].join();
        }
    }
}
#endif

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

// Runs `job` on the calling thread and up to job.helpers workers; consume(c)
// is called by the calling thread for c = 0, 1, ... in order, each once its
// chunk is finished, with the chunk's slot. Returns false, having run
// nothing, when the pool is owned by another call (the caller then computes
// alone).
template <typename Consume>
bool pool_run(pool_job& job, Consume&& consume)
{
    pool_state& pool = the_pool();
    bool expected = false;
    if (!pool.owned.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
        return false;
    }
    if (pool.stop.load(std::memory_order_acquire) ||
        pool.forked.load(std::memory_order_acquire)) {
        pool.owned.store(false, std::memory_order_release);
        return false;
    }
    job.helpers = pool_start_workers(pool, job.helpers);
    std::fegetenv(&job.fp_env);
    for (int s = 0; s < job.slots; ++s) {
        pool.slot[s].state.store(slot_free(s), std::memory_order_relaxed);
    }
    pool.next.store(0, std::memory_order_relaxed);
    if (job.helpers > 0) {
        pool.job = &job;
        const std::uint64_t g = pool.generation.load(std::memory_order_relaxed) + 1;
        pool.open_generation.store(g, std::memory_order_seq_cst);
#if defined(_WIN32)
        AcquireSRWLockExclusive(&pool.lock);
#else
        pool.lock.lock();
#endif
        pool.generation.store(g, std::memory_order_release);
        if (pool.sleepers > 0) {
#if defined(_WIN32)
            WakeAllConditionVariable(&pool.wake);
#else
            pool.wake.notify_all();
#endif
        }
#if defined(_WIN32)
        ReleaseSRWLockExclusive(&pool.lock);
#else
        pool.lock.unlock();
#endif
    }
    // Sum each chunk in order once it is finished, computing it here when
    // no one has claimed it (its own share, or a worker's not yet taken);
    // then free its slot for the chunk `slots` further on. While the chunk
    // to sum is still being computed, compute one from the far end of the
    // ring, the last that no one has claimed, if more are unclaimed than
    // workers to take them (near the end the workers finish them sooner
    // than this thread could, and its sums are what the call waits for).
    for (std::int64_t c = 0; c < job.chunks; ++c) {
        const int s = static_cast<int>(c % job.slots);
        pool_slot& slot = pool.slot[s];
        for (;;) {
            std::int64_t state = slot.state.load(std::memory_order_acquire);
            if (state == slot_done(c)) {
                break;
            }
            if (state == slot_free(c) &&
                slot.state.compare_exchange_strong(state, slot_claimed(c),
                                                   std::memory_order_acquire)) {
                job.run(job.ctx, c, s);
                break;
            }
            if (pool_claim_from_end(pool, job, c)) {
                continue;
            }
            pool_pause();
        }
        consume(c, s);
        slot.state.store(slot_free(c + job.slots), std::memory_order_release);
    }
    if (job.helpers > 0) {
        pool.open_generation.store(0, std::memory_order_seq_cst);
        // Every chunk is consumed, so a worker still inside has nothing to
        // claim and is about to leave.
        while (pool.in_job.load(std::memory_order_acquire) != 0) {
            pool_pause();
        }
    }
    pool.owned.store(false, std::memory_order_release);
    return true;
}

} // namespace

#endif // KAFMEX_WORKER_POOL_H
