// The one cost model of kafmex: every measured cost per value and every
// threshold that decides where work runs, in estimated nanoseconds of one
// core. The parallel walks (runtime/walks.h), the passes of the
// recursions (filters/rows/pool_rows.h), kernel RLS's teams
// (filters/team/krls_team.h) and the kernel LMS recursion (filters/klms/klms.h)
// read them here; none changes a result's bits, only which thread
// computes it. The thread count a call may use is in runtime/threads.h.
// Pure constants and functions, host-free and pool-free.

#ifndef KAFMEX_RUNTIME_COSTS_H
#define KAFMEX_RUNTIME_COSTS_H

#include <cstdint>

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

// A kernel value and its terms in the kernel LMS recursion
// (train_value_cost): a real kernel klms_real_ns + klms_real_ns_per_row
// per row, a complex one klms_complex_ns + klms_complex_ns_per_row per
// row, klms_form1_times that for the widely linear form 1,
// klms_form3_track_ns more for form 3 with the norm tracked.
constexpr double klms_real_ns = 8.0;
constexpr double klms_real_ns_per_row = 0.5;
constexpr double klms_complex_ns = 20.0;
constexpr double klms_complex_ns_per_row = 1.0;
constexpr double klms_form1_times = 2.0;
constexpr double klms_form3_track_ns = 10.0;

// The blocks of kafmex_train's long runs, so that Ctrl-C stops one soon:
// a block of block_ns of one core; the state filters' block also at most
// block_most_ns should every sample become a centre (block_ns the first
// block, before any pace), at the pace of the block before (its wall time
// over its estimated cost, at least block_pace_least). A kernel LMS
// block's values at klms_real_ns or klms_complex_ns each
// (klms_form1_times that for the widely linear form 1) and
// klms_block_ns_per_row a row. The M side takes these from the engine's
// call 'costs' (engine/cost_model.h); train_in_one_piece follows
// kafmex_train's arithmetic.
constexpr double block_ns = 0.25e9;
constexpr double block_most_ns = 1e9;
constexpr double block_pace_least = 1e-3;
constexpr double klms_block_ns_per_row = 1.0;

// A kernel value of M components in the state filters' recursions (the
// exp and M squared differences): the real kernel LMS cost.
inline double kernel_value_ns(std::int32_t m)
{
    return klms_real_ns + klms_real_ns_per_row * static_cast<double>(m > 0 ? m : 0);
}

// One core per matrix element of the state filters' passes
// (filters/rows/panels.h), and per centre of a kernel NLMS sample.
constexpr double rows_ns_per_product = 0.08;   // rows_times, per vector
constexpr double rows_ns_per_downdate = 0.15;  // rows_downdate_times
constexpr double rows_ns_per_growth = 0.5;     // krls_grow_rows
constexpr double rows_ns_per_window = 0.3;     // swkrls_pass_rows
constexpr double knlms_ns_per_centre = 2.0;
// A kernel RLS sample's passes per element of its n-by-n matrices (two
// products and the downdate), and a sliding window's (a product and the
// window's pass).
constexpr double krls_ns_per_element = 2.0 * rows_ns_per_product + rows_ns_per_downdate;
constexpr double swkrls_ns_per_element = rows_ns_per_product + rows_ns_per_window;

// The recursions' passes on the pool (filters/rows/pool_rows.h): a pass of at
// least pool_pass_min_work, no more threads than give each
// pool_pass_thread_work.
constexpr double pool_pass_min_work = 40000.0;
constexpr double pool_pass_thread_work = 10000.0;

// Kernel RLS's teams (filters/team/krls_team.h says what each bounds).
constexpr double team_member_work = 5000.0;
constexpr double team_thread_work = 1000000.0;
constexpr double team_wait_us = 2000.0;
constexpr double team_wait_share = 0.05;
constexpr std::int32_t team_serial_samples = 128;
constexpr std::int32_t team_alone_samples = 4;
constexpr std::int32_t team_probe_samples = 8;
constexpr std::int32_t team_check_samples = 64;
constexpr std::int32_t team_slack_samples = 8;
constexpr double team_pay_share = 0.9;
constexpr std::int32_t team_rest_samples = 256;
constexpr double team_loss_times = 16.0;
constexpr double team_rest_most_ns = 1e9;
constexpr int team_weigh_stretches = 2;
constexpr double team_size_keep_ns = 1e9;
constexpr int team_grow_stretches = 4;
constexpr int team_grow_most_stretches = 64;
// With KAFMEX_PARALLEL_MIN lowered (tests): a team's stretches and slack,
// and the samples teams rest for.
constexpr std::int32_t team_check_lowered = 3;
constexpr std::int32_t team_rest_lowered = 2;

// The budget filters' teams (filters/budget/budget_team.h): a sample's
// estimated work on one core per element of its (n + 1)-by-(n + 1)
// matrices, as measured on one thread at budget 1000 with every sample
// pruned (the passes over four matrices of KRLS-T, two of fixed-budget
// kernel RLS), and the work a sample gives each member of a team at least:
// a sample's passes meet at two barriers each (twelve for KRLS-T, six for
// fixed-budget kernel RLS), a few microseconds each on a busy machine.
constexpr double krlst_ns_per_element = 1.8;
constexpr double fbkrls_ns_per_element = 0.5;
constexpr double budget_member_work = 100000.0;
// The samples a budget filter's call trains alone first, timed, before a
// team (team_probe_samples for kernel RLS, whose samples are far shorter).
constexpr std::int32_t budget_probe_samples = 2;
// A budget filter's team that gains less than this share of its size is
// halved (filters/budget/budget_team.h).
constexpr double budget_size_share = 0.5;
// The budget filters' passes (filters/krlst.h, filters/fbkrls.h) per
// element of their n-by-n matrices: a product (rows_ns_per_product), a
// rank-one update or downdate with a product in the same pass, the
// forgetting of Sigma with both its products, and a copy of a column
// without one entry.
constexpr double budget_ns_per_update = rows_ns_per_downdate + rows_ns_per_product;
constexpr double budget_ns_per_forget = 2.0 * rows_ns_per_product + rows_ns_per_downdate;
constexpr double budget_ns_per_copy = rows_ns_per_product;
// Linear RLS (filters/rls.h): a sample's estimated work on one core per
// element of P (four times as many for the complex filter, whose P has a
// real and an imaginary part and products of both), and beside it.
constexpr double rls_ns_per_element = 20.0;
constexpr double rls_ns_per_sample = 50.0;
// A budget filter's kernel value of a sample against a centre of `rows`
// rows, as its blocks are sized: budget_value_ns + rows times
// budget_value_ns_per_row.
constexpr double budget_value_ns = 10.0;
constexpr double budget_value_ns_per_row = 1.0;

} // namespace

#endif // KAFMEX_RUNTIME_COSTS_H
