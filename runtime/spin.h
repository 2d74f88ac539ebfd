// The one spin step of every wait in kafmex (the pool's workers, teams'
// barriers, the kernel LMS recursion's chains): a pause hint to the
// processor for the first steps, then the processor given away, so that a
// waiting thread costs the others little where threads outnumber cores.
// Host-free and pool-free: the kernel-only builds use it too.

#ifndef KAFMEX_RUNTIME_SPIN_H
#define KAFMEX_RUNTIME_SPIN_H

#include <thread>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#define KAFMEX_SPIN_X86 1
#endif

namespace {

// A spin-wait hint to the processor (x86's pause), nothing elsewhere.
#if defined(KAFMEX_SPIN_X86)
inline void spin_pause() { _mm_pause(); }
#else
inline void spin_pause() {}
#endif

// Step `spins` of a wait: a pause while spins < pauses, the processor
// given away after.
inline void spin_relax(int spins, int pauses)
{
    if (spins < pauses) {
        spin_pause();
        return;
    }
    std::this_thread::yield();
}

} // namespace

#endif // KAFMEX_RUNTIME_SPIN_H
