// kafmex worker pool: the workers' threads started and ended, and a job
// posted to them and run beside the calling thread (the pool's state and
// the workers' loop are in runtime/pool_state.h, which says how the pool
// lives and ends).

#ifndef KAFMEX_WORKER_POOL_H
#define KAFMEX_WORKER_POOL_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "runtime/pool_state.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace {


#if defined(_WIN32)
// The worker's reference to its DLL, taken by its creator (the DLL cannot go
// before the worker runs), read first: an ended worker's record is reused.
inline DWORD WINAPI pool_worker_main(LPVOID arg)
{
    const int w = static_cast<int>(reinterpret_cast<std::intptr_t>(arg));
    const HMODULE self = the_pool().worker[w].module;
    pool_worker_loop(w);
    FreeLibraryAndExitThread(self, 0);
    return 0;
}
#else
inline void* pool_worker_main(void* arg)
{
    pool_worker_loop(static_cast<int>(reinterpret_cast<std::intptr_t>(arg)));
    return nullptr;
}
#endif

// Starts worker w's thread (the caller owns the pool); false if it cannot.
// POSIX: the thread of its previous life, ended, is joined first.
inline bool pool_spawn(pool_worker& worker, int w)
{
    void* const arg = reinterpret_cast<void*>(static_cast<std::intptr_t>(w));
#if defined(_WIN32)
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&pool_worker_main), &worker.module)) {
        return false;
    }
    HANDLE h = CreateThread(nullptr, 0, &pool_worker_main, arg, 0, nullptr);
    if (h == nullptr) {
        FreeLibrary(worker.module);
        return false;
    }
    CloseHandle(h);
    return true;
#else
    if (worker.joinable) {
        pthread_join(worker.thread, nullptr);
    }
    worker.joinable = pthread_create(&worker.thread, nullptr, &pool_worker_main, arg) == 0;
    return worker.joinable;
#endif
}

// Makes sure workers 0 .. count-1 run (the caller owns the pool); how
// many of them, from 0, do. A worker started here serves the job posted
// next: it starts from the generation before it.
inline int pool_start_workers(pool_state& pool, int count)
{
    for (int w = 0; w < count; ++w) {
        pool_worker& worker = pool.worker[w];
        // Acquire: pairs with an ending worker's release (record reuse).
        if (worker.alive.load(std::memory_order_acquire)) {
            continue;
        }
        // Relaxed: only the owner writes the generation; the thread's
        // creation orders both stores before the worker runs.
        worker.first_seen = pool.generation.load(std::memory_order_relaxed);
        worker.alive.store(true, std::memory_order_relaxed);
        if (!pool_spawn(worker, w)) {
            worker.alive.store(false, std::memory_order_relaxed);
            return w;
        }
    }
    return count;
}

// Windows: at DLL unload no worker is alive (each holds the DLL), at exit
// the system has ended them. POSIX: the workers are stopped and joined, but
// in a forked child, and when the pool was never set up (relaxed: only its
// constructor wrote alone).
inline pool_state::~pool_state()
{
    stop.store(true, std::memory_order_release); // to the workers' acquire
#if !defined(_WIN32)
    if (alone.load(std::memory_order_relaxed) || pool_forked(*this)) {
        return;
    }
    pool_lock(*this);
    for (int w = 0; w < pool_max_workers; ++w) {
        if (worker[w].asleep) {
            pool_signal(worker[w]);
        }
    }
    pool_unlock(*this);
    for (int w = 0; w < pool_max_workers; ++w) {
        if (worker[w].joinable) {
            pthread_join(worker[w].thread, nullptr);
        }
    }
#endif
}

// Takes the pool, starts the workers `job` takes and posts it; false,
// having done nothing, when the pool is owned, stopping or alone, this is
// a forked child, or no worker could be had.
inline bool pool_post(pool_state& pool, pool_job& job)
{
    bool expected = false;
    // Acquire: pairs with the previous owner's release as it gave it up.
    if (!pool.owned.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
        return false;
    }
    // Relaxed: only their values are needed, nothing is read through them.
    if (pool.stop.load(std::memory_order_relaxed) ||
        pool.alone.load(std::memory_order_relaxed) || pool_forked(pool) ||
        (job.helpers = pool_start_workers(pool, job.helpers)) == 0) {
        pool.owned.store(false, std::memory_order_release);
        return false;
    }
    std::fegetenv(&job.fp_env);
    // Relaxed resets: the open below releases them to every worker.
    for (int s = 0; s < job.slots; ++s) {
        pool.slot[s].state.store(slot_free(s), std::memory_order_relaxed);
    }
    pool.next.store(0, std::memory_order_relaxed);
    pool.job = &job;
    const std::uint64_t g = pool.generation.load(std::memory_order_relaxed) + 1;
    // Opens the job: sequentially consistent for the Dekker pair with the
    // workers' count-in, and a release of the job and the resets.
    pool.open_generation.store(g, std::memory_order_seq_cst);
    pool_lock(pool);
    // Release: a worker that sees g sees the open job. Under the lock, with
    // the sleepers' last look (pool_sleep).
    pool.generation.store(g, std::memory_order_release);
    pool_wake_locked(pool, 0, job.helpers);
    pool_unlock(pool);
    return true;
}

// Closes the job, waits for the workers inside to leave, gives the pool up.
inline void pool_close(pool_state& pool)
{
    // Sequentially consistent: the other half of the Dekker pair with the
    // workers' count-in; the loads also acquire the leaving workers'
    // release, so their chunks come before the return.
    pool.open_generation.store(0, std::memory_order_seq_cst);
    for (int spins = 0; pool.in_job.load(std::memory_order_seq_cst) != 0; ++spins) {
        spin_relax(spins, pool_spin_pauses);
    }
    // Release: pairs with the next owner's acquire.
    pool.owned.store(false, std::memory_order_release);
}

// Runs the ordered `job` on the calling thread and up to job.helpers
// workers; consume(c, slot) is called here for c = 0, 1, ... in order,
// each once its chunk is finished. False, having run nothing, when the
// call is to compute alone (see pool_post).
template <typename Consume>
bool pool_run(pool_job& job, Consume&& consume)
{
    pool_state& pool = the_pool();
    if (!pool_post(pool, job)) {
        return false;
    }
    // Each chunk in order once finished (computed here if no one claimed
    // it), then its slot freed for the chunk `slots` on. While it is
    // computed elsewhere, one from the ring's far end (pool_claim_from_end:
    // near the end the workers finish them sooner, and this thread's sums
    // are what the call waits for).
    for (std::int64_t c = 0; c < job.chunks; ++c) {
        const int s = static_cast<int>(c % job.slots);
        pool_slot& slot = pool.slot[s];
        // The wait gives the processor away after a while, as the workers'
        // do: a worker it waits for may need it.
        for (int spins = 0;; ++spins) {
            // Acquire: pairs with the claimant's release of done.
            std::int64_t state = slot.state.load(std::memory_order_acquire);
            if (state == slot_done(c)) {
                break;
            }
            if (state == slot_free(c) && pool_claim_chunk(pool, job, c)) {
                break;
            }
            if (pool_claim_from_end(pool, job, c)) {
                continue;
            }
            spin_relax(spins, pool_spin_pauses);
        }
        consume(c, s);
        // Release: this thread's reads of the chunk come before the next
        // claimant's writes into the slot.
        slot.state.store(slot_free(c + job.slots), std::memory_order_release);
    }
    pool_close(pool);
    return true;
}

// Runs the unordered `job` on the calling thread and up to job.helpers
// workers, returning once every chunk has run; false as pool_run.
inline bool pool_run_unordered(pool_job& job)
{
    pool_state& pool = the_pool();
    if (!pool_post(pool, job)) {
        return false;
    }
    pool_work_on(pool, job);
    pool_close(pool);
    return true;
}

} // namespace

#endif // KAFMEX_WORKER_POOL_H

