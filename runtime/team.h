// Teams: the calling thread and the workers that join it run one function
// together from start to end, meeting at barriers, instead of one job per
// step. For work whose steps are too short for a job each (a hand-off of
// 1.5 to 2 us) but whose threads can keep their share of the data in their
// own caches from step to step. Beside them, the rest teams take after one
// that did not pay, kept by the pool from call to call.

#ifndef KAFMEX_RUNTIME_TEAM_H
#define KAFMEX_RUNTIME_TEAM_H

#include <atomic>
#include <chrono>
#include <cstdint>

#include "runtime/costs.h"
#include "runtime/threads.h"
#include "runtime/pool.h"
#include "runtime/walks.h"

namespace {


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
// spin with spin_relax: a pause, then the core given away after a while.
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
                spin_relax(spins, pool_spin_pauses);
            }
            return;
        }
        for (int other = 1; other < size; ++other) {
            for (int spins = 0;
                 sync->arrived[other].round.load(std::memory_order_acquire) != round; ++spins) {
                spin_relax(spins, pool_spin_pauses);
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
        spin_relax(spins, pool_spin_pauses);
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

} // namespace

#endif // KAFMEX_RUNTIME_TEAM_H
