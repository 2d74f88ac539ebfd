// The blocked kernels (core/blocked.h) and the norms' tiled kernels
// (core/tiled.h) against the one-pair kernels: a seeded battery of
// dictionaries, widths and selectors, every non-NaN value bit-identical,
// with the block walking the first argument (evaluators, prefix sums) and
// the second (the norms' inner loop). Also: one sincos gives the values of
// separate cos and sin calls.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blocked.h"
#include "pair_kernels.h"
#include "tiled.h"

namespace {

std::uint64_t bits(double x)
{
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// The bit pattern of a double as 0x and sixteen hexadecimal digits. Made
// into one string here: GoogleTest streams each << of a message into a
// fresh stream, so a std::hex would not reach the next operand.
std::string hex_bits(double x)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx",
                  static_cast<unsigned long long>(bits(x)));
    return text;
}

// Equal bit for bit, or both NaN (a NaN's sign and payload may differ).
::testing::AssertionResult same_value(double got, double want)
{
    if (std::isnan(got) && std::isnan(want)) {
        return ::testing::AssertionSuccess();
    }
    if (bits(got) == bits(want)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << got << " (" << hex_bits(got) << ") instead of " << want
           << " (" << hex_bits(want) << ")";
}

const double inf = std::numeric_limits<double>::infinity();
const double nan_value = std::numeric_limits<double>::quiet_NaN();

// Columns of m values, normally distributed, with a few special values
// mixed in when `specials` is set.
std::vector<double> columns(std::mt19937_64& rng, std::int32_t m, int count,
                            bool specials)
{
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> v(static_cast<std::size_t>(m) * count + 1);
    for (double& x : v) {
        x = normal(rng);
    }
    if (specials && v.size() > 4) {
        const double odd[] = {0.0, -0.0, 1e300, -1e-310, inf, nan_value, 40.0};
        std::uniform_int_distribution<std::size_t> at(0, v.size() - 1);
        for (double x : odd) {
            v[at(rng)] = x;
        }
    }
    return v;
}

struct battery_case {
    std::int32_t m;
    double width;
    bool specials;
};

// Dimensions from none to beyond a vector register's worth, widths of the
// data's spread, tiny and huge ones, negative and zero.
const battery_case cases[] = {
    {0, 1.0, false},  {1, 1.0, false},   {2, 0.7, false},  {3, 2.5, false},
    {5, 1.3, false},  {10, 3.0, false},  {17, 0.2, false}, {50, 6.0, false},
    {5, -1.3, false}, {4, 0.0, false},   {6, 1e-160, false}, {6, 1e160, false},
    {7, 1.1, true},   {12, 0.9, true},
};

TEST(BlockedKernels, ComplexBlockMatchesOnePairKernels)
{
    std::mt19937_64 rng(20261222);
    for (const battery_case& c : cases) {
        for (int trial = 0; trial < 20; ++trial) {
            const std::vector<double> d_re = columns(rng, c.m, kernel_block, c.specials);
            const std::vector<double> d_im = columns(rng, c.m, kernel_block, c.specials);
            const std::vector<double> x_re = columns(rng, c.m, 1, c.specials);
            const std::vector<double> x_im = columns(rng, c.m, 1, false);
            for (bool conj : {false, true}) {
                complex_value by_u[kernel_block];
                complex_value by_v[kernel_block];
                complex_value by_u1[kernel_block];
                complex_value conj_data[kernel_block];
                complex_value both1[kernel_block];
                complex_value both2[kernel_block];
                double re_by_u[kernel_block];
                double re_by_v[kernel_block];
                // The real parts alone, with a prefetch of "the next block"
                // pointed at this one (any address inside the data will do:
                // a prefetch changes no value).
                cgauss_kernel_block_re(d_re.data(), d_im.data(), c.m, x_re.data(),
                                       x_im.data(), 0, c.m, c.width, conj, re_by_u,
                                       block_ahead{d_re.data(), d_im.data()});
                cgauss_kernel_block_re(x_re.data(), x_im.data(), 0, d_re.data(),
                                       d_im.data(), c.m, c.m, c.width, conj, re_by_v);
                cgauss_kernel_block_and_conj_data(d_re.data(), d_im.data(), c.m,
                                                  x_re.data(), x_im.data(), 0, c.m,
                                                  c.width, conj, both1, both2);
                cgauss_kernel_block(d_re.data(), d_im.data(), c.m, x_re.data(),
                                    x_im.data(), 0, c.m, c.width, conj, by_u);
                cgauss_kernel_block(x_re.data(), x_im.data(), 0, d_re.data(),
                                    d_im.data(), c.m, c.m, c.width, conj, by_v);
                cgauss_kernel_block_1div(d_re.data(), d_im.data(), c.m,
                                         x_re.data(), x_im.data(), 0, c.m,
                                         c.width, conj, by_u1);
                cgauss_kernel_block_conj_data(d_re.data(), d_im.data(), c.m,
                                              x_re.data(), x_im.data(), 0, c.m,
                                              c.width, conj, conj_data);
                // The conjugated pairs as negated copies.
                std::vector<double> nd_im(d_im.size());
                std::vector<double> nx_im(x_im.size());
                for (std::size_t t = 0; t < d_im.size(); ++t) {
                    nd_im[t] = -d_im[t];
                }
                for (std::size_t t = 0; t < x_im.size(); ++t) {
                    nx_im[t] = -x_im[t];
                }
                for (int j = 0; j < kernel_block; ++j) {
                    const double* col_re = d_re.data() + j * c.m;
                    const double* col_im = d_im.data() + j * c.m;
                    const complex_value u = cgauss_kernel_sel(
                        col_re, col_im, x_re.data(), x_im.data(), c.m, c.width, conj);
                    const complex_value v = cgauss_kernel_sel(
                        x_re.data(), x_im.data(), col_re, col_im, c.m, c.width, conj);
                    const complex_value u1 =
                        conj ? cgauss_kernel_conj_1div(col_re, col_im, x_re.data(),
                                                       x_im.data(), c.m, c.width)
                             : cgauss_kernel_1div(col_re, col_im, x_re.data(),
                                                  x_im.data(), c.m, c.width);
                    EXPECT_TRUE(same_value(by_u[j].re, u.re)) << c.m << " " << c.width << " " << j;
                    EXPECT_TRUE(same_value(by_u[j].im, u.im)) << c.m << " " << c.width << " " << j;
                    EXPECT_TRUE(same_value(by_v[j].re, v.re)) << c.m << " " << c.width << " " << j;
                    EXPECT_TRUE(same_value(by_v[j].im, v.im)) << c.m << " " << c.width << " " << j;
                    EXPECT_TRUE(same_value(re_by_u[j], u.re)) << c.m << " " << c.width << " " << j;
                    EXPECT_TRUE(same_value(re_by_v[j], v.re)) << c.m << " " << c.width << " " << j;
                    EXPECT_TRUE(same_value(by_u1[j].re, u1.re)) << c.m << " " << c.width << " " << j;
                    EXPECT_TRUE(same_value(by_u1[j].im, u1.im)) << c.m << " " << c.width << " " << j;
                    const complex_value cd = cgauss_kernel_sel(
                        col_re, nd_im.data() + j * c.m, x_re.data(), nx_im.data(), c.m,
                        c.width, conj);
                    EXPECT_TRUE(same_value(conj_data[j].re, cd.re)) << c.m << " " << j;
                    EXPECT_TRUE(same_value(conj_data[j].im, cd.im)) << c.m << " " << j;
                    EXPECT_TRUE(same_value(both1[j].re, u.re)) << c.m << " " << j;
                    EXPECT_TRUE(same_value(both1[j].im, u.im)) << c.m << " " << j;
                    EXPECT_TRUE(same_value(both2[j].re, cd.re)) << c.m << " " << j;
                    EXPECT_TRUE(same_value(both2[j].im, cd.im)) << c.m << " " << j;
                }
            }
        }
    }
}

TEST(BlockedKernels, RealBlockMatchesOnePairKernels)
{
    std::mt19937_64 rng(7);
    for (const battery_case& c : cases) {
        for (int trial = 0; trial < 20; ++trial) {
            const std::vector<double> d = columns(rng, c.m, kernel_block, c.specials);
            const std::vector<double> x = columns(rng, c.m, 1, c.specials);
            double by_u[kernel_block];
            double by_v[kernel_block];
            double sqw[kernel_block];
            gauss_kernel_block(d.data(), c.m, x.data(), 0, c.m, c.width, by_u);
            gauss_kernel_block(x.data(), 0, d.data(), c.m, c.m, c.width, by_v);
            gauss_kernel_block_sqw(d.data(), c.m, x.data(), 0, c.m, c.width, sqw);
            for (int j = 0; j < kernel_block; ++j) {
                const double* col = d.data() + j * c.m;
                EXPECT_TRUE(same_value(by_u[j], gauss_kernel(col, x.data(), c.m, c.width)));
                EXPECT_TRUE(same_value(by_v[j], gauss_kernel(x.data(), col, c.m, c.width)));
                EXPECT_TRUE(same_value(sqw[j], gauss_kernel_sqw(col, x.data(), c.m, c.width)));
            }
        }
    }
}

// A tiled window gives every pair the bits of the one-pair kernel, for one
// tile and for two, the fixed centre inside and outside the window.
TEST(BlockedKernels, TiledWindowMatchesOnePairKernel)
{
    std::mt19937_64 rng(11);
    for (const battery_case& c : cases) {
        for (int trial = 0; trial < 20; ++trial) {
            const int cols = 2 * kernel_block;
            const std::vector<double> d = columns(rng, c.m, cols, c.specials);
            const std::vector<double> x = columns(rng, c.m, 1, c.specials);
            std::vector<double> tiles(static_cast<std::size_t>(c.m) * cols + 1, 7.0);
            tile_window(d.data(), c.m, 2, tiles.data());
            for (const double* u : {x.data(), d.data() + 3 * c.m}) {
                double two[2 * kernel_block];
                double one[kernel_block];
                gauss_kernel_tiled<2>(u, tiles.data(), c.m, c.width, two);
                gauss_kernel_tiled<1>(u, tiles.data() + kernel_block * c.m, c.m,
                                      c.width, one);
                for (int j = 0; j < cols; ++j) {
                    const double want = gauss_kernel(u, d.data() + j * c.m, c.m, c.width);
                    EXPECT_TRUE(same_value(two[j], want)) << c.m << " " << j;
                    if (j >= kernel_block) {
                        EXPECT_TRUE(same_value(one[j - kernel_block], want)) << c.m << " " << j;
                    }
                }
            }
            // The tiles take exactly the window's doubles.
            EXPECT_EQ(tiles.back(), 7.0);
        }
    }
}

// The same for the real parts of the complex kernel on a tiled complex
// window, both selector forms.
TEST(BlockedKernels, TiledComplexWindowMatchesOnePairKernel)
{
    std::mt19937_64 rng(13);
    for (const battery_case& c : cases) {
        for (int trial = 0; trial < 10; ++trial) {
            const int cols = 2 * kernel_block;
            const std::vector<double> d_re = columns(rng, c.m, cols, c.specials);
            const std::vector<double> d_im = columns(rng, c.m, cols, c.specials);
            const std::vector<double> x_re = columns(rng, c.m, 1, c.specials);
            const std::vector<double> x_im = columns(rng, c.m, 1, c.specials);
            std::vector<double> t_re(d_re.size());
            std::vector<double> t_im(d_im.size());
            tile_window(d_re.data(), c.m, 2, t_re.data());
            tile_window(d_im.data(), c.m, 2, t_im.data());
            const double* in_window_re = d_re.data() + 5 * c.m;
            const double* in_window_im = d_im.data() + 5 * c.m;
            for (bool conj : {false, true}) {
                for (int which = 0; which < 2; ++which) {
                    const double* u_re = which == 0 ? x_re.data() : in_window_re;
                    const double* u_im = which == 0 ? x_im.data() : in_window_im;
                    double two[2 * kernel_block];
                    double one[kernel_block];
                    cgauss_kernel_tiled_re<2>(u_re, u_im, t_re.data(), t_im.data(),
                                              c.m, c.width, conj, two);
                    cgauss_kernel_tiled_re<1>(u_re, u_im, t_re.data() + kernel_block * c.m,
                                              t_im.data() + kernel_block * c.m, c.m,
                                              c.width, conj, one);
                    for (int j = 0; j < cols; ++j) {
                        const double want =
                            cgauss_kernel_sel(u_re, u_im, d_re.data() + j * c.m,
                                              d_im.data() + j * c.m, c.m, c.width, conj)
                                .re;
                        EXPECT_TRUE(same_value(two[j], want)) << c.m << " " << j << " " << conj;
                        if (j >= kernel_block) {
                            EXPECT_TRUE(same_value(one[j - kernel_block], want))
                                << c.m << " " << j << " " << conj;
                        }
                    }
                }
            }
        }
    }
}

TEST(BlockedKernels, PhaseFormEqualsNegatedQuotient)
{
    // ((-I)/w)/w and -((I/w)/w) are the same number.
    std::mt19937_64 rng(11);
    std::normal_distribution<double> normal(0.0, 30.0);
    for (int t = 0; t < 10000; ++t) {
        const double i = normal(rng);
        const double w = normal(rng);
        EXPECT_EQ(bits(cgauss_phase(i, w)), bits(-((i / w) / w)));
        EXPECT_EQ(bits(cgauss_phase_1div(i, w)), bits(-(i / w)));
    }
    for (double i : {0.0, -0.0, inf, -inf, 1e-320}) {
        for (double w : {1.0, -2.0, 0.5, 1e-200, inf}) {
            EXPECT_TRUE(same_value(cgauss_phase(i, w), -((i / w) / w)));
        }
    }
}

// Called through pointers held in volatile variables, so the compiler can
// neither merge these calls into one sincos nor fold a sign into them.
double (*volatile cos_call)(double) = std::cos;
double (*volatile sin_call)(double) = std::sin;
double (*volatile exp_call)(double) = std::exp;

TEST(BlockedKernels, OneSincosGivesTheValuesOfSeparateCalls)
{
    // Phases over every range the library's sin and cos branch on, and the
    // negation the kernels' phase carries.
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> expo(-8.0, 30.0);
    std::uniform_real_distribution<double> sign(-1.0, 1.0);
    for (int t = 0; t < 20000; ++t) {
        const double a = std::copysign(std::exp2(expo(rng)), sign(rng));
        const double e = sign(rng) * 5.0;
        const complex_value k = cgauss_value(e, a);
        const double g = exp_call(e);
        EXPECT_EQ(bits(k.re), bits(cos_call(a) * g)) << a;
        EXPECT_EQ(bits(k.im), bits(sin_call(a) * g)) << a;
        // The old phase form called cos on the magnitude and sin on the
        // negated value: the same bits, cos being even and sin odd.
        EXPECT_EQ(bits(cos_call(-a)), bits(cos_call(a))) << a;
        EXPECT_EQ(bits(sin_call(-a)), bits(-sin_call(a))) << a;
    }
}

} // namespace
