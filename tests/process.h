// What a test sees of its own process: its threads, their CPU time, its
// environment.
#ifndef KAFMEX_TESTS_PROCESS_H
#define KAFMEX_TESTS_PROCESS_H

#include <cstdint>
#include <vector>

// Sets (value not null) or removes an environment variable of this
// process, as a user's setenv between calls does.
void set_env(const char* name, const char* value);

// Threads of this process (-1 when they cannot be counted).
int thread_count();

void sleep_ms(int ms);

// Processors this process may run on (its affinity: fewer under taskset).
int processors();

// The threads a call may take at KAFMEX_THREADS=asked: at most the
// processors this process may run on, and at most 64.
int capped_threads(int asked);

// Waits until the thread count has fallen to `target` (true) or `limit_ms`
// have passed (false).
bool threads_fall_to(int target, int limit_ms);

// The thread count once every worker of earlier tests has ended: stable
// for a whole idle time and more.
int quiet_thread_count();

// Nanoseconds each thread of this process has run, by thread id (Linux:
// /proc/self/task/<id>/schedstat); empty where that cannot be read.
struct thread_time {
    long id;
    std::uint64_t run_ns;
};
std::vector<thread_time> thread_times();

#endif // KAFMEX_TESTS_PROCESS_H
