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
        const int threads = krls_team_threads(set, krls.rows, krls.n, left);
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
                std::int32_t stretch_samples = 0;
                int paid = 0;  // stretches the team took in time
                bool unpaid = false;
                bool stopped = false;
                const auto go_on = [&](std::int32_t n) {
                    const pool_clock::time_point now = pool_clock::now();
                    const double sample = alone_rate * state_sample_ns(set, krls.rows, n);
                    stretch_work += sample;
                    ++stretch_samples;
                    unpaid = ns_since(mark, now) > team_pay_share * stretch_work + slack * sample;
                    if (!unpaid && stretch_samples >= check) {
                        ++paid;
                        mark = now;
                        stretch_work = 0.0;
                        stretch_samples = 0;
                        stopped = lowered;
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
                    } else if (paid > 0) {
                        team_paid();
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
    state->n = krls.n;
    return taken;
}

} // namespace

#endif // KAFMEX_FILTERS_KRLS_TEAM_H
