/*
 * Lets tests change the environment of their own process and observe its threads. Counts and times
 * are read afresh from the system on each call (a toolhelp snapshot on Windows, /proc/self/task
 * elsewhere), so no state is kept here. The two waiting functions poll the thread count with short
 * sleeps between readings, and the thread cap is derived from the processor count.
 */
#include "process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#if defined(__linux__)
#include <sched.h>
#endif
#endif

void set_env(const char* name, const char* value)
{
#if defined(_WIN32)
    // With _putenv_s an empty value removes the variable, so null and "" act alike here; setenv
    // below keeps "" as a set, empty variable.
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

int thread_count()
{
#if defined(_WIN32)
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) {
        return -1;
    }
    THREADENTRY32 entry;
    // Thread32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    int count = 0;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snap, &entry); more; more = Thread32Next(snap, &entry)) {
        // The snapshot holds the threads of every process in the system, whatever process id it
        // was given.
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

int processors()
{
#if defined(_WIN32)
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    int count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
        // Each step clears the lowest set bit: 1011 becomes 1010, 1000, then 0, which counts 3.
        for (; process_mask != 0; process_mask &= process_mask - 1) {
            ++count;
        }
    }
    return count > 0 ? count : 1;
#elif defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
    return 1;
#else
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
#endif
}

int capped_threads(int asked)
{
    const int most = processors() < 64 ? processors() : 64;
    return asked < most ? asked : most;
}

bool threads_fall_to(int target, int limit_ms)
{
    // The count is read before the first sleep, so a limit of 0 still checks once; a limit of 25
    // checks at 0, 10 and 20.
    for (int waited = 0; waited <= limit_ms; waited += 10) {
        if (thread_count() <= target) {
            return true;
        }
        sleep_ms(10);
    }
    return false;
}

int quiet_thread_count()
{
    // A sanitizer's runtime starts a thread of its own with the first
    // thread of the process: start one first.
    std::thread([] {}).join();
    int count = thread_count();
    for (int waited = 0; waited < 10000; waited += 100) {
        sleep_ms(100);
        int now = thread_count();
        // `waited` reaches 1000 in the eleventh pass, so the earliest return comes after about 1.1
        // s, and only if the last two readings agree.
        if (now == count && waited >= 1000) {
            return now;
        }
        count = now;
    }
    return count;
}

std::vector<thread_time> thread_times()
{
    std::vector<thread_time> times;
#if defined(__linux__)
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return times;
    }
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        const std::string path = std::string("/proc/self/task/") + e->d_name + "/schedstat";
        // A thread may end after it was listed; its file then fails to open and it is left out.
        if (std::FILE* f = std::fopen(path.c_str(), "r")) {
            unsigned long long ns = 0;
            if (std::fscanf(f, "%llu", &ns) == 1) {
                times.push_back({std::atol(e->d_name), ns});
            }
            std::fclose(f);
        }
    }
    closedir(dir);
#endif
    return times;
}
