// The blocked kernels (kernels/blocked.h) against the one-pair kernels: a
// seeded battery of dictionaries, widths and selectors, every non-NaN value
// bit-identical, with the block walking the first argument (evaluators,
// prefix sums) and the second (the norms' inner loop). Also: one sincos
// gives the values of separate cos and sin calls. The norms' tiled kernels
// are tested in kernel_tiled_tests.cpp.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/blocked.h"
#include "kernel_battery.h"
#include "kernels/pair_kernels.h"

namespace {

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
