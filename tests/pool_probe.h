// The C entries of the pool probe (pool_probe.cpp): the worker pool and
// its parallel walks, built into a loadable library as a plug-in holds
// them, for tests that run synthetic jobs on the real pool and then unload
// it as a host unloads a plug-in.
#ifndef KAFMEX_TESTS_POOL_PROBE_H
#define KAFMEX_TESTS_POOL_PROBE_H

extern "C" {

// pool_run on an ordered job of `chunks` chunks in `slots` ring slots with
// up to `helpers` workers: run(ctx, c, slot) computes a chunk on any
// thread, consume(ctx, c, slot) is called on this thread in order.
typedef int (*pool_probe_ordered_fn)(void (*run)(void* ctx, long long chunk, int slot),
                                     void (*consume)(void* ctx, long long chunk, int slot),
                                     void* ctx, long long chunks, int slots, int helpers);

// parallel_tasks(count, work_ns, task), task(ctx, i).
typedef int (*pool_probe_tasks_fn)(void (*task)(void* ctx, long long i), void* ctx,
                                   long long count, double work_ns);

// parallel_columns<double>(n, cost, fill, step): fill(ctx, first, count,
// out), step(ctx, value, i).
typedef int (*pool_probe_columns_fn)(void (*fill)(void* ctx, int first, int count, double* out),
                                     void (*step)(void* ctx, double value, int i), void* ctx,
                                     int n, double cost);

// parallel_rows(rows, cols, cost, fill, row_step): fill(ctx, p, out),
// row_step(ctx, p, values).
typedef int (*pool_probe_rows_fn)(void (*fill)(void* ctx, int p, double* out),
                                  void (*row_step)(void* ctx, int p, const double* values),
                                  void* ctx, int rows, int cols, double cost);

// parallel_team(threads, wait_us, member, alone): member(ctx, id, size,
// barrier, b) on every member, which meets the others at barrier(b);
// alone(ctx) while the calling thread waits for the workers to join
// (0 ends the wait).
typedef int (*pool_probe_team_fn)(int threads, double wait_us,
                                  void (*member)(void* ctx, int id, int size,
                                                 void (*barrier)(void* b), void* b),
                                  int (*alone)(void* ctx), void* ctx);

// Takes (hold 1) or gives up (hold 0) the pool's lock, as a worker going
// to sleep and a caller posting a job take it.
typedef void (*pool_probe_lock_fn)(int hold);
}

#endif // KAFMEX_TESTS_POOL_PROBE_H
