// The chunk fills of the parallel walks (kernels/columns.h, kernels/tiled.h) read
// only the columns of their chunk, and give the one-pair kernels' bits.
// Each fill runs on a dictionary that ends, or starts, right at a page that
// cannot be read: a read past the chunk's last column (or before the
// dictionary's first) faults, and the fault is turned into a failed
// assertion naming the chunk.

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/columns.h"
#include "kernel_battery.h"
#include "kernels/pair_kernels.h"
#include "kernels/tiled.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#if !defined(_WIN32)

// Doubles placed against a page that cannot be read: right after the last
// (at_end) or right before the first.
struct guarded_doubles {
    // The values are copied into the mapping, so a temporary vector may be passed. With at_end the
    // copy finishes at the first byte of the guard page, otherwise it starts at the first byte
    // after it.
    guarded_doubles(const std::vector<double>& values, bool at_end)
    {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t bytes = values.size() * sizeof(double);
        // Rounded up to whole pages plus one spare page, so even an empty vector gets a data page.
        // With 4096-byte pages, 25 doubles take 200 bytes: (200 + 4095) / 4096 + 1 = 2 data pages,
        // and 3 pages mapped in all. At the end, the data then starts at 8192 - 200 = 7992.
        data_pages = (bytes + page - 1) / page + 1;
        size = (data_pages + 1) * page;
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = static_cast<char*>(p);
        // Protection works on whole pages, so the guard has to sit on a page boundary: page
        // data_pages when it follows the data, page 0 when it precedes it.
        char* guard = at_end ? base + data_pages * page : base;
        mprotect(guard, page, PROT_NONE);
        // The byte count is a multiple of sizeof(double) and the guard is page-aligned, so start
        // is aligned for doubles in both placements.
        char* start = at_end ? guard - bytes : base + page;
        // An empty vector may return a null data(), which memcpy must not be given even for zero
        // bytes.
        if (!values.empty()) {
            std::memcpy(start, values.data(), bytes);
        }
        data = reinterpret_cast<const double*>(start);
    }
    // Unmaps the guard together with the data, so size has to stay the length given to mmap.
    ~guarded_doubles() { munmap(base, size); }
    // The object owns its mapping; a copy would unmap the same pages a second time.
    guarded_doubles(const guarded_doubles&) = delete;
    guarded_doubles& operator=(const guarded_doubles&) = delete;
    char* base;
    std::size_t size;
    std::size_t data_pages;
    // Points into the mapping, not at the vector passed in, and is valid only while this object
    // lives.
    const double* data;
};

// Global because a signal handler gets no argument of the caller's. There is one buffer, so
// runs_without_fault must not be nested or used from two threads at once.
sigjmp_buf fault_return;

// Returning normally would run the faulting read again, so the handler jumps back to the
// sigsetjmp, which then returns 1. The jump runs no destructors, which is why the callers allocate
// their buffers before the lambda and let it only fill them.
void on_fault(int)
{
    siglongjmp(fault_return, 1);
}

// Runs f(), and returns false if it faulted (the fault caught here).
template <typename F>
bool runs_without_fault(F f)
{
    struct sigaction act;
    struct sigaction old_segv;
    struct sigaction old_bus;
    // Clears sa_flags as well; without SA_SIGINFO the system uses the one-argument sa_handler.
    std::memset(&act, 0, sizeof act);
    act.sa_handler = &on_fault;
    sigemptyset(&act.sa_mask);
    // Systems differ in whether touching a protected page raises SIGSEGV or SIGBUS, so both are
    // caught and both old actions kept.
    sigaction(SIGSEGV, &act, &old_segv);
    sigaction(SIGBUS, &act, &old_bus);
    // Changed only once f has returned. After a jump it has therefore not been modified since
    // sigsetjmp, and its value is still well defined without volatile.
    bool ok = false;
    // The second argument saves the signal mask. The signal is blocked while its handler runs, and
    // without restoring the mask on the jump a later fault could not be caught.
    if (sigsetjmp(fault_return, 1) == 0) {
        f();
        ok = true;
    }
    // Reached on both paths, so a fault outside f, such as in the comparisons that follow, is not
    // swallowed.
    sigaction(SIGSEGV, &old_segv, nullptr);
    sigaction(SIGBUS, &old_bus, nullptr);
    return ok;
}

// Every chunk (first, count) of a dictionary of n = first + count columns
// (the real part tails need first + count >= kernel_block), the dictionary
// ending at the unreadable page and then starting at it.
template <typename Check>
void for_every_chunk(std::int32_t least_n, Check check)
{
    // The chunk always runs to the last column: count = n - first goes from n down to 1. With n up
    // to 3 * kernel_block + 3, the lengths include whole blocks as well as blocks with columns
    // left over.
    for (std::int32_t n = least_n; n <= 3 * kernel_block + 3; ++n) {
        for (std::int32_t first = 0; first < n; ++first) {
            for (bool at_end : {true, false}) {
                check(n, first, n - first, at_end);
            }
        }
    }
}

#endif

// Runs five fills on each chunk and then compares every result with the one-pair kernel on the
// same column. The dictionary is drawn anew for each chunk and placement, in a fixed order from
// one seeded generator, so adding or moving a draw changes all later data.
TEST(ChunkFills, ReadOnlyTheirColumns)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the unreadable pages need mmap and signals";
#else
    std::mt19937_64 rng(31);
    const double width = 1.7;
    for (std::int32_t m : {1, 3}) {
        for_every_chunk(kernel_block, [&](std::int32_t n, std::int32_t first, std::int32_t count,
                                          bool at_end) {
            // Attached to every failure until the lambda returns, so the assertions below need not
            // repeat M, the chunk or the placement.
            SCOPED_TRACE("M = " + std::to_string(m) + ", columns " + std::to_string(first) +
                         " .. " + std::to_string(first + count - 1) + " of " + std::to_string(n) +
                         (at_end ? ", unreadable after" : ", unreadable before"));
            const guarded_doubles c_re(columns(rng, m, n, false), at_end);
            const guarded_doubles c_im(columns(rng, m, n, false), at_end);
            const std::vector<double> x_re = columns(rng, m, 1, false);
            const std::vector<double> x_im = columns(rng, m, 1, false);
            for (bool conj : {false, true}) {
                // The outputs are sized to the chunk, not to the dictionary: entry j belongs to
                // column first + j.
                std::vector<double> re(static_cast<std::size_t>(count));
                std::vector<complex_value> k(static_cast<std::size_t>(count));
                std::vector<complex_value> k1(static_cast<std::size_t>(count));
                std::vector<double> g(static_cast<std::size_t>(count));
                std::vector<double> g2(static_cast<std::size_t>(count));
                // The fills share one guarded run, so a fault in one skips those after it and the
                // message cannot tell which it was. ASSERT_TRUE returns only from this lambda, so
                // the remaining chunks are still tested.
                ASSERT_TRUE(runs_without_fault([&] {
                    cgauss_column_values_re(c_re.data, c_im.data, x_re.data(), x_im.data(), m,
                                            first, count, width, conj, re.data());
                    cgauss_column_values(c_re.data, c_im.data, x_re.data(), x_im.data(), m,
                                         first, count, width, conj, k.data());
                    cgauss_column_values_one_div(c_re.data, c_im.data, x_re.data(), x_im.data(),
                                                 m, first, count, width, conj, k1.data());
                    gauss_column_values(c_re.data, x_re.data(), m, first, count, width, g.data());
                    gauss_column_values_sqw(c_re.data, x_re.data(), m, first, count, width,
                                            g2.data());
                })) << "a fill read outside its columns";
                for (std::int32_t j = 0; j < count; ++j) {
                    // The inputs are addressed from the start of the dictionary, the outputs from
                    // the start of the chunk; hence first + j here and plain j below.
                    const std::ptrdiff_t at = column_offset(first + j, m);
                    const complex_value want = cgauss_kernel_sel(
                        c_re.data + at, c_im.data + at, x_re.data(), x_im.data(), m, width, conj);
                    const complex_value want1 =
                        conj ? cgauss_kernel_conj_1div(c_re.data + at, c_im.data + at, x_re.data(),
                                                       x_im.data(), m, width)
                             : cgauss_kernel_1div(c_re.data + at, c_im.data + at, x_re.data(),
                                                  x_im.data(), m, width);
                    const std::size_t u = static_cast<std::size_t>(j);
                    EXPECT_TRUE(same_value(re[u], want.re)) << "column " << first + j;
                    EXPECT_TRUE(same_value(k[u].re, want.re) && same_value(k[u].im, want.im));
                    EXPECT_TRUE(same_value(k1[u].re, want1.re) && same_value(k1[u].im, want1.im));
                    EXPECT_TRUE(same_value(g[u], gauss_kernel(c_re.data + at, x_re.data(), m, width)));
                    EXPECT_TRUE(
                        same_value(g2[u], gauss_kernel_sqw(c_re.data + at, x_re.data(), m, width)));
                }
            }
        });
    }
#endif
}

// Takes each column p of the window in turn as the first argument against all n columns, itself
// included, and compares the real parts. Unlike in the chunk test above, the assertion stands in
// the test body itself, so the first fault ends the whole test.
TEST(ChunkFills, RowOfAComplexWindowReadsOnlyTheWindow)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the unreadable pages need mmap and signals";
#else
    // Every row of windows of kernel_block columns and more: the last part
    // of a row shorter than a block is taken from the block that ends it.
    std::mt19937_64 rng(37);
    const double width = 2.3;
    for (std::int32_t m : {1, 4}) {
        for (std::int32_t n = kernel_block; n <= 3 * kernel_block + 3; ++n) {
            for (bool at_end : {true, false}) {
                const guarded_doubles w_re(columns(rng, m, n, false), at_end);
                const guarded_doubles w_im(columns(rng, m, n, false), at_end);
                // The same window serves all its rows; fresh data are drawn only for the next n or
                // placement.
                for (std::int32_t p = 0; p < n; ++p) {
                    std::vector<double> re(static_cast<std::size_t>(n));
                    ASSERT_TRUE(runs_without_fault([&] {
                        cgauss_window_row_values_re(w_re.data, w_im.data, m, n, width, false, p,
                                                    re.data());
                    })) << "row " << p << " of " << n << " read outside the window";
                    for (std::int32_t q = 0; q < n; ++q) {
                        const complex_value want = cgauss_kernel_sel(
                            w_re.data + column_offset(p, m), w_im.data + column_offset(p, m),
                            w_re.data + column_offset(q, m), w_im.data + column_offset(q, m), m,
                            width, false);
                        EXPECT_TRUE(same_value(re[static_cast<std::size_t>(q)], want.re))
                            << "pair " << p << ", " << q << " of " << n;
                    }
                }
            }
        }
    }
#endif
}

// Checks the fill that gives two values per column: k1 for the pair as it stands and k2 with both
// arguments conjugated. First and count are whole multiples of kernel_block: first_block = 1 and
// blocks = 2 give first = kernel_block, count = 2 * kernel_block and n = 3 * kernel_block.
TEST(ChunkFills, WidelyLinearPairsOfWholeBlocksReadOnlyTheirColumns)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the unreadable pages need mmap and signals";
#else
    std::mt19937_64 rng(41);
    const double width = 1.3;
    const std::int32_t m = 2;
    for (std::int32_t blocks = 1; blocks <= 3; ++blocks) {
        for (std::int32_t first_block = 0; first_block < 3; ++first_block) {
            for (bool at_end : {true, false}) {
                const std::int32_t first = first_block * kernel_block;
                const std::int32_t count = blocks * kernel_block;
                const std::int32_t n = first + count;
                const guarded_doubles c_re(columns(rng, m, n, false), at_end);
                const guarded_doubles c_im(columns(rng, m, n, false), at_end);
                const std::vector<double> x_re = columns(rng, m, 1, false);
                const std::vector<double> x_im = columns(rng, m, 1, false);
                std::vector<double> y(static_cast<std::size_t>(m));
                std::vector<double> z(static_cast<std::size_t>(m));
                // The imaginary part of conj(x), made once because x is the same for all columns.
                for (std::int32_t k = 0; k < m; ++k) {
                    y[static_cast<std::size_t>(k)] = -x_im[static_cast<std::size_t>(k)];
                }
                std::vector<complex_pair> got(static_cast<std::size_t>(count));
                ASSERT_TRUE(runs_without_fault([&] {
                    cgauss_column_values_and_conj(c_re.data, c_im.data, x_re.data(), x_im.data(),
                                                  m, first, count, width, false, got.data());
                })) << "columns " << first << " .. " << n - 1 << " read outside";
                for (std::int32_t j = 0; j < count; ++j) {
                    const std::ptrdiff_t at = column_offset(first + j, m);
                    // The imaginary part of the conjugated column, rebuilt for each j; the mapped
                    // data is const and stays as the fill saw it.
                    for (std::int32_t k = 0; k < m; ++k) {
                        z[static_cast<std::size_t>(k)] = -c_im.data[at + k];
                    }
                    const complex_value k1 = cgauss_kernel_sel(c_re.data + at, c_im.data + at,
                                                               x_re.data(), x_im.data(), m, width,
                                                               false);
                    // The expected k2 comes from negated copies passed to the ordinary kernel, so
                    // it does not depend on how the fill derives its second value.
                    const complex_value k2 = cgauss_kernel_sel(c_re.data + at, z.data(),
                                                               x_re.data(), y.data(), m, width,
                                                               false);
                    const complex_pair& g = got[static_cast<std::size_t>(j)];
                    EXPECT_TRUE(same_value(g.k1.re, k1.re) && same_value(g.k1.im, k1.im) &&
                                same_value(g.k2.re, k2.re) && same_value(g.k2.im, k2.im))
                        << "column " << first + j;
                }
            }
        }
    }
#endif
}

} // namespace
