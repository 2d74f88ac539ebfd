// Results that every target (64- and 32-bit Linux and Windows) must
// reproduce: the 64-bit Linux build's bit patterns for the worked examples,
// matched within the math library bound, and the parts of a call that no
// math library touches, matched exactly.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

TEST(Targets, UlpDistanceCountsRepresentableDoubles)
{
    const double one_up = std::nextafter(1.0, 2.0);
    EXPECT_EQ(ulp_distance(1.0, 1.0), 0u);
    EXPECT_EQ(ulp_distance(1.0, one_up), 1u);
    EXPECT_EQ(ulp_distance(one_up, 1.0), 1u);
    EXPECT_EQ(ulp_distance(0.0, -0.0), 0u);
    EXPECT_EQ(ulp_distance(-std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::denorm_min()),
              2u);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ulp_distance(nan, nan), 0u);
    EXPECT_EQ(ulp_distance(nan, 1.0), UINT64_MAX);
}

TEST(Targets, CgkEvalWorkedExampleMatchesTheReferenceBuild)
{
    // Bits of the 64-bit Linux build for the shared example, both selectors.
    const struct {
        double sel;
        std::uint64_t re;
        std::uint64_t im;
    } cases[] = {{0.0, 0x3fe19c05379d5ac0ULL, 0xbffa6a81cf0df6e1ULL},
                 {2.0, 0xbfc860d189b4ebaaULL, 0xbffddbcc4d477373ULL}};
    for (const auto& c : cases) {
        const call_outcome out =
            call("cgk_eval",
                 {row({1.0, -0.5}), row({0.5, 2.0}), mat(2, 2, {0.5, -1.0, 1.0, 0.0}),
                  mat(2, 2, {0.0, 0.5, -0.5, 0.25}), col({0.0, 0.5}), col({0.25, 0.0}),
                  scalar(2.0), scalar(c.sel)},
                 2);
        expect_outputs(out, 2);
        double re;
        double im;
        std::memcpy(&re, &c.re, sizeof re);
        std::memcpy(&im, &c.im, sizeof im);
        EXPECT_LE(ulp_distance(out.outputs[0], re), math_library_ulps) << c.sel;
        EXPECT_LE(ulp_distance(out.outputs[1], im), math_library_ulps) << c.sel;
    }
}

TEST(Targets, CgkEvalWithoutKernelsIsExactEverywhere)
{
    // N = 0: both sums stay +0.0. M = 0: every kernel is exp(-0) (cos 0,
    // sin -0) = (1, -0), so the outputs are exact sums of the coefficients.
    call_outcome out = call("cgk_eval",
                            {mat(1, 0, {}), empty(), empty(), empty(), empty(), empty(),
                             scalar(2.0), scalar(2.0)},
                            2);
    expect_outputs(out, 2);
    EXPECT_EQ(bits(out.outputs[0]), bits(0.0));
    EXPECT_EQ(bits(out.outputs[1]), bits(0.0));
    out = call("cgk_eval",
               {row({0.5, -2.0}), row({0.25, 1.0}), mat(0, 2, {}), mat(0, 2, {}), empty(),
                empty(), scalar(3.0), scalar(0.0)},
               2);
    expect_outputs(out, 2);
    EXPECT_EQ(bits(out.outputs[0]), bits(-1.5));
    EXPECT_EQ(bits(out.outputs[1]), bits(-1.25));
}

} // namespace
