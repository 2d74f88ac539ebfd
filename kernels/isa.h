// How the kernels are compiled: the arithmetic that 32-bit x86 builds must
// use, the blocked kernels inlined into their callers, and the loop
// functions of the plug-ins built for two instruction sets, the one to run
// picked when the plug-in is loaded. None of this changes a result: every
// version computes the same bits.

#ifndef KAFMEX_CORE_ISA_H
#define KAFMEX_CORE_ISA_H

// 32-bit x86 must compute in SSE2 registers: x87 arithmetic keeps 80-bit
// intermediates and rounds every result differently.
#if (defined(__i386__) || defined(_M_IX86)) && defined(__GNUC__) && \
    !defined(__SSE2_MATH__)
#error "32-bit x86 builds need -msse2 -mfpmath=sse (x87 arithmetic changes the results)"
#endif

// MSVC may contract a multiply and an add into one fused operation even
// under /fp:precise, depending on its version and target; forbid it for
// everything that includes this header.
#if defined(_MSC_VER) && !defined(__clang__)
#pragma fp_contract(off)
#endif

// The blocked kernels are always inlined into their caller, so that they
// are compiled for the instruction set of the caller's version (see
// KAFMEX_ISA_DISPATCH below).
#if defined(__GNUC__) || defined(__clang__)
#define KAFMEX_BLOCK_INLINE inline __attribute__((always_inline))
#else
#define KAFMEX_BLOCK_INLINE inline
#endif

// Marks a loop function to be compiled for the baseline instruction set and
// for AVX2, the version picked when the plug-in is loaded by what the
// processor has. AVX2 here does not bring FMA, and -ffp-contract=off forbids
// contraction anyway, so both versions compute the same bits. Only on
// 64-bit x86 ELF targets with GCC or Clang; elsewhere (32-bit builds stay
// at SSE2) the baseline alone is built.
#if defined(__x86_64__) && defined(__ELF__) && \
    (defined(__GNUC__) || defined(__clang__)) && !defined(KAFMEX_NO_CLONES)
#define KAFMEX_ISA_DISPATCH __attribute__((target_clones("avx2", "default")))
// The same with an AVX-512 version too, for the loops whose vectors are
// eight doubles wide (the row walks of filters/rows/panels.h): AVX-512F without
// contraction is the same element-wise IEEE arithmetic, so all three
// versions compute the same bits.
#define KAFMEX_ISA_DISPATCH_WIDE __attribute__((target_clones("avx512f", "avx2", "default")))
#define KAFMEX_WIDE_CLONES 1
#else
#define KAFMEX_ISA_DISPATCH
#define KAFMEX_ISA_DISPATCH_WIDE
#endif

#endif // KAFMEX_CORE_ISA_H
