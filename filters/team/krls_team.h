// When kernel RLS takes a team, and the block of samples that trains it:
// krls_train_block runs kernel RLS on this thread (krls_train of
// filters/krls.h) or on a team of the worker pool (krls_team_member of
// filters/team/krls_member.h, the same bits), as the policy below finds it
// pays. Host-free; the bits do not depend on the team.
#ifndef KAFMEX_FILTERS_KRLS_TEAM_H
#define KAFMEX_FILTERS_KRLS_TEAM_H

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "filters/team/krls_member.h"
#include "filters/team/team_sizes.h"
#include "filters/rows/pool_rows.h"
#include "filters/state.h"
#include "kernels/integers.h"
#include "runtime/costs.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/parallel.h"

namespace {

// Kernel RLS on a team (krls_team_member): the calling thread and the
// workers, each on its own panels of Kinv and P from sample to sample,
// meeting twice a sample. A team is formed when a sample's estimated work
// gives two members team_member_work each, and the call's remaining work
// gives every member team_thread_work (so that a loop of short calls stays
// on one thread, and the workers' polling after a call stays in
// proportion); until then, and at one thread, the samples run here in
// blocks of team_serial_samples, after each of which the team is
// reconsidered (the dictionary grows). While the workers join (a sleeping
// worker takes tens of microseconds to wake, and the wake-ups pass from
// worker to worker), this thread trains on alone, team_alone_samples at a
// time; those that have not joined within team_wait_share of the call's
// estimated time, at most team_wait_us, are left out. The bounds scale
// with KAFMEX_PARALLEL_MIN as the passes' do (with it lowered this thread
// waits team_wait_us for all, so that the tests' small calls form teams);
// the bits do not depend on the team.
//
// A team pays only while its members keep their cores: one that the
// system deschedules holds the others at the next barrier, and on a busy
// machine a team can take longer than this thread alone. So the samples
// this thread trains alone are timed (team_probe_samples of them first,
// when none were), and member 0 times the team's after every sample, in
// stretches of team_check_samples, against the same estimate of their
// work: once a stretch takes longer than team_pay_share of what this
// thread alone would have taken, plus team_slack_samples of its samples
// (the first samples of a team warm its members' caches), the team ends
// after that sample and teams rest (team_rest in runtime/team.h, kept by
// the pool from call to call): for as long as team_loss_times what the
// team lost against this thread alone, its forming and its end included
// (with the machine's cores all taken a worker may wait milliseconds for
// one), at least team_rest_samples of this thread's samples, twice the
// last rest after a team that never paid, at most team_rest_most_ns. This
// thread trains alone meanwhile, team_serial_samples at a time, and then
// reconsiders the team. The bounds and counts named here are in
// runtime/costs.h, with every other threshold. With KAFMEX_PARALLEL_MIN
// lowered (tests), the team's stretches and its slack are
// team_check_lowered samples, a team ends after every stretch, and teams
// rest for team_rest_lowered samples of this thread (its first timed
// stretch one sample, those while teams rest as many), so that small calls
// take every path.
//
// A team that pays may still be larger than is fastest: with some of the
// machine's cores taken by other work, a team of every processor waits at
// its barriers for members the system holds back. So the team's size
// climbs a ladder (team_smaller_size and team_larger_size of
// filters/team/team_sizes.h: 15, 11, 8, 6, 4, 3, 2) by its pace, its
// nanoseconds per estimated nanosecond of work, the better of its last
// team_weigh_stretches stretches in time (a stretch in which the system
// held a member back is slower, never faster). A team of a size not
// weighed yet, once weighed, ends after that sample and the next smaller
// size is tried; a size tried that is faster than the one it is tried
// against is kept as the most a team takes and the next step the same way
// is tried at once; one that is not faster, or that falls behind the
// other's pace within a stretch (with the same slack; checked after every
// sample, so that a much slower size costs a few samples), ends and the
// other is formed again. A team held to the most a team takes tries the
// next larger size (at most what the work gives) after
// team_grow_stretches stretches in time, twice as many after each larger
// one that was not faster (at most team_grow_most_stretches). The sizes
// up to the largest tried count as weighed (a dictionary that grows gives
// larger teams, weighed anew, and one that gives twice the size weighed
// lifts the most a team takes). A team of four or more that does not pay
// at all (a sign of many cores taken) is followed at once by one of half
// its size, before any rest, and that one is weighed against the next
// smaller size. The most a team takes is kept by the pool for
// team_size_keep_ns after the call that last found or held it, for calls
// allowed as many threads, which take it and weigh it once against the
// next smaller size. (A call's larger sizes are tried only after
// team_grow_stretches of its own stretches: on a busy machine, where
// samples are slow, the engine's calls are short, and a larger size that
// each tried would cost them more than it could find.)

int krls_team_threads(const state_settings& set, std::int32_t rows, std::int32_t n,
                      std::int32_t left)
{
    const int allowed = call_threads();
    if (allowed < 2 || n < 1) {
        return 1;
    }
    const double sample = state_sample_ns(set, rows, n);
    const double per_member = pass_bound(team_member_work);
    const double per_thread = pass_bound(team_thread_work);
    double fit = per_member > 0.0 ? sample / per_member : allowed;
    const double call_fit = per_thread > 0.0 ? sample * left / per_thread : allowed;
    if (call_fit < fit) {
        fit = call_fit;
    }
    const double panels = static_cast<double>(ceil_div(n, panel_rows));
    if (panels < fit) {
        fit = panels;
    }
    return fit >= allowed ? allowed : static_cast<int>(fit);
}

// Wall time and estimated work (both in nanoseconds) of samples trained.
struct krls_pace {
    double ns;
    double work;
};

inline double ns_since(pool_clock::time_point from, pool_clock::time_point to)
{
    return std::chrono::duration<double, std::nano>(to - from).count();
}

// krls_train on the state, through a team where one pays.
std::int32_t krls_train_block(const state_settings& set, state_arrays* state, const double* x,
                              const double* d_re, const double* d_im, std::int32_t count,
                              double* y_re, double* y_im)
{
    krls_state krls = krls_of(*state);
    const krls_params params = {set.width, set.nu};
    const bool cx = d_im != nullptr;
    const bool lowered = call_min_work() < parallel_min_work;
    const std::int32_t check = lowered ? team_check_lowered : team_check_samples;
    const std::int32_t slack = lowered ? team_check_lowered : team_slack_samples;
    const std::int32_t probe = lowered ? 1 : team_probe_samples;
    const std::int32_t resting = lowered ? team_rest_lowered : team_serial_samples;
    std::int32_t taken = 0;
    bool full = false;  // the state needs more room
    krls_pace alone{0.0, 0.0};  // this thread's samples since the last team
    // The team size: at most cap members (0: as many as the work gives);
    // the sizes up to weighed are weighed; while another size is tried,
    // the one it is tried against, that one's cap and its nanoseconds per
    // estimated nanosecond.
    const int allowed = call_threads();
    int cap = team_kept_size(allowed);
    int weighed = cap >= 2 ? allowed : 0;
    // Whether the next team, though of a size weighed, tries the next
    // smaller one (a size kept from an earlier call, or the one formed
    // after a team that did not pay).
    bool descend = cap >= 2;
    int tried_from = 0;
    int tried_from_cap = 0;
    int capped_stretches = 0;  // stretches in time at the most a team takes
    int grow_after = team_grow_stretches;  // ... before a larger size is tried
    double tried_from_rate = 0.0;
    const int weigh = lowered ? 1 : team_weigh_stretches;
    // The estimated work of `got` samples from n0 to n1 centres.
    const auto work_of = [&](std::int32_t got, std::int32_t n0, std::int32_t n1) {
        return got * state_sample_ns(set, krls.rows, n0 + (n1 - n0) / 2);
    };
    // Samples taken .. taken + most - 1 on this thread, at most, timed;
    // whether all of them were taken.
    const auto here = [&](std::int32_t most) {
        const std::int32_t left = count - taken;
        const std::int32_t block = most < left ? most : left;
        const std::int32_t n0 = krls.n;
        const pool_clock::time_point start = pool_clock::now();
        const std::int32_t got =
            krls_train(&krls, params, x + column_offset(taken, krls.rows), d_re + taken,
                       cx ? d_im + taken : nullptr, block, y_re + taken,
                       cx ? y_im + taken : nullptr, pool_rows());
        alone.ns += ns_since(start, pool_clock::now());
        alone.work += work_of(got, n0, krls.n);
        taken += got;
        full = got < block;
        return !full;
    };
    while (taken < count && !full) {
        const std::int32_t left = count - taken;
        int threads = krls_team_threads(set, krls.rows, krls.n, left);
        const int given = threads;
        // A dictionary grown to give teams twice the size weighed is
        // weighed anew.
        if (cap >= 2 && tried_from == 0 && threads >= 2 * weighed) {
            cap = 0;
        }
        if (cap >= 2 && threads > cap) {
            threads = cap;
        }
        if (threads >= 2 && team_resting()) {
            here(resting);
            continue;
        }
        if (threads >= 2 && alone.work <= 0.0) {
            here(probe);
            continue;
        }
        if (threads >= 2) {
            double* scratch = static_cast<double*>(checked_malloc(
                static_cast<std::int64_t>(krls_team_doubles(krls.room, threads)), sizeof(double)));
            if (scratch != nullptr) {
                team_claim claims[pool_max_workers + 1];
                const krls_team_scratch team_scratch = krls_team_bind(scratch, krls.room, claims);
                // Member 0's pace of the team against this thread alone,
                // in stretches of `check` samples; every member reads
                // taken and full once the team is fixed.
                const double alone_rate = alone.ns / alone.work;
                pool_clock::time_point mark{};
                double stretch_work = 0.0;
                double stretch_estimate = 0.0;  // the same, in estimated ns
                std::int32_t stretch_samples = 0;
                int paid = 0;  // stretches the team took in time
                double rate_before = 0.0;  // ns per estimated ns, the stretch before
                int members = 0;
                int resize = 0;  // the size to form next, 0: none
                bool unpaid = false;
                bool stopped = false;
                // After the stretches that weigh the team, taken in time:
                // the size to form next, or 0 (this one goes on). The
                // team's pace is the better of its last `weigh` stretches
                // (a stretch in which the system held a member back is
                // slower, never faster).
                // A size tried that is not faster: back to the size it was
                // tried against; a larger one is tried again only after
                // twice as many stretches.
                const auto back = [&]() {
                    const int from = tried_from;
                    tried_from = 0;
                    weighed = from > weighed ? from : weighed;
                    if (members > from) {
                        grow_after = 2 * grow_after < team_grow_most_stretches
                                         ? 2 * grow_after
                                         : team_grow_most_stretches;
                    }
                    cap = tried_from_cap;
                    capped_stretches = 0;
                    return from;
                };
                const auto next_size = [&](double rate) {
                    int next = 0;
                    if (tried_from > 0) {
                        if (rate >= tried_from_rate) {
                            return back();
                        }
                        const int from = tried_from;
                        tried_from = 0;
                        weighed = from > weighed ? from : weighed;
                        cap = members;
                        team_keep_size(cap, allowed, team_size_keep_ns);
                        // Faster: the next step the same way, at once.
                        if (members < from) {
                            next = team_smaller_size(members);
                        } else {
                            grow_after = team_grow_stretches;
                            next = team_larger_size(members, given);
                        }
                    } else if (descend || members > weighed) {
                        next = team_smaller_size(members);
                    } else if (members == cap && members < given &&
                               capped_stretches >= grow_after) {
                        next = team_larger_size(members, given);
                    }
                    descend = false;
                    weighed = members > weighed ? members : weighed;
                    capped_stretches = 0;
                    if (next != 0) {
                        tried_from = members;
                        tried_from_cap = cap;
                        tried_from_rate = rate;
                    }
                    return next;
                };
                const auto go_on = [&](std::int32_t n) {
                    const pool_clock::time_point now = pool_clock::now();
                    const double estimate = state_sample_ns(set, krls.rows, n);
                    const double sample = alone_rate * estimate;
                    stretch_work += sample;
                    stretch_estimate += estimate;
                    ++stretch_samples;
                    const double elapsed = ns_since(mark, now);
                    // A size tried that takes longer in a stretch than the
                    // one it is tried against would with a stretch more
                    // (a new team's first samples warm its caches, and the
                    // system may take a few milliseconds to place its
                    // members) ends at once, and that one is formed again.
                    if (resize == 0 && tried_from > 0 &&
                        elapsed > tried_from_rate * (stretch_estimate + check * estimate)) {
                        resize = back();
                        unpaid = false;
                        stopped = true;
                        return false;
                    }
                    unpaid = elapsed > team_pay_share * stretch_work + slack * sample;
                    if (!unpaid && stretch_samples >= check) {
                        ++paid;
                        capped_stretches += members == cap ? 1 : 0;
                        const double rate_now = elapsed / stretch_estimate;
                        const double rate =
                            paid >= 2 && rate_before < rate_now ? rate_before : rate_now;
                        rate_before = rate_now;
                        if (resize == 0 && paid >= weigh &&
                            (tried_from > 0 || descend || members > weighed ||
                             (members == cap && members < given &&
                              capped_stretches >= grow_after))) {
                            resize = next_size(rate);
                        }
                        mark = now;
                        stretch_work = 0.0;
                        stretch_estimate = 0.0;
                        stretch_samples = 0;
                        stopped = lowered || resize != 0;
                    } else {
                        stopped = unpaid;
                    }
                    return !stopped;
                };
                std::int32_t got = 0;
                const auto member = [&](int id, int size, team_barrier& barrier) {
                    if (full) {
                        return;
                    }
                    const std::int32_t j = taken;
                    if (id == 0) {
                        mark = pool_clock::now();
                        members = size;
                    }
                    const std::int32_t g = krls_team_member(
                        &krls, params, x + column_offset(j, krls.rows), d_re + j, cx ? d_im + j : nullptr,
                        count - j, y_re + j, cx ? y_im + j : nullptr, team_scratch, id, size, barrier, go_on);
                    if (id == 0) {
                        got = g;
                    }
                };
                const double call_us = state_sample_ns(set, krls.rows, krls.n) * left * 1e-3;
                const double wait_us = !lowered && call_us * team_wait_share < team_wait_us
                                           ? call_us * team_wait_share
                                           : team_wait_us;
                const std::int32_t before = taken;
                const std::int32_t n_before = krls.n;
                const pool_clock::time_point start = pool_clock::now();
                // With the threshold lowered (tests) the team is made to
                // form: this thread waits for every worker, training nothing.
                const bool ran = parallel_team(threads, wait_us, member, [&] {
                    return lowered || (taken < count && here(team_alone_samples));
                });
                const double spent = ns_since(start, pool_clock::now());
                std::free(scratch);
                if (ran) {
                    full = full || (got < count - taken && !stopped);
                    taken += got;
                    if (unpaid && members / 2 >= 2) {
                        // A team too large for the cores it finds: half of
                        // it next, at once (to be weighed against the size
                        // below).
                        weighed = members > weighed ? members : weighed;
                        tried_from = 0;
                        cap = members / 2;
                        descend = true;
                        team_keep_size(cap, allowed, team_size_keep_ns);
                        continue;
                    }
                    if (unpaid) {
                        // What the team cost beyond this thread alone, the
                        // waits for its members to join and leave included.
                        const double lost =
                            spent - alone_rate * work_of(taken - before, n_before, krls.n);
                        const double per_sample = alone_rate * state_sample_ns(set, krls.rows, krls.n);
                        double rest = (lowered ? team_rest_lowered : team_rest_samples) * per_sample;
                        if (!lowered && team_loss_times * lost > rest) {
                            rest = team_loss_times * lost;
                        }
                        team_rest(rest, !lowered && paid == 0, team_rest_most_ns);
                        // A smaller team tried did not pay: teams take what
                        // the work gives again.
                        if (tried_from > 0) {
                            weighed = tried_from > weighed ? tried_from : weighed;
                            tried_from = 0;
                            cap = tried_from_cap;
                        }
                    } else if (paid > 0) {
                        team_paid();
                    }
                    if (resize != 0) {
                        // The next team is formed at once, with this
                        // thread's pace as it was.
                        if (tried_from > 0) {
                            cap = resize;
                        }
                        continue;
                    }
                    alone = krls_pace{0.0, 0.0};
                    continue;
                }
                if (taken > before || full) {
                    continue;
                }
            }
        }
        here(threads >= 2 || call_threads() < 2 ? left : team_serial_samples);
    }
    // The most a team takes stays kept while calls use it.
    if (cap >= 2) {
        team_keep_size(cap, allowed, team_size_keep_ns);
    }
    state->n = krls.n;
    return taken;
}

} // namespace

#endif // KAFMEX_FILTERS_KRLS_TEAM_H
