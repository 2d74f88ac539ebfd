// The worker threads of a plug-in through the stand-in host: they start
// with the first call that needs them and end on their own when idle; a
// refused call starts none; the library can be unloaded whatever state its
// workers are in (spinning right after a call, asleep, ended), also while
// another copy of it is being loaded, called and unloaded on another
// thread, and no worker is left behind. Copies of a built plug-in under
// other file names are separate libraries, so that unloading one really
// unloads it (the harness keeps its own handle on every plug-in open).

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
#include "harness.h"

#if defined(_WIN32)
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Threads of this process.
int thread_count()
{
#if defined(_WIN32)
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) {
        return -1;
    }
    THREADENTRY32 entry;
    entry.dwSize = sizeof(entry);
    int count = 0;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snap, &entry); more; more = Thread32Next(snap, &entry)) {
        if (entry.th32OwnerProcessID == self) {
            ++count;
        }
    }
    CloseHandle(snap);
    return count;
#else
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(dir);
    return count;
#endif
}

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits until the thread count has fallen to `target` (true) or `limit_ms`
// have passed (false).
bool threads_fall_to(int target, int limit_ms)
{
    for (int waited = 0; waited <= limit_ms; waited += 20) {
        if (thread_count() <= target) {
            return true;
        }
        sleep_ms(20);
    }
    return false;
}

// The thread count once every worker of earlier tests has ended: stable
// for a whole idle time and more.
int quiet_thread_count()
{
    // A sanitizer's runtime starts a thread of its own with the first
    // thread of the process: start one first.
    std::thread([] {}).join();
    int count = thread_count();
    for (int waited = 0; waited < 10000; waited += 100) {
        sleep_ms(100);
        int now = thread_count();
        if (now == count && waited >= 1000) {
            return now;
        }
        count = now;
    }
    return count;
}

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

TEST(Workers, SmallCallTakesOnlyTheThreadsItsWorkKeepsBusy)
{
    // At the default threshold a call takes no more threads than its
    // estimated work gives about 3 us each: 700 complex centres at M = 3
    // (16 us) take 5 of the 8 allowed, 10000 centres all 8.
    const std::vector<mx_ref> small = eval_inputs(700, 3);
    const std::vector<mx_ref> large = eval_inputs(10000, 4);
    const call_outcome small_serial = [&] {
        forced_workers env("1");
        return call("cgk_eval", small, 2);
    }();
    const int base = quiet_thread_count();
    forced_workers env("8");
    set_env("KAFMEX_PARALLEL_MIN", nullptr);
    expect_same_bits(call("cgk_eval", small, 2), small_serial);
    EXPECT_EQ(thread_count(), base + 4);
    EXPECT_FALSE(call("cgk_eval", large, 2).failed);
    EXPECT_EQ(thread_count(), base + 7);
    EXPECT_TRUE(threads_fall_to(base, 5000)) << thread_count() << " threads, " << base << " before";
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
    // Workers spinning right after the call, asleep, and ended; the unload
    // from the calling thread and from another one.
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
            EXPECT_TRUE(unloads_within(copy.path, 5000));
        }
    }
#if defined(_WIN32)
    // Under Wine one thread that runs none of the plug-in's code (every
    // copy is unloaded, and a worker holds its copy as long as it lives)
    // stays after the first copy unloaded on its calling thread with its
    // workers spinning; a second one would be a worker left behind.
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

#if !defined(_WIN32)
// Forks, runs child() in the child with an alarm against a hang, and
// returns its exit status (-1: it did not exit normally).
template <typename Child>
int status_of_child(Child child)
{
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        std::_Exit(child());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}
#endif

TEST(Workers, ForkedChildComputesAloneAndForkAfterUnloadIsSafe)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no fork";
#else
    // A fork copies the pool's record of its workers but none of them: the
    // child must compute alone, with the same bits, and neither wait for
    // nor join them. Once the plug-in is unloaded, a fork must not run any
    // of its code.
    const std::vector<mx_ref> in = eval_inputs(3001, 5);
    const call_outcome serial = [&] {
        forced_workers env("1");
        return call("cgk_eval", in, 2);
    }();
    forced_workers env("8");
    plugin_copy copy("cgk_eval", 50);
    loaded_plugin p;
    std::string error;
    ASSERT_TRUE(open_plugin(copy.path, &p, &error)) << error;
    for (int wait : {0, 900}) {
        SCOPED_TRACE("fork " + std::to_string(wait) + " ms after a call with workers");
        expect_same_bits(call_plugin(p, 2, raw(in)), serial);
        sleep_ms(wait);
        const int status = status_of_child([&] {
            for (int k = 0; k < 3; ++k) {
                const call_outcome got = call_plugin(p, 2, raw(in));
                if (got.failed || got.outputs.size() != 2 ||
                    bits(got.outputs[0]) != bits(serial.outputs[0]) ||
                    bits(got.outputs[1]) != bits(serial.outputs[1])) {
                    return 1;
                }
            }
            return 0;
        });
        EXPECT_EQ(status, 0);
    }
    close_plugin(&p);
    ASSERT_TRUE(unloads_within(copy.path, 5000));
    EXPECT_EQ(status_of_child([] { return 0; }), 0);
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
