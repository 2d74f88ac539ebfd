// The worker threads of a plug-in through the stand-in host: they start
// with the first call that needs them and end on their own when idle; a
// refused call starts none; the library can be unloaded whatever state its
// workers are in (spinning right after a call, asleep, ended), also while
// another copy of it is being loaded, called and unloaded on another
// thread, and no worker is left behind. Copies of a built plug-in under
// other file names are separate libraries, so that unloading one really
// unloads it (the harness keeps its own handle on every plug-in open).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine_inputs.h"
#include "engine_settings.h"
#include "harness.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// A copy of a built plug-in under its own file name, removed at the end.
struct plugin_copy {
    std::string path;
    explicit plugin_copy(const std::string& name, int serial)
    {
        char dir[4096] = ".";
#if defined(_WIN32)
        GetCurrentDirectoryA(sizeof dir, dir);
        const char* sep = "\\";
#else
        if (getcwd(dir, sizeof dir) == nullptr) {
            dir[0] = '.';
            dir[1] = '\0';
        }
        const char* sep = "/";
#endif
        const std::string base = name.substr(name.find_last_of('/') + 1);
        path = std::string(dir) + sep + "worker_copy_" + std::to_string(serial) + "_" + base +
               KAFMEX_TEST_MEX_EXT;
        std::FILE* in = std::fopen(plugin_path(name).c_str(), "rb");
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (in != nullptr && out != nullptr) {
            char buf[65536];
            std::size_t got;
            while ((got = std::fread(buf, 1, sizeof buf, in)) > 0) {
                std::fwrite(buf, 1, got, out);
            }
        }
        if (in != nullptr) {
            std::fclose(in);
        }
        if (out != nullptr) {
            std::fclose(out);
        }
    }
    ~plugin_copy() { std::remove(path.c_str()); }
};

// Whether the library at `path` is still loaded in this process.
bool still_loaded(const std::string& path)
{
#if defined(_WIN32)
    return GetModuleHandleA(path.c_str()) != nullptr;
#else
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) {
        dlclose(h);
        return true;
    }
    return false;
#endif
}

// On Windows a worker holds its DLL until it ends; elsewhere the unload
// itself ends the workers. Either way the library goes within the idle
// time.
bool unloads_within(const std::string& path, int limit_ms)
{
    for (int waited = 0; waited <= limit_ms; waited += 20) {
        if (!still_loaded(path)) {
            return true;
        }
        sleep_ms(20);
    }
    return false;
}

// A cgk_eval call of n centres (M = 3), and its outputs.
std::vector<mx_ref> eval_inputs(std::int32_t n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    auto values = [&](std::size_t count) {
        std::vector<double> v(count);
        for (double& x : v) {
            x = normal(rng);
        }
        return v;
    };
    const std::size_t cells = static_cast<std::size_t>(3) * static_cast<std::size_t>(n);
    return {row(values(static_cast<std::size_t>(n))), row(values(static_cast<std::size_t>(n))),
            mat(3, static_cast<std::size_t>(n), values(cells)),
            mat(3, static_cast<std::size_t>(n), values(cells)), col(values(3)), col(values(3)),
            scalar(2.0), scalar(0.0)};
}

std::vector<const mxArray*> raw(const std::vector<mx_ref>& in)
{
    std::vector<const mxArray*> out;
    for (const mx_ref& a : in) {
        out.push_back(a.get());
    }
    return out;
}

void expect_same_bits(const call_outcome& got, const call_outcome& want)
{
    ASSERT_FALSE(got.failed) << got.message;
    ASSERT_EQ(got.outputs.size(), want.outputs.size());
    for (std::size_t k = 0; k < got.outputs.size(); ++k) {
        EXPECT_EQ(bits(got.outputs[k]), bits(want.outputs[k])) << "output " << k + 1;
    }
}

// Workers that one call starts on a freshly loaded copy of cgk_eval, with
// KAFMEX_THREADS as given (null: unset) and the default threshold: the
// threads after the call less those before it (under Wine loading a copy
// may start a thread of its own). The copy is unloaded again; -1 if it
// cannot be loaded.
int workers_started(const std::vector<mx_ref>& in, const char* threads, int serial)
{
    // A sanitizer's runtime starts a thread of its own with the process's
    // first new thread: that one comes first.
    std::thread([] {}).join();
    plugin_copy copy("cgk_eval", serial);
    loaded_plugin p;
    std::string error;
    if (!open_plugin(copy.path, &p, &error)) {
        ADD_FAILURE() << error;
        return -1;
    }
    const int before = thread_count();
    forced_workers env(threads);
    set_env("KAFMEX_PARALLEL_MIN", nullptr);
    const call_outcome out = call_plugin(p, 2, raw(in));
    EXPECT_FALSE(out.failed) << out.message;
    const int started = thread_count() - before;
    close_plugin(&p);
    EXPECT_TRUE(unloads_within(copy.path, 5000));
    return started;
}

// The most workers of three calls: on a slow runtime (valgrind) a call can
// outlast the idle time of a worker that its wake-ups did not reach, which
// then ends before it is counted.
int most_workers_started(const std::vector<mx_ref>& in, const char* threads, int* serial)
{
    int most = -1;
    for (int k = 0; k < 3; ++k) {
        most = std::max(most, workers_started(in, threads, (*serial)++));
    }
    return most;
}

} // namespace

TEST(Workers, StartWhenNeededAndEndWhenIdle)
{
    const std::vector<mx_ref> in = eval_inputs(2000, 1);
    const call_outcome serial = [&] {
        forced_workers env("1");
        return call("cgk_eval", in, 2);
    }();
    const int base = quiet_thread_count();
    ASSERT_GT(base, 0);
    {
        // One thread: no worker ever starts.
        forced_workers env("1");
        expect_same_bits(call("cgk_eval", in, 2), serial);
        EXPECT_EQ(thread_count(), base);
    }
    forced_workers env("4");
    expect_same_bits(call("cgk_eval", in, 2), serial);
    const int busy = thread_count();
    EXPECT_GT(busy, base);
    EXPECT_LE(busy, base + 3);
    // Calls in quick succession keep the same workers.
    for (int k = 0; k < 20; ++k) {
        expect_same_bits(call("cgk_eval", in, 2), serial);
    }
    EXPECT_LE(thread_count(), base + 3);
    EXPECT_TRUE(threads_fall_to(base, 5000)) << thread_count() << " threads, " << base << " before";
    // Workers start again on the next call after their end.
    expect_same_bits(call("cgk_eval", in, 2), serial);
    EXPECT_GT(thread_count(), base);
    EXPECT_TRUE(threads_fall_to(base, 5000));
}

TEST(Workers, CallTakesOnlyTheThreadsItsWorkPaysFor)
{
    // At the default threshold (100 us of estimated work, about 27 ns a
    // complex value at M = 3) a call stays alone below it and takes a thread
    // for every 25 us of work above it, up to the eight allowed (fewer
    // where the process may run on fewer processors). Its results are the
    // serial bits.
    struct size_case {
        std::int32_t n;
        int workers;
    };
    const size_case cases[] = {{3700, 0}, {4000, 3}, {6000, 5}, {20000, 7}};
    for (const size_case& c : cases) {
        SCOPED_TRACE("N = " + std::to_string(c.n));
        const std::vector<mx_ref> in = eval_inputs(c.n, 3);
        int copy_serial = 200 + 3 * c.workers;
        EXPECT_EQ(most_workers_started(in, "8", &copy_serial),
                  std::min(c.workers, capped_threads(8) - 1));
        const call_outcome serial = [&] {
            forced_workers env("1");
            return call("cgk_eval", in, 2);
        }();
        forced_workers env("8");
        set_env("KAFMEX_PARALLEL_MIN", nullptr);
        expect_same_bits(call("cgk_eval", in, 2), serial);
    }
}

TEST(Workers, MalformedThreadCountsGiveTheDefault)
{
    // Anything but a positive decimal integer in KAFMEX_THREADS counts as
    // unset: a call large enough for every thread starts as many workers
    // as with the variable unset (the processors this process may run on,
    // at most 16).
    const std::vector<mx_ref> in = eval_inputs(20000, 8);
    int serial = 300;
    const auto most_started = [&](const char* threads) {
        return most_workers_started(in, threads, &serial);
    };
    const int unset = most_started(nullptr);
    EXPECT_GE(unset, 0);
    const char* const malformed[] = {"", "abc", "4x", "2 ", " 2", "-3", "0", "+4", "2.5",
                                     "99999999999999999999"};
    for (const char* value : malformed) {
        EXPECT_EQ(most_started(value), unset) << "KAFMEX_THREADS=\"" << value << "\"";
    }
    // A well-formed count is taken as it is (up to the processors).
    EXPECT_EQ(most_started("3"), capped_threads(3) - 1);
}

TEST(Workers, LoweringTheThreadCountLeavesTheOtherWorkersIdle)
{
#if !defined(__linux__)
    GTEST_SKIP() << "per-thread processor time is read from /proc";
#else
    // After a call at eight threads, calls at three take workers 0 and 1
    // only: the five others go back to sleep at once and use no processor
    // time while the calls go on for 200 ms, well within the idle time (a
    // polling one would use all of it).
    if (capped_threads(8) < 4) {
        GTEST_SKIP() << "fewer than four processors: at most one worker a call does not take";
    }
    const std::vector<mx_ref> in = eval_inputs(20000, 9);
    const int base = quiet_thread_count();
    const std::vector<thread_time> before_any = thread_times();
    plugin_copy copy("cgk_eval", 400);
    loaded_plugin p;
    std::string error;
    ASSERT_TRUE(open_plugin(copy.path, &p, &error)) << error;
    forced_workers env("8");
    set_env("KAFMEX_PARALLEL_MIN", nullptr);
    ASSERT_FALSE(call_plugin(p, 2, raw(in)).failed);
    ASSERT_EQ(thread_count(), base + capped_threads(8) - 1);
    set_env("KAFMEX_THREADS", "3");
    ASSERT_FALSE(call_plugin(p, 2, raw(in)).failed);
    const std::vector<thread_time> start = thread_times();
    const auto t0 = std::chrono::steady_clock::now();
    const auto t_end = t0 + std::chrono::milliseconds(200);
    for (int k = 0; k < 3 || std::chrono::steady_clock::now() < t_end; ++k) {
        ASSERT_FALSE(call_plugin(p, 2, raw(in)).failed);
    }
    const double wall_ns = static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
            .count());
    const std::vector<thread_time> end = thread_times();
    // The workers are the threads that are new since before the first
    // call; each one's processor time over the loop of calls.
    std::vector<double> used;
    for (const thread_time& t : end) {
        bool old = false;
        for (const thread_time& b : before_any) {
            old = old || b.id == t.id;
        }
        for (const thread_time& s0 : start) {
            if (!old && s0.id == t.id) {
                used.push_back(static_cast<double>(t.run_ns - s0.run_ns) / wall_ns);
            }
        }
    }
    // On a slow runtime (valgrind) a worker the calls do not take can
    // sleep past its idle time and end: it used no processor time either.
    ASSERT_LE(used.size(), 7u);
    ASSERT_GE(used.size(), 2u);
    std::sort(used.begin(), used.end());
    for (std::size_t k = 0; k + 2 < used.size(); ++k) {
        EXPECT_LT(used[k], 0.05) << "a worker the calls do not take ran for this share of the loop";
    }
    close_plugin(&p);
    EXPECT_TRUE(threads_fall_to(base, 5000));
#endif
}

TEST(Workers, RefusedCallStartsNoWorker)
{
    const int base = quiet_thread_count();
    plugin_copy copy("cgk_eval", 0);
    loaded_plugin p;
    std::string error;
    ASSERT_TRUE(open_plugin(copy.path, &p, &error)) << error;
    forced_workers env("8");
    std::vector<mx_ref> in = eval_inputs(500, 2);
    std::vector<mx_ref> bad = in;
    bad[1] = row(std::vector<double>(10, 1.0)); // too short: refused
    const call_outcome refused = call_plugin(p, 2, raw(bad));
    expect_refused(refused, "kafmex:cgk_eval:tooShort");
    EXPECT_EQ(thread_count(), base);
    const call_outcome fine = call_plugin(p, 2, raw(in));
    EXPECT_FALSE(fine.failed);
    EXPECT_GT(thread_count(), base);
    close_plugin(&p);
    EXPECT_TRUE(unloads_within(copy.path, 5000));
    EXPECT_TRUE(threads_fall_to(base, 5000));
}

TEST(Workers, UnloadInEveryWorkerStateNeitherCrashesNorHangs)
{
    // Workers polling right after the call, asleep, and ended; the unload
    // from the calling thread and from another one. Elsewhere than on
    // Windows the unload itself stops and joins the workers: the threads
    // are gone within 100 ms of it, far less than the idle time after
    // which they would end on their own.
    const std::vector<mx_ref> in = eval_inputs(3001, 3);
    const call_outcome serial = [&] {
        forced_workers env("1");
        return call("cgk_eval", in, 2);
    }();
    forced_workers env("8");
    const int base = quiet_thread_count();
    const int waits_ms[] = {0, 0, 0, 5, 30, 900};
    int serial_no = 1;
    for (int wait : waits_ms) {
        for (bool other_thread : {false, true}) {
            SCOPED_TRACE("wait " + std::to_string(wait) + " ms, unload on " +
                         (other_thread ? "another thread" : "the calling thread"));
            plugin_copy copy("cgk_eval", serial_no++);
            loaded_plugin p;
            std::string error;
            ASSERT_TRUE(open_plugin(copy.path, &p, &error)) << error;
            expect_same_bits(call_plugin(p, 2, raw(in)), serial);
            sleep_ms(wait);
            if (other_thread) {
                std::thread closer([&] { close_plugin(&p); });
                closer.join();
            } else {
                close_plugin(&p);
            }
#if defined(_WIN32)
            EXPECT_TRUE(unloads_within(copy.path, 5000));
#else
            EXPECT_FALSE(still_loaded(copy.path));
            EXPECT_TRUE(threads_fall_to(base, 100)) << thread_count() << " threads, " << base
                                                    << " before";
#endif
        }
    }
#if defined(_WIN32)
    // Under Wine one thread that runs none of the plug-in's code (every
    // copy is unloaded, and a worker holds its copy as long as it lives)
    // stays after the first copy unloaded on its calling thread with its
    // workers polling; a second one would be a worker left behind.
    EXPECT_TRUE(threads_fall_to(base + 1, 5000)) << thread_count() << " threads, " << base << " before";
#else
    EXPECT_TRUE(threads_fall_to(base, 5000)) << thread_count() << " threads, " << base << " before";
#endif
}

TEST(Workers, EngineUnloadedWhileItsWorkersSpinSleepOrEnded)
{
    // The training engine has the pool of a plug-in: unloaded right after
    // a call with its workers, a little later and once they have ended,
    // it goes without a crash or a hang and leaves no worker behind.
    const engine_arrays e = make_engine_arrays({3, 0, true, true, true, false, false, 30, 400, 7});
    std::vector<mx_ref> in;
    for (int k = 0; k < engine_inputs; ++k) {
        const std::vector<double>& v = e.part[k];
        in.push_back(v.empty() ? empty()
                               : mat(e.rows[k], v.size() / e.rows[k], v));
    }
    in[0] = adopt(klms_settings_struct(e.part[0]));
    in.insert(in.begin(), text(engine_klms_call));
    const call_outcome serial = [&] {
        forced_workers env("1");
        return call(engine_name, in, engine_outputs);
    }();
    ASSERT_FALSE(serial.failed) << serial.message;
    forced_workers env("6");
    const int base = quiet_thread_count();
    int serial_no = 300;
    for (int wait : {0, 5, 900}) {
        SCOPED_TRACE("wait " + std::to_string(wait) + " ms");
        plugin_copy copy(engine_name, serial_no++);
        loaded_plugin p;
        std::string error;
        ASSERT_TRUE(open_plugin(copy.path, &p, &error)) << error;
        const call_outcome out = call_plugin(p, engine_outputs, raw(in));
        ASSERT_FALSE(out.failed) << out.message;
        ASSERT_EQ(out.arrays.size(), serial.arrays.size());
        for (std::size_t k = 0; k < out.arrays.size(); ++k) {
            ASSERT_EQ(out.arrays[k].size(), serial.arrays[k].size());
            for (std::size_t i = 0; i < out.arrays[k].size(); ++i) {
                ASSERT_EQ(bits(out.arrays[k][i]), bits(serial.arrays[k][i])) << k << ", " << i;
            }
        }
        sleep_ms(wait);
        close_plugin(&p);
        EXPECT_TRUE(unloads_within(copy.path, 5000));
    }
#if defined(_WIN32)
    EXPECT_TRUE(threads_fall_to(base + 1, 5000)) << thread_count() << " threads, " << base << " before";
#else
    EXPECT_TRUE(threads_fall_to(base, 5000)) << thread_count() << " threads, " << base << " before";
#endif
}

#if defined(__SANITIZE_ADDRESS__)
#define KAFMEX_ADDRESS_SANITIZED 1
#elif defined(__SANITIZE_THREAD__)
#define KAFMEX_THREAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAFMEX_ADDRESS_SANITIZED 1
#elif __has_feature(thread_sanitizer)
#define KAFMEX_THREAD_SANITIZED 1
#endif
#endif

#if !defined(_WIN32)
// Forks, runs child() in the child, which then leaves through exit() with
// its status (the library's and the program's destructors run), an alarm
// ending it if it hangs; returns that status (-1: it did not exit
// normally).
template <typename Child>
int status_of_child(Child child)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        std::exit(child());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}
#endif

#if !defined(_WIN32)
namespace {

// A copy of cgk_eval loaded for the fork tests (a file of its own for each
// test, which may run beside the other), its inputs (20 000 centres, eight
// threads at the default threshold) and their serial outputs.
struct fork_setup {
    explicit fork_setup(int copy_no) : in(eval_inputs(20000, 5)), copy("cgk_eval", copy_no)
    {
        forced_workers env("1");
        serial = call("cgk_eval", in, 2);
        std::string error;
        loaded = open_plugin(copy.path, &p, &error);
        EXPECT_TRUE(loaded) << error;
    }
    // The child's part: three calls (alone, the serial bits), then the
    // plug-in unloaded if asked; 0 when all went well.
    int child_calls(bool unload)
    {
        for (int k = 0; k < 3; ++k) {
            const call_outcome got = call_plugin(p, 2, raw(in));
            if (got.failed || got.outputs.size() != 2 ||
                bits(got.outputs[0]) != bits(serial.outputs[0]) ||
                bits(got.outputs[1]) != bits(serial.outputs[1])) {
                return 1;
            }
        }
        if (unload) {
            close_plugin(&p);
        }
        return 0;
    }
    std::vector<mx_ref> in;
    call_outcome serial;
    plugin_copy copy;
    loaded_plugin p;
    bool loaded = false;
};

} // namespace
#endif

TEST(Workers, ForkedChildCallsAndExitsInEveryWorkerState)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no fork";
#else
    // A fork copies the pool's record of its workers, their sleep and
    // perhaps its lock, but none of its threads. Forked while the workers
    // poll (right after a call), sleep (30 ms after) or have ended (1 s
    // after), the child calls the plug-in (alone, with the same bits) and
    // leaves through exit(), with the plug-in still loaded or unloaded
    // first. Once the plug-in is unloaded, a fork runs none of its code.
    // ThreadSanitizer counts the parent's ended workers, which the pool
    // joins only when it starts them again or is unloaded, among the
    // child's leaked threads: under it the children forked after the
    // workers have ended are left out.
    fork_setup f(50);
    ASSERT_TRUE(f.loaded);
    forced_workers env("8");
    set_env("KAFMEX_PARALLEL_MIN", nullptr);
    // The workers started once before: one just starting may hold a lock
    // of AddressSanitizer's allocator, which the child's leak check at exit
    // would then wait for.
    expect_same_bits(call_plugin(f.p, 2, raw(f.in)), f.serial);
#if defined(KAFMEX_THREAD_SANITIZED)
    const int waits[] = {0, 30};
#else
    const int waits[] = {0, 30, 1000};
#endif
    for (int wait : waits) {
        for (bool unload : {false, true}) {
            SCOPED_TRACE("fork " + std::to_string(wait) + " ms after a call with workers, " +
                         (unload ? "unloaded" : "loaded") + " at exit");
            expect_same_bits(call_plugin(f.p, 2, raw(f.in)), f.serial);
            sleep_ms(wait);
            EXPECT_EQ(status_of_child([&] { return f.child_calls(unload); }), 0);
        }
    }
    close_plugin(&f.p);
    ASSERT_TRUE(unloads_within(f.copy.path, 5000));
    EXPECT_EQ(status_of_child([] { return 0; }), 0);
#endif
}

TEST(Workers, ForkedWhileAnotherThreadCallsChildCallsAndExits)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no fork";
#else
    // Another thread calls with the workers all the while; the child finds
    // the pool owned, computes alone and leaves through exit(). The child
    // holds that call's memory without the thread that points to it, which
    // a leak check at its exit counts as lost (valgrind's stage leaves this
    // test out). AddressSanitizer's allocator (of these compilers) is not
    // locked across a fork: a child forked while the other thread is inside
    // it finds its lock held, so the test does not run under it.
#if defined(KAFMEX_ADDRESS_SANITIZED)
    GTEST_SKIP() << "AddressSanitizer's allocator is not locked across a fork";
#endif
    fork_setup f(51);
    ASSERT_TRUE(f.loaded);
    forced_workers env("8");
    set_env("KAFMEX_PARALLEL_MIN", nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread busy([&] {
        while (!done.load()) {
            const call_outcome got = call_plugin(f.p, 2, raw(f.in));
            if (got.failed || bits(got.outputs[0]) != bits(f.serial.outputs[0])) {
                ++wrong;
            }
        }
    });
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE("fork " + std::to_string(k) + " while another thread calls");
        sleep_ms(3);
        EXPECT_EQ(status_of_child([&] { return f.child_calls(k % 2 == 1); }), 0);
    }
    done.store(true);
    busy.join();
    EXPECT_EQ(wrong.load(), 0);
    close_plugin(&f.p);
#endif
}

TEST(Workers, LoadCallUnloadOnSeveralThreadsAtOnce)
{
    // Each thread loads its own copies, calls them with the workers on and
    // unloads them at once, so that one library's unload (which ends its
    // workers) meets another library's busy workers. Loads and unloads take
    // turns, as the system's loader makes them anyway; the lock also shows
    // ThreadSanitizer that a library loaded where an unloaded one was is
    // new memory.
    const int base = quiet_thread_count();
    const std::vector<mx_ref> in = eval_inputs(4000, 4);
    const call_outcome serial = [&] {
        forced_workers env("1");
        return call("cgk_eval", in, 2);
    }();
    forced_workers env("4");
    constexpr int threads = 3;
    constexpr int cycles = 12;
    std::vector<int> wrong(threads, 0);
    std::vector<int> done(threads, 0);
    std::mutex loader;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int c = 0; c < cycles; ++c) {
                plugin_copy copy("cgk_eval", 100 + t * cycles + c);
                loaded_plugin p;
                std::string error;
                bool opened;
                {
                    std::lock_guard<std::mutex> hold(loader);
                    opened = open_plugin(copy.path, &p, &error);
                }
                if (!opened) {
                    ++wrong[static_cast<std::size_t>(t)];
                    continue;
                }
                const call_outcome out = call_plugin(p, 2, raw(in));
                if (out.failed || bits(out.outputs[0]) != bits(serial.outputs[0]) ||
                    bits(out.outputs[1]) != bits(serial.outputs[1])) {
                    ++wrong[static_cast<std::size_t>(t)];
                }
                {
                    std::lock_guard<std::mutex> hold(loader);
                    close_plugin(&p);
                }
                ++done[static_cast<std::size_t>(t)];
            }
        });
    }
    for (std::thread& th : pool) {
        th.join();
    }
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0);
        EXPECT_EQ(done[static_cast<std::size_t>(t)], cycles);
    }
    EXPECT_TRUE(threads_fall_to(base, 5000)) << thread_count() << " threads, " << base << " before";
}
