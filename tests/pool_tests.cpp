// The worker pool on its own, through the pool probe (a library that holds
// the pool and the parallel walks as a plug-in does): synthetic jobs that
// count their own executions, per chunk and per thread. Every chunk of an
// ordered job runs exactly once, never before its ring slot is free, and
// the caller consumes them in order; independent tasks run once each, or
// none when the call stays serial; a worker started for a job serves it;
// the walks hand out chunks within their bounds, each value once, and a
// large call gets the same chunks whatever KAFMEX_PARALLEL_MIN says;
// unloading the library ends every worker; sleeping workers all join a
// call that takes them, and one going to sleep as a job is posted joins
// it; KAFMEX_THREADS is capped at the processors; a team has every member
// once, meeting at its barriers; a child forked without fork handlers
// calls alone and exits. Waits for threads are for events, with generous
// bounds, never timings.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pool_probe.h"
#include "process.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace {

struct probe_library {
    void* handle = nullptr;
    pool_probe_ordered_fn ordered = nullptr;
    pool_probe_tasks_fn tasks = nullptr;
    pool_probe_columns_fn columns = nullptr;
    pool_probe_rows_fn rows = nullptr;
    pool_probe_team_fn team = nullptr;
    pool_probe_lock_fn lock = nullptr;
};

void* probe_symbol(void* handle, const char* name)
{
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

bool open_probe(probe_library* lib)
{
#if defined(_WIN32)
    lib->handle = LoadLibraryA(KAFMEX_POOL_PROBE_PATH);
#else
    lib->handle = dlopen(KAFMEX_POOL_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
#endif
    if (lib->handle == nullptr) {
        return false;
    }
    lib->ordered = reinterpret_cast<pool_probe_ordered_fn>(probe_symbol(lib->handle, "pool_probe_ordered"));
    lib->tasks = reinterpret_cast<pool_probe_tasks_fn>(probe_symbol(lib->handle, "pool_probe_tasks"));
    lib->columns = reinterpret_cast<pool_probe_columns_fn>(probe_symbol(lib->handle, "pool_probe_columns"));
    lib->rows = reinterpret_cast<pool_probe_rows_fn>(probe_symbol(lib->handle, "pool_probe_rows"));
    lib->team = reinterpret_cast<pool_probe_team_fn>(probe_symbol(lib->handle, "pool_probe_team"));
    lib->lock = reinterpret_cast<pool_probe_lock_fn>(probe_symbol(lib->handle, "pool_probe_lock"));
    return lib->ordered && lib->tasks && lib->columns && lib->rows && lib->team && lib->lock;
}

void close_probe(probe_library* lib)
{
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(lib->handle));
#else
    dlclose(lib->handle);
#endif
    *lib = probe_library{};
}

bool probe_loaded()
{
#if defined(_WIN32)
    return GetModuleHandleA(KAFMEX_POOL_PROBE_PATH) != nullptr;
#else
    void* h = dlopen(KAFMEX_POOL_PROBE_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) {
        dlclose(h);
    }
    return h != nullptr;
#endif
}

// The probe library, loaded for one test and unloaded at its end: every
// test starts from a pool without workers.
struct probe_fixture : ::testing::Test {
    probe_library lib;
    int base = 0;
    void SetUp() override
    {
        base = quiet_thread_count();
        ASSERT_TRUE(open_probe(&lib)) << "cannot load " << KAFMEX_POOL_PROBE_PATH;
        set_env("KAFMEX_THREADS", "8");
        set_env("KAFMEX_PARALLEL_MIN", nullptr);
    }
    void TearDown() override
    {
        if (lib.handle != nullptr) {
            close_probe(&lib);
        }
        set_env("KAFMEX_THREADS", nullptr);
        set_env("KAFMEX_PARALLEL_MIN", nullptr);
    }
};

void spin_ns(int ns)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns);
    while (std::chrono::steady_clock::now() < end) {
    }
}

// How often each chunk (or task, or value) ran, and on which thread it ran
// first.
struct run_log {
    explicit run_log(long long n)
        : runs(static_cast<std::size_t>(n)), runner(static_cast<std::size_t>(n))
    {
    }
    void record(long long c)
    {
        if (runs[static_cast<std::size_t>(c)].fetch_add(1) == 0) {
            runner[static_cast<std::size_t>(c)] = std::this_thread::get_id();
        }
    }
    // Chunks that ran `times` times.
    long long count(int times) const
    {
        long long k = 0;
        for (const std::atomic<int>& r : runs) {
            k += r.load() == times ? 1 : 0;
        }
        return k;
    }
    // Distinct threads that ran chunks.
    std::size_t threads() const
    {
        std::set<std::thread::id> ids;
        for (std::size_t c = 0; c < runs.size(); ++c) {
            if (runs[c].load() > 0) {
                ids.insert(runner[c]);
            }
        }
        return ids.size();
    }
    std::vector<std::atomic<int>> runs;
    std::vector<std::thread::id> runner;
};

struct ordered_probe {
    ordered_probe(long long n, int s, int ns) : log(n), slots(s), work_ns(ns), held(s, -1) {}
    run_log log;
    int slots;
    int work_ns;
    std::vector<long long> held; // the chunk each slot holds
    std::atomic<long long> consumed{0};
    std::atomic<int> early{0};      // run before chunk c - slots was consumed
    std::atomic<int> wrong_slot{0}; // not in slot c % slots
    long long next = 0;             // the caller's: chunks consumed in order
    int out_of_order = 0;
    int foreign = 0;                // consumed from a slot holding another chunk
};

void ordered_run(void* ctx, long long c, int slot)
{
    ordered_probe& p = *static_cast<ordered_probe*>(ctx);
    p.log.record(c);
    if (slot != c % p.slots) {
        ++p.wrong_slot;
    }
    if (c >= p.consumed.load() + p.slots) {
        ++p.early;
    }
    spin_ns(p.work_ns);
    p.held[static_cast<std::size_t>(slot)] = c;
}

void ordered_consume(void* ctx, long long c, int slot)
{
    ordered_probe& p = *static_cast<ordered_probe*>(ctx);
    p.out_of_order += c != p.next ? 1 : 0;
    p.foreign += p.held[static_cast<std::size_t>(slot)] != c ? 1 : 0;
    ++p.next;
    p.consumed.store(c + 1);
}

} // namespace

TEST_F(probe_fixture, OrderedJobRunsEveryChunkOnceWithinTheRing)
{
    struct job_case {
        long long chunks;
        int slots;
        int helpers;
        int work_ns;
    };
    const job_case cases[] = {{1, 1, 1, 0},       {2, 2, 1, 1000},     {37, 4, 3, 500},
                              {500, 1, 3, 0},     {1000, 16, 7, 2000}, {3000, 256, 14, 200},
                              {4000, 32, 7, 0}};
    for (const job_case& j : cases) {
        SCOPED_TRACE(std::to_string(j.chunks) + " chunks, " + std::to_string(j.slots) +
                     " slots, " + std::to_string(j.helpers) + " workers");
        ordered_probe p(j.chunks, j.slots, j.work_ns);
        EXPECT_TRUE(lib.ordered(&ordered_run, &ordered_consume, &p, j.chunks, j.slots, j.helpers));
        EXPECT_EQ(p.log.count(1), j.chunks) << "chunks that did not run exactly once";
        EXPECT_EQ(p.early.load(), 0) << "chunks run before their slot was free";
        EXPECT_EQ(p.wrong_slot.load(), 0);
        EXPECT_EQ(p.next, j.chunks);
        EXPECT_EQ(p.out_of_order, 0);
        EXPECT_EQ(p.foreign, 0);
        EXPECT_LE(p.log.threads(), static_cast<std::size_t>(j.helpers + 1));
    }
}

namespace {

struct task_probe {
    explicit task_probe(long long n) : log(n) {}
    run_log log;
    int work_ns = 0;
    pool_probe_tasks_fn nested = nullptr; // called from every task if set
    std::atomic<int> nested_ran{0};
};

void task_run(void* ctx, long long i)
{
    task_probe& p = *static_cast<task_probe*>(ctx);
    p.log.record(i);
    spin_ns(p.work_ns);
    if (p.nested != nullptr) {
        task_probe inner(4);
        if (p.nested(&task_run, &inner, 4, 1e9) || inner.log.count(0) != 4) {
            ++p.nested_ran;
        }
    }
}

} // namespace

TEST_F(probe_fixture, TasksRunOnceEachOrNoneWhenTheCallStaysSerial)
{
    struct task_case {
        long long count;
        double work_ns;
        const char* threads;
        const char* min_work;
        bool runs;
    };
    const task_case cases[] = {
        {1000, 1e9, "8", nullptr, true},      {2, 1e9, "8", nullptr, true},
        {100000, 1e9, "4", nullptr, true},    {3, 1e9, "64", nullptr, true},
        {1000, 1e9, "1", nullptr, false},     {1000, 99999.0, "8", nullptr, false},
        {1000, 100000.0, "8", nullptr, true}, {1000, 1000.0, "8", "0", true},
        {1, 1e9, "8", nullptr, false},        {0, 1e9, "8", nullptr, false}};
    for (const task_case& t : cases) {
        SCOPED_TRACE(std::to_string(t.count) + " tasks, " + std::to_string(t.work_ns) +
                     " ns, KAFMEX_THREADS=" + t.threads);
        set_env("KAFMEX_THREADS", t.threads);
        set_env("KAFMEX_PARALLEL_MIN", t.min_work);
        task_probe p(t.count);
        p.work_ns = t.count <= 1000 ? 1000 : 0;
        const bool ran = lib.tasks(&task_run, &p, t.count, t.work_ns) != 0;
        EXPECT_EQ(ran, t.runs);
        EXPECT_EQ(p.log.count(ran ? 1 : 0), t.count);
    }
    // A task's own call finds the pool owned and runs nothing.
    set_env("KAFMEX_THREADS", "4");
    set_env("KAFMEX_PARALLEL_MIN", nullptr);
    task_probe p(64);
    p.work_ns = 2000;
    p.nested = lib.tasks;
    EXPECT_TRUE(lib.tasks(&task_run, &p, 64, 1e9));
    EXPECT_EQ(p.log.count(1), 64);
    EXPECT_EQ(p.nested_ran.load(), 0);
}

namespace {

// Two tasks that each wait (up to 5 s) for the other to have started: both
// see it only when a worker runs one while the caller runs the other.
struct meeting {
    std::atomic<int> started{0};
    std::atomic<int> met{0};
};

void meet(void* ctx, long long)
{
    meeting& m = *static_cast<meeting*>(ctx);
    ++m.started;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m.started.load() < 2 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
    if (m.started.load() == 2) {
        ++m.met;
    }
}

} // namespace

TEST_F(probe_fixture, NewWorkerServesTheJobItWasStartedFor)
{
    // The first job of a pool without workers, and the first after its
    // worker has ended (1.5 s later, three times the idle time): the worker
    // started for the job takes its task.
    set_env("KAFMEX_THREADS", "2");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first job of the pool" : "first job after the worker ended");
        if (round == 1) {
            sleep_ms(1500);
        }
        meeting m;
        EXPECT_TRUE(lib.tasks(&meet, &m, 2, 1e9));
        EXPECT_EQ(m.met.load(), 2);
    }
}

namespace {

double value_at(long long i)
{
    return 0.5 * static_cast<double>(i) + 1.0;
}

// A walk's chunks as the fill sees them, and its sums as the step sees
// them.
struct walk_probe {
    explicit walk_probe(long long values, int width) : log(values), cols(width) {}
    run_log log;
    int cols;                            // values per fill index (rows)
    std::atomic<int> outside{0};         // a fill beyond the values
    std::mutex lock;
    std::vector<std::pair<int, int>> chunks; // (first, count) of each fill
    long long next = 0;                  // the step's: values in order
    int wrong = 0;                       // values out of order or not the fill's
};

void column_fill(void* ctx, int first, int count, double* out)
{
    walk_probe& w = *static_cast<walk_probe*>(ctx);
    const long long n = static_cast<long long>(w.log.runs.size());
    if (first < 0 || count < 1 || first + static_cast<long long>(count) > n) {
        ++w.outside;
        return;
    }
    for (int j = 0; j < count; ++j) {
        w.log.record(first + j);
        out[j] = value_at(first + j);
    }
    // Fills come in parts of at most a stage of values; one chunk is the
    // run of consecutive parts the step later reads.
    std::lock_guard<std::mutex> hold(w.lock);
    w.chunks.emplace_back(first, count);
}

void column_step(void* ctx, double value, int i)
{
    walk_probe& w = *static_cast<walk_probe*>(ctx);
    w.wrong += (i != w.next || value != value_at(i)) ? 1 : 0;
    ++w.next;
}

void row_fill(void* ctx, int p, double* out)
{
    walk_probe& w = *static_cast<walk_probe*>(ctx);
    const long long rows = static_cast<long long>(w.log.runs.size());
    if (p < 0 || p >= rows) {
        ++w.outside;
        return;
    }
    w.log.record(p);
    for (int q = 0; q < w.cols; ++q) {
        out[q] = value_at(static_cast<long long>(p) * w.cols + q);
    }
    std::lock_guard<std::mutex> hold(w.lock);
    w.chunks.emplace_back(p, 1);
}

void row_step(void* ctx, int p, const double* values)
{
    walk_probe& w = *static_cast<walk_probe*>(ctx);
    w.wrong += p != w.next ? 1 : 0;
    for (int q = 0; q < w.cols; ++q) {
        w.wrong += values[q] != value_at(static_cast<long long>(p) * w.cols + q) ? 1 : 0;
    }
    ++w.next;
}

// A walk that ran gave every value once, in bounds and in order; one that
// stayed serial called neither function.
void expect_walked(const walk_probe& w, bool ran, long long values)
{
    EXPECT_EQ(w.outside.load(), 0) << "a chunk beyond the last value";
    EXPECT_EQ(w.log.count(ran ? 1 : 0), values) << "values not computed exactly once";
    EXPECT_EQ(w.next, ran ? values : 0);
    EXPECT_EQ(w.wrong, 0);
}

} // namespace

TEST_F(probe_fixture, ColumnWalkComputesEveryValueOnceWithinItsBounds)
{
    const int ns[] = {1, 7, 8, 9, 100, 1000, 4097, 20001, 300000};
    for (const char* min_work : {static_cast<const char*>(nullptr), "0"}) {
        for (const char* threads : {"2", "3", "8"}) {
            set_env("KAFMEX_THREADS", threads);
            set_env("KAFMEX_PARALLEL_MIN", min_work);
            for (double cost : {7.5, 28.0}) {
                for (int n : ns) {
                    SCOPED_TRACE("n = " + std::to_string(n) + ", cost " + std::to_string(cost) +
                                 ", KAFMEX_THREADS=" + threads + ", KAFMEX_PARALLEL_MIN=" +
                                 (min_work != nullptr ? min_work : "unset"));
                    walk_probe w(n, 1);
                    const bool ran = lib.columns(&column_fill, &column_step, &w, n, cost) != 0;
                    expect_walked(w, ran, n);
                    // With the threshold at 0 every call of two blocks or
                    // more is split; at the default one (parallel_min_work,
                    // 100 us), the large ones.
                    if (n > 8 && (min_work != nullptr || n * cost >= 100000.0)) {
                        EXPECT_TRUE(ran);
                    }
                    if (min_work == nullptr && n * cost < 100000.0) {
                        EXPECT_FALSE(ran);
                    }
                }
            }
        }
    }
}

TEST_F(probe_fixture, RowWalkComputesEveryRowOnceWithinItsBounds)
{
    struct table {
        int rows;
        int cols;
    };
    const table tables[] = {{1, 1}, {2, 2}, {9, 9}, {150, 150}, {100, 7}, {7, 3000}, {1000, 1000}};
    for (const char* min_work : {static_cast<const char*>(nullptr), "0"}) {
        for (const char* threads : {"2", "8"}) {
            set_env("KAFMEX_THREADS", threads);
            set_env("KAFMEX_PARALLEL_MIN", min_work);
            for (const table& t : tables) {
                SCOPED_TRACE(std::to_string(t.rows) + " by " + std::to_string(t.cols) +
                             ", KAFMEX_THREADS=" + threads + ", KAFMEX_PARALLEL_MIN=" +
                             (min_work != nullptr ? min_work : "unset"));
                walk_probe w(t.rows, t.cols);
                const bool ran = lib.rows(&row_fill, &row_step, &w, t.rows, t.cols, 7.5) != 0;
                expect_walked(w, ran, t.rows);
                if (t.rows > 1 && min_work != nullptr) {
                    EXPECT_TRUE(ran);
                }
            }
        }
    }
}

TEST_F(probe_fixture, LoweredThresholdKeepsTheChunksOfLargeCalls)
{
    // KAFMEX_PARALLEL_MIN moves the threshold only: a call above the
    // default one is cut into the same chunks at every setting.
    const auto column_chunks = [&](const char* min_work) {
        set_env("KAFMEX_PARALLEL_MIN", min_work);
        walk_probe w(300000, 1);
        EXPECT_TRUE(lib.columns(&column_fill, &column_step, &w, 300000, 7.5));
        expect_walked(w, true, 300000);
        std::sort(w.chunks.begin(), w.chunks.end());
        return w.chunks;
    };
    const auto default_chunks = column_chunks(nullptr);
    EXPECT_EQ(column_chunks("0"), default_chunks);
    EXPECT_EQ(column_chunks("1000"), default_chunks);
    // A small call the lowered threshold lets through is still cut into
    // several chunks, which more than one thread computes.
    set_env("KAFMEX_PARALLEL_MIN", "0");
    walk_probe small(200, 1);
    EXPECT_TRUE(lib.columns(&column_fill, &column_step, &small, 200, 7.5));
    expect_walked(small, true, 200);
    EXPECT_GE(small.chunks.size(), 2u);
}

TEST_F(probe_fixture, UnloadEndsEveryWorker)
{
    // Right after a job on eight threads, its seven workers polling: the
    // unload stops and joins them (POSIX; on Windows they hold the library
    // until they end, within the idle time).
    ordered_probe p(1000, 32, 2000);
    ASSERT_TRUE(lib.ordered(&ordered_run, &ordered_consume, &p, 1000, 32, 7));
    EXPECT_GT(thread_count(), base);
    close_probe(&lib);
#if defined(_WIN32)
    for (int waited = 0; probe_loaded() && waited < 5000; waited += 10) {
        sleep_ms(10);
    }
    EXPECT_FALSE(probe_loaded());
    EXPECT_TRUE(threads_fall_to(base, 5000));
#else
    EXPECT_FALSE(probe_loaded());
    EXPECT_TRUE(threads_fall_to(base, 100)) << thread_count() << " threads, " << base << " before";
#endif
}

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define KAFMEX_POOL_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KAFMEX_POOL_TESTS_SANITIZED 1
#endif
#endif

TEST_F(probe_fixture, ChildForkedWithoutForkHandlersComputesAloneAndExits)
{
#if !defined(__linux__)
    GTEST_SKIP() << "the fork system call is called directly on Linux only";
#elif defined(KAFMEX_POOL_TESTS_SANITIZED)
    // Their runtimes take their own locks across fork(), which the fork
    // system call called directly bypasses: a child made while a worker
    // holds one (starting, or leaving a job) would wait for it forever.
    GTEST_SKIP() << "a sanitizer's runtime must see every fork";
#else
    // A child made by the fork system call itself runs no fork handler, as
    // none runs where a C library dropped the plug-in's at unload: forked
    // while the workers poll (right after a job) and while they sleep, it
    // runs its tasks alone (the call stays serial) and leaves through
    // exit(), the library's destructor included, without touching the
    // parent's threads.
    task_probe warm(64);
    warm.work_ns = 1000;
    ASSERT_TRUE(lib.tasks(&task_run, &warm, 64, 1e9));
    for (int wait : {0, 30}) {
        SCOPED_TRACE("forked " + std::to_string(wait) + " ms after a job");
        task_probe again(64);
        again.work_ns = 1000;
        ASSERT_TRUE(lib.tasks(&task_run, &again, 64, 1e9));
        sleep_ms(wait);
        std::fflush(nullptr);
        const long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
        if (pid == 0) {
            alarm(20);
            task_probe p(64);
            const bool ran = lib.tasks(&task_run, &p, 64, 1e9) != 0;
            std::exit(ran ? 2 : p.log.count(0) == 64 ? 0 : 3);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(static_cast<pid_t>(pid), &status, 0), static_cast<pid_t>(pid));
        ASSERT_TRUE(WIFEXITED(status)) << "the child did not exit (status " << status << ")";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the child's call took the parent's workers";
    }
#endif
}

namespace {

// Tasks that each thread joins with its first one, which waits (up to
// 20 s) until `expected` threads have run one: the threads a call takes,
// counted whatever the machine's load.
struct gathering {
    int expected = 0;
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::atomic<int> count{0};
};

void gather(void* ctx, long long)
{
    gathering& g = *static_cast<gathering*>(ctx);
    bool first = false;
    {
        std::lock_guard<std::mutex> hold(g.lock);
        first = g.threads.insert(std::this_thread::get_id()).second;
    }
    if (!first) {
        return;
    }
    ++g.count;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g.count.load() < g.expected && std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
}

// The threads a call of `tasks` large tasks takes at KAFMEX_THREADS as set.
int threads_taken(pool_probe_tasks_fn tasks, int expected)
{
    gathering g;
    g.expected = expected;
    EXPECT_TRUE(tasks(&gather, &g, 4096, 1e12));
    return static_cast<int>(g.threads.size());
}

} // namespace

TEST_F(probe_fixture, ThreadCountAtAndPastItsCap)
{
    // KAFMEX_THREADS takes at most the processors this process may run on
    // (a thread beyond them only waits for one) and at most 64 (the pool's
    // 63 workers and the calling thread): a call asking for more takes
    // exactly that many.
    const int cpus = processors();
    const int asked[] = {2, cpus - 1, cpus, cpus + 1, 63, 64, 65, 1000, 1000000};
    for (int a : asked) {
        if (a < 2) {
            continue;
        }
        SCOPED_TRACE("KAFMEX_THREADS=" + std::to_string(a) + " on " + std::to_string(cpus) +
                     " processors");
        set_env("KAFMEX_THREADS", std::to_string(a).c_str());
        EXPECT_EQ(threads_taken(lib.tasks, capped_threads(a)), capped_threads(a));
    }
}

TEST_F(probe_fixture, SleepingWorkersAllJoinACallOfThreeOrMore)
{
    // Once the workers sleep (after a job they poll for at most 1 ms, and
    // they end after 500 ms asleep), a call that takes every thread is
    // joined by every worker: each one woken passes the wake-up on to two
    // more.
    const int threads = capped_threads(8);
    if (threads < 4) {
        GTEST_SKIP() << "fewer than four processors: fewer than three workers a call";
    }
    set_env("KAFMEX_THREADS", std::to_string(threads).c_str());
    EXPECT_EQ(threads_taken(lib.tasks, threads), threads);
    for (int wait : {50, 100, 200}) {
        SCOPED_TRACE("a call " + std::to_string(wait) + " ms after the last");
        sleep_ms(wait);
        EXPECT_EQ(threads_taken(lib.tasks, threads), threads);
    }
}

namespace {

// meet(), then 1.5 ms of work: a worker that ran it polls for the next
// job for the longest time it may (1 ms).
void meet_then_work(void* ctx, long long i)
{
    meet(ctx, i);
    spin_ns(1500000);
}

} // namespace

TEST_F(probe_fixture, JobPostedAsAWorkerGoesToSleepIsJoined)
{
    // A caller posts a job while the worker, its polling after the last
    // job over, goes to sleep: the pool's lock is held while the worker
    // still polls, the caller waits for it first to post (the job it has
    // opened not yet posted), then the worker to sleep; given up, it goes
    // to the caller first (the kernel wakes waiters in order), which finds
    // the worker awake and wakes no one. The worker then looks for a new
    // job under the lock before it sleeps and joins it. (Where the
    // scheduler has the worker reach the lock first, it sleeps and the
    // caller wakes it.) Two tasks that wait for each other tell.
    set_env("KAFMEX_THREADS", "2");
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::atomic<bool> go{false};
        meeting m;
        std::atomic<int> ran{0};
        std::thread caller([&] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            ran.store(lib.tasks(&meet, &m, 2, 1e9));
        });
        meeting warm;
        ASSERT_TRUE(lib.tasks(&meet_then_work, &warm, 2, 1e9));
        lib.lock(1);
        go.store(true);
        sleep_ms(30);
        lib.lock(0);
        caller.join();
        EXPECT_EQ(warm.met.load(), 2);
        EXPECT_EQ(ran.load(), 1);
        EXPECT_EQ(m.met.load(), 2) << "the worker slept through the job";
    }
}

namespace {

// A team's members: each writes its round into its own word, meets the
// others, reads theirs, meets again; with the ids and size each got.
struct team_probe {
    static constexpr int rounds = 200;
    int alone_calls = 0;
    int give_up_after = -1;  // alone() returns 0 from this call on (-1: never)
    std::mutex lock;
    std::vector<int> ids;
    std::vector<int> sizes;
    std::atomic<int> words[64];
    std::atomic<int> wrong{0};
    team_probe()
    {
        for (std::atomic<int>& w : words) {
            w.store(0);
        }
    }
};

void team_member_probe(void* ctx, int id, int size, void (*barrier)(void*), void* b)
{
    team_probe& t = *static_cast<team_probe*>(ctx);
    {
        std::lock_guard<std::mutex> hold(t.lock);
        t.ids.push_back(id);
        t.sizes.push_back(size);
    }
    if (id < 0 || id >= size || size > 64) {
        ++t.wrong;
        return;
    }
    for (int r = 1; r <= team_probe::rounds; ++r) {
        t.words[id].store(r, std::memory_order_relaxed);
        barrier(b);
        for (int o = 0; o < size; ++o) {
            if (t.words[o].load(std::memory_order_relaxed) != r) {
                ++t.wrong;
            }
        }
        barrier(b);
    }
}

int team_alone_probe(void* ctx)
{
    team_probe& t = *static_cast<team_probe*>(ctx);
    ++t.alone_calls;
    std::this_thread::yield();
    return t.give_up_after < 0 || t.alone_calls < t.give_up_after ? 1 : 0;
}

} // namespace

TEST_F(probe_fixture, TeamMembersMeetAtEveryBarrier)
{
    // parallel_team with a wait long enough for every worker (20 s): the
    // team has every thread asked for, each member one id of 0 .. size - 1
    // and the same size, and every member's writes before a barrier are
    // seen by every member after it (relaxed words, ordered by the
    // barrier alone). Also with the workers asleep first.
    const int most = capped_threads(8) < 3 ? 3 : capped_threads(8);
    for (int threads : {2, 3, most}) {
        for (int wait : {0, 100}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(wait) +
                         " ms after the last team");
            sleep_ms(wait);
            team_probe t;
            EXPECT_TRUE(lib.team(threads, 20e6, &team_member_probe, &team_alone_probe, &t));
            std::vector<int> ids = t.ids;
            std::sort(ids.begin(), ids.end());
            std::vector<int> all(static_cast<std::size_t>(threads));
            for (int i = 0; i < threads; ++i) {
                all[static_cast<std::size_t>(i)] = i;
            }
            EXPECT_EQ(ids, all);
            EXPECT_EQ(std::count(t.sizes.begin(), t.sizes.end(), threads),
                      static_cast<long>(t.sizes.size()));
            EXPECT_EQ(t.wrong.load(), 0);
        }
    }
    // A wait that alone() ends at once: a team of the workers that joined
    // by then (perhaps none: then no member runs), each member's id once.
    for (int trial = 0; trial < 20; ++trial) {
        team_probe t;
        t.give_up_after = 1;
        const bool ran = lib.team(most, 20e6, &team_member_probe, &team_alone_probe, &t) != 0;
        std::vector<int> ids = t.ids;
        std::sort(ids.begin(), ids.end());
        if (!ran) {
            EXPECT_TRUE(ids.empty());
            continue;
        }
        ASSERT_GE(ids.size(), 2u);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(ids[i], static_cast<int>(i));
        }
        EXPECT_EQ(std::count(t.sizes.begin(), t.sizes.end(), static_cast<int>(ids.size())),
                  static_cast<long>(ids.size()));
        EXPECT_EQ(t.wrong.load(), 0);
    }
    // One thread is no team.
    team_probe one;
    EXPECT_FALSE(lib.team(1, 20e6, &team_member_probe, &team_alone_probe, &one));
    EXPECT_TRUE(one.ids.empty());
}
