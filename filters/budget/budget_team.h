// The budget filters' blocks of samples (KRLS-T and fixed-budget kernel
// RLS, filters/krlst.h and filters/fbkrls.h) on this thread or on a team
// of the worker pool, as the policy below finds it pays. Host-free; the
// bits do not depend on the team.
//
// On a team, this thread (member 0) runs the samples' steps as it would
// alone, and each pass of a step over the rows of the matrices goes to the
// whole team (budget_team_split): member 0 publishes the pass, every member
// runs its own rows of it, and the members meet at a barrier as the pass
// starts and as it ends. A member's rows are whole panels of the room,
// the same rows pass after pass and sample after sample while the
// dictionary keeps its panel count (team_rows), so that a member's part of
// Q, Sigma, K and Kinv stays in its core's cache. Each row of a pass is
// formed by one member with the operations of the one-thread step, so the
// bits are those of the step on this thread at any team size.

#ifndef KAFMEX_FILTERS_BUDGET_TEAM_H
#define KAFMEX_FILTERS_BUDGET_TEAM_H

#include <chrono>
#include <cstdint>
#include <type_traits>

#include "filters/rows/panels.h"
#include "filters/rows/pool_rows.h"
#include "filters/team/krls_member.h"
#include "runtime/costs.h"
#include "runtime/team.h"
#include "runtime/threads.h"

namespace {

// The pass the team runs: task(first, count) through `run`, over rows
// 0 .. rows - 1; `stop` ends the team.
struct budget_team_job {
    void (*run)(const void* task, std::int32_t first, std::int32_t count);
    const void* task;
    std::int32_t rows;
    bool stop;
};

template <typename Task>
void budget_team_run(const void* task, std::int32_t first, std::int32_t count)
{
    (*static_cast<const Task*>(task))(first, count);
}

// Member 0's splitter on a team of `size`: the pass to every member, its
// own rows here, back once every member is done.
template <typename Barrier>
struct budget_team_split {
    budget_team_job* job;
    Barrier* barrier;
    int size;

    template <typename Task>
    void operator()(std::int32_t rows, double /*work_ns*/, Task&& task) const
    {
        typedef typename std::remove_reference<Task>::type task_type;
        job->run = &budget_team_run<task_type>;
        job->task = &task;
        job->rows = rows;
        (*barrier)();
        std::int32_t first = 0;
        std::int32_t count = 0;
        team_rows(rows, 0, size, &first, &count);
        if (count > 0) {
            task(first, count);
        }
        (*barrier)();
    }
};

// Members 1 .. size - 1: each published pass on its rows, until the stop.
template <typename Barrier>
inline void budget_team_follow(const budget_team_job& job, int id, int size, Barrier& barrier)
{
    for (;;) {
        barrier();
        if (job.stop) {
            return;
        }
        std::int32_t first = 0;
        std::int32_t count = 0;
        team_rows(job.rows, id, size, &first, &count);
        if (count > 0) {
            job.run(job.task, first, count);
        }
        barrier();
    }
}

// The team a budget filter's sample of estimated work `sample_ns` takes,
// `left` samples still to train with about as much each: two members or
// more when the sample gives each budget_member_work and the call gives
// each team_thread_work, at most the call's threads and a member per
// panel of `rows` rows; 1 otherwise. The bounds scale with
// KAFMEX_PARALLEL_MIN as the passes' do.
inline int budget_team_threads(double sample_ns, std::int32_t rows, std::int32_t left)
{
    const int allowed = call_threads();
    if (allowed < 2) {
        return 1;
    }
    const double per_member = pass_bound(budget_member_work);
    const double per_thread = pass_bound(team_thread_work);
    double fit = per_member > 0.0 ? sample_ns / per_member : allowed;
    const double call_fit = per_thread > 0.0 ? sample_ns * left / per_thread : allowed;
    if (call_fit < fit) {
        fit = call_fit;
    }
    const double panels = static_cast<double>(ceil_div(rows, panel_rows));
    if (panels < fit) {
        fit = panels;
    }
    return fit >= allowed ? allowed : static_cast<int>(fit);
}

inline double budget_ns_since(pool_clock::time_point from, pool_clock::time_point to)
{
    return std::chrono::duration<double, std::nano>(to - from).count();
}

// Trains samples 0 .. count - 1: step(k, split) trains sample k with its
// passes through the splitter `split`; sample_ns() is the estimated work
// of the next sample on one core (its passes over the matrices), rows()
// the rows its passes span. On this thread, or on a team where one pays:
//
// A team is formed when a sample's estimated work gives two members
// budget_member_work each and the call's remaining work gives each
// team_thread_work; until then, and at one thread, the samples run here in
// blocks of team_serial_samples, after which the team is reconsidered.
// While the workers join, this thread trains on alone, team_alone_samples
// at a time, for at most team_wait_share of the call's estimated time
// (team_wait_us at most). A team pays only while its members keep their
// cores, so this thread's samples are timed (budget_probe_samples first,
// when none were: a sample at these sizes takes a millisecond or so) and
// member 0 times the team's in stretches of
// team_check_samples against the same estimate: once a stretch takes
// longer than team_pay_share of what this thread alone would have taken
// plus team_slack_samples of its samples, the team ends after that sample
// and teams rest (team_rest of runtime/team.h, kept by the pool from call
// to call) for team_loss_times what the team lost, at least
// team_rest_samples of this thread's samples, twice the last rest after a
// team that never paid, at most team_rest_most_ns; a team of four or more
// that does not pay is followed at once by one of half its size. A team
// whose samples gained less than budget_size_share of its size over this
// thread alone leaves half its size as the most a team takes
// (team_keep_size of runtime/team.h, kept by the pool for
// team_size_keep_ns for calls allowed as many threads). With
// KAFMEX_PARALLEL_MIN lowered (tests), stretches and slack are
// team_check_lowered samples, a team ends after every stretch, this thread
// waits team_wait_us for every worker, and teams rest for
// team_rest_lowered samples, so that small calls take every path.
template <typename SampleNs, typename Rows, typename Step>
void budget_train_block(std::int32_t count, const SampleNs& sample_ns, const Rows& rows,
                        Step&& step)
{
    const bool lowered = call_min_work() < parallel_min_work;
    const std::int32_t check = lowered ? team_check_lowered : team_check_samples;
    const std::int32_t slack = lowered ? team_check_lowered : team_slack_samples;
    const std::int32_t probe = lowered ? 1 : budget_probe_samples;
    const std::int32_t resting = lowered ? team_rest_lowered : team_serial_samples;
    std::int32_t taken = 0;
    double alone_ns = 0.0;    // this thread's samples since the last team
    double alone_work = 0.0;  // their estimated work
    const serial_rows serial;
    const auto here = [&](std::int32_t most) {
        const std::int32_t left = count - taken;
        const std::int32_t block = most < left ? most : left;
        for (std::int32_t k = 0; k < block; ++k) {
            const double work = sample_ns();
            const pool_clock::time_point start = pool_clock::now();
            step(taken, serial);
            alone_ns += budget_ns_since(start, pool_clock::now());
            alone_work += work;
            ++taken;
        }
        return taken < count;
    };
    const int allowed = call_threads();
    while (taken < count) {
        const std::int32_t left = count - taken;
        int threads = budget_team_threads(sample_ns(), rows(), left);
        const int cap = team_kept_size(allowed);
        if (cap >= 2 && threads > cap) {
            threads = cap;
        }
        if (threads < 2) {
            here(call_threads() < 2 ? left : team_serial_samples);
            continue;
        }
        if (team_resting()) {
            here(resting);
            continue;
        }
        if (alone_work <= 0.0) {
            here(probe);
            continue;
        }
        const double alone_rate = alone_ns / alone_work;
        budget_team_job job{nullptr, nullptr, 0, false};
        bool unpaid = false;
        int paid = 0;  // stretches the team took in time
        int members = 0;
        double team_ns = 0.0;    // member 0's time on the team's samples
        double team_work = 0.0;  // what they would have taken here alone
        const auto member = [&](int id, int size, team_barrier& barrier) {
            if (id != 0) {
                budget_team_follow(job, id, size, barrier);
                return;
            }
            members = size;
            const budget_team_split<team_barrier> split{&job, &barrier, size};
            const pool_clock::time_point begin = pool_clock::now();
            pool_clock::time_point mark = begin;
            double stretch_work = 0.0;
            std::int32_t stretch_samples = 0;
            while (taken < count) {
                const double sample = alone_rate * sample_ns();
                step(taken, split);
                ++taken;
                team_work += sample;
                stretch_work += sample;
                ++stretch_samples;
                const pool_clock::time_point now = pool_clock::now();
                const double elapsed = budget_ns_since(mark, now);
                if (elapsed > team_pay_share * stretch_work + slack * sample) {
                    unpaid = true;
                    break;
                }
                if (stretch_samples >= check) {
                    ++paid;
                    mark = now;
                    stretch_work = 0.0;
                    stretch_samples = 0;
                    if (lowered) {
                        break;
                    }
                }
            }
            team_ns = budget_ns_since(begin, pool_clock::now());
            job.stop = true;
            barrier();
        };
        const double call_us = sample_ns() * left * 1e-3;
        const double wait_us = !lowered && call_us * team_wait_share < team_wait_us
                                   ? call_us * team_wait_share
                                   : team_wait_us;
        const std::int32_t before = taken;
        const pool_clock::time_point start = pool_clock::now();
        const bool ran = parallel_team(threads, wait_us, member, [&] {
            return lowered || here(team_alone_samples);
        });
        const double spent = budget_ns_since(start, pool_clock::now());
        if (!ran) {
            if (taken == before) {
                here(team_serial_samples);
            }
            continue;
        }
        if (unpaid && members / 2 >= 2) {
            // A team too large for the cores it finds: half of it next, at
            // once.
            team_keep_size(members / 2, allowed, team_size_keep_ns);
            continue;
        }
        if (!unpaid && members / 2 >= 2 && team_ns > 0.0 &&
            team_work / team_ns < budget_size_share * members) {
            // A team that gains less than its size should: half of it is
            // the most a team takes while the pool keeps the size.
            team_keep_size(members / 2, allowed, team_size_keep_ns);
        }
        if (unpaid) {
            // What the team cost beyond this thread alone, the waits for
            // its members to join and leave included.
            const double per_sample = alone_rate * sample_ns();
            const double lost = spent - per_sample * (taken - before);
            double rest = (lowered ? team_rest_lowered : team_rest_samples) * per_sample;
            if (!lowered && team_loss_times * lost > rest) {
                rest = team_loss_times * lost;
            }
            team_rest(rest, !lowered && paid == 0, team_rest_most_ns);
        } else if (paid > 0) {
            team_paid();
        }
        alone_ns = 0.0;
        alone_work = 0.0;
    }
}

} // namespace

#endif // KAFMEX_FILTERS_BUDGET_TEAM_H
