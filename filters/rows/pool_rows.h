// The recursions' passes over the rows of their matrices, on the worker
// pool where a pass pays (pool_rows, the `rows` walk of filters/state.h,
// filters/krls.h and filters/swkrls.h).
#ifndef KAFMEX_FILTERS_POOL_ROWS_H
#define KAFMEX_FILTERS_POOL_ROWS_H

#include <cstdint>

#include "filters/rows/panels.h"
#include "kernels/integers.h"
#include "runtime/costs.h"
#include "runtime/threads.h"
#include "runtime/parallel.h"

namespace {

// The recursions' splitter on the worker pool: a pass of at least
// pool_pass_min_work in ranges of whole panels, one range per thread and
// no more threads than give each pool_pass_thread_work, run by the
// workers and this thread; a smaller pass, or one the pool does not take
// (KAFMEX_THREADS 1, another call owns it), here alone. A pass is handed
// to the workers several times a sample, and measured on the kernel RLS
// of the benchmark series (bench/octave_state_filters.m) that hand-off
// costs more than it saves below a few tens of microseconds of work (300
// centres); KAFMEX_PARALLEL_MIN lowers both bounds with the plug-ins'
// threshold, so the tests run the split at any size. The recursions' bits
// do not depend on the split. The bounds are in runtime/costs.h.

// A bound of the passes as it stands with the default KAFMEX_PARALLEL_MIN,
// scaled down with the threshold when the variable lowers it.
inline double pass_bound(double work)
{
    const double min_work = call_min_work();
    return min_work < parallel_min_work ? work * (min_work / parallel_min_work) : work;
}

struct pool_rows {
    template <typename Task>
    void operator()(std::int32_t rows, double work_ns, Task&& task) const
    {
        const std::int64_t panels = ceil_div(rows, panel_rows);
        if (work_ns >= pass_bound(pool_pass_min_work) && panels >= 2) {
            std::int64_t chunks = threads_for(work_ns);
            const double per_thread = pass_bound(pool_pass_thread_work);
            if (per_thread > 0.0 && chunks > work_ns / per_thread) {
                chunks = static_cast<std::int64_t>(work_ns / per_thread);
            }
            if (chunks > panels) {
                chunks = panels;
            }
            if (chunks >= 2) {
                const std::int64_t per_chunk = ceil_div(panels, chunks) * panel_rows;
                chunks = ceil_div(rows, per_chunk);
                const auto chunk = [&](std::int64_t c) {
                    const std::int64_t first = c * per_chunk;
                    const std::int64_t last = first + per_chunk < rows ? first + per_chunk : rows;
                    task(static_cast<std::int32_t>(first), static_cast<std::int32_t>(last - first));
                };
                if (chunks >= 2 && parallel_tasks(chunks, work_ns, chunk)) {
                    return;
                }
            }
        }
        task(0, rows);
    }
};

} // namespace

#endif // KAFMEX_FILTERS_POOL_ROWS_H
