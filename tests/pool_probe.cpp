// The pool probe: the worker pool and the parallel walks of runtime/ in a
// library of their own, each behind a C entry (pool_probe.h).

#include "runtime/parallel.h"
#include "pool_probe.h"

#if defined(_WIN32)
// C linkage keeps the entry names unmangled, so the tests can find them by plain string with
// GetProcAddress or dlsym.
#define POOL_PROBE_EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility keeps the entry exported even if the library is built with hidden symbols.
#define POOL_PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Pairs the C callback with its context, since a pool_job has room for a single entry pointer.
struct ordered_entry {
    void (*run)(void* ctx, long long chunk, int slot);
    void* ctx;
};

// Has the signature pool_job calls; entry must point to an ordered_entry, as the cast is
// unchecked.
void ordered_chunk(const void* entry, std::int64_t c, int slot)
{
    const ordered_entry& e = *static_cast<const ordered_entry*>(entry);
    e.run(e.ctx, c, slot);
}

// Lets a C callback wait at a C++ barrier: the pointer must be the team_barrier address handed out
// with this function.
void team_barrier_entry(void* barrier)
{
    (*static_cast<team_barrier*>(barrier))();
}

} // namespace

POOL_PROBE_EXPORT int pool_probe_ordered(void (*run)(void* ctx, long long chunk, int slot),
                                         void (*consume)(void* ctx, long long chunk, int slot),
                                         void* ctx, long long chunks, int slots, int helpers)
{
    // The job stores only the address of this local, which therefore has to stay in scope until
    // pool_run returns.
    const ordered_entry entry{run, ctx};
    pool_job job{&ordered_chunk, &entry, chunks, slots, helpers, {}};
    return pool_run(job, [&](std::int64_t c, int slot) { consume(ctx, c, slot); });
}

POOL_PROBE_EXPORT int pool_probe_tasks(void (*task)(void* ctx, long long i), void* ctx,
                                       long long count, double work_ns)
{
    // A result of 0 means the call stayed serial and no task ran, as with a count of 1.
    return parallel_tasks(count, work_ns, [&](std::int64_t i) { task(ctx, i); });
}

POOL_PROBE_EXPORT int pool_probe_columns(void (*fill)(void* ctx, int first, int count, double* out),
                                         void (*step)(void* ctx, double value, int i), void* ctx,
                                         int n, double cost)
{
    const auto f = [&](std::int32_t first, std::int32_t count, double* out) {
        fill(ctx, first, count, out);
    };
    return parallel_columns<double>(n, cost, f, [&](double v, std::int32_t i) { step(ctx, v, i); });
}

POOL_PROBE_EXPORT int pool_probe_rows(void (*fill)(void* ctx, int p, double* out),
                                      void (*row_step)(void* ctx, int p, const double* values),
                                      void* ctx, int rows, int cols, double cost)
{
    const auto f = [&](std::int32_t p, double* out) { fill(ctx, p, out); };
    return parallel_rows(rows, cols, cost, f,
                         [&](std::int32_t p, const double* v) { row_step(ctx, p, v); });
}

POOL_PROBE_EXPORT int pool_probe_team(int threads, double wait_us,
                                      void (*member)(void* ctx, int id, int size,
                                                     void (*barrier)(void* b), void* b),
                                      int (*alone)(void* ctx), void* ctx)
{
    const auto each = [&](int id, int size, team_barrier& barrier) {
        member(ctx, id, size, &team_barrier_entry, &barrier);
    };
    // A nonzero result from alone keeps the calling thread waiting for workers; 0 ends the wait.
    return parallel_team(threads, wait_us, each, [&] { return alone(ctx) != 0; });
}

// Each call that takes the lock needs a later one with hold 0, or posting callers and workers
// going to sleep stay blocked.
POOL_PROBE_EXPORT void pool_probe_lock(int hold)
{
    if (hold != 0) {
        pool_lock(the_pool());
    } else {
        pool_unlock(the_pool());
    }
}
