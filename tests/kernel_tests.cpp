// The one-pair kernels (kernels/pair_kernels.h) and the integer rules
// (kernels/integers.h) on their own: worked values, exact identities, width
// rules and the scalar-to-int32 conversion.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "kernels/integers.h"
#include "kernels/pair_kernels.h"

namespace {

// Comparing patterns is stricter than ==, which takes 0.0 and -0.0 as equal. The memcpy reads the
// bytes without breaking the aliasing rules.
std::uint64_t bits(double x)
{
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

using complex_kernel = complex_value (*)(const double*, const double*, const double*,
                                         const double*, std::int32_t, double);

// One kernel with the value expected from it in the worked example; the other tests use only fn
// and name.
struct complex_form {
    const char* name;
    complex_kernel fn;
    double re;
    double im;
};

// u = 1 + 2i, v = 0.5 - 1i, width 1.5: R = -0.75, I = 1.
const complex_form forms[] = {
    {"cgauss_kernel", cgauss_kernel, 1.2600282, -0.6000524},
    {"cgauss_kernel_conj", cgauss_kernel_conj, 1.2600282, 0.6000524},
    {"cgauss_kernel_1div", cgauss_kernel_1div, 1.2957090, -1.0195194},
    {"cgauss_kernel_conj_1div", cgauss_kernel_conj_1div, 1.2957090, 1.0195194},
};

const double u_re[] = {1.0};
const double u_im[] = {2.0};
const double v_re[] = {0.5};
const double v_im[] = {-1.0};

// (u - conj(v))^2 = (0.5 + 1i)^2 gives R = 0.25 - 1 = -0.75 and I = 2 * 0.5 * 1 = 1. Two
// divisions: exp(0.75 / 2.25) * cos(1 / 2.25) = 1.3956 * 0.9028 = 1.2600. One division: exp(0.5) *
// cos(1 / 1.5) = 1.6487 * 0.7859 = 1.2957. The conjugate forms differ only in the sign of the
// imaginary part.
TEST(ComplexKernel, WorkedExampleInAllFourForms)
{
    for (const complex_form& f : forms) {
        const complex_value k = f.fn(u_re, u_im, v_re, v_im, 1, 1.5);
        EXPECT_NEAR(k.re, f.re, 5e-8) << f.name;
        EXPECT_NEAR(k.im, f.im, 5e-8) << f.name;
    }
}

TEST(ComplexKernel, NoComponentsOrConjugatePairGiveOne)
{
    // m = 0, and u_k = conj(v_k) for every k (so d = 0 and s = 0).
    const double a_re[] = {0.3, -2.0};
    const double a_im[] = {1.5, 0.25};
    const double b_im[] = {-1.5, -0.25};
    for (const complex_form& f : forms) {
        // A negative count has to act as an empty sum, like 0.
        for (std::int32_t m : {0, -3}) {
            const complex_value k = f.fn(u_re, u_im, v_re, v_im, m, 1.5);
            EXPECT_EQ(k.re, 1.0) << f.name;
            // EXPECT_EQ rather than bits(), so a zero of either sign passes.
            EXPECT_EQ(k.im, 0.0) << f.name;
        }
        const complex_value k = f.fn(a_re, a_im, a_re, b_im, 2, 0.7);
        EXPECT_EQ(k.re, 1.0) << f.name;
        EXPECT_EQ(k.im, 0.0) << f.name;
    }
}

TEST(ComplexKernel, SwappedArgumentsGiveTheConjugateFormBitForBit)
{
    const double p_re[] = {0.3, -1.25, 2.0};
    const double p_im[] = {0.75, 0.5, -0.125};
    const double q_re[] = {-0.4, 0.1, 1.5};
    const double q_im[] = {0.2, -0.9, 0.35};
    for (double w : {1.0, 0.8, 3.0}) {
        const complex_value swapped = cgauss_kernel(q_re, q_im, p_re, p_im, 3, w);
        const complex_value conj = cgauss_kernel_conj(p_re, p_im, q_re, q_im, 3, w);
        EXPECT_EQ(bits(swapped.re), bits(conj.re));
        EXPECT_EQ(bits(swapped.im), bits(conj.im));
        const complex_value swapped1 = cgauss_kernel_1div(q_re, q_im, p_re, p_im, 3, w);
        const complex_value conj1 = cgauss_kernel_conj_1div(p_re, p_im, q_re, q_im, 3, w);
        EXPECT_EQ(bits(swapped1.re), bits(conj1.re));
        EXPECT_EQ(bits(swapped1.im), bits(conj1.im));
    }
}

TEST(ComplexKernel, WidthSignAndZeroWidth)
{
    // Two divisions: the sign of the width cancels exactly.
    for (complex_kernel f : {cgauss_kernel, cgauss_kernel_conj}) {
        const complex_value pos = f(u_re, u_im, v_re, v_im, 1, 1.5);
        const complex_value neg = f(u_re, u_im, v_re, v_im, 1, -1.5);
        EXPECT_EQ(bits(pos.re), bits(neg.re));
        EXPECT_EQ(bits(pos.im), bits(neg.im));
    }
    // One division: a negative width reverses exponent and phase, so the
    // value is exp(+(R + iI)/w).
    const complex_value neg1 = cgauss_kernel_1div(u_re, u_im, v_re, v_im, 1, -1.5);
    const double g = std::exp(-0.75 / 1.5);
    EXPECT_DOUBLE_EQ(neg1.re, std::cos(1.0 / 1.5) * g);
    EXPECT_DOUBLE_EQ(neg1.im, std::sin(1.0 / 1.5) * g);
    // I / 0 is infinite, and the cosine and sine of an infinity are NaN, so both parts are NaN.
    for (const complex_form& f : forms) {
        const complex_value k = f.fn(u_re, u_im, v_re, v_im, 1, 0.0);
        EXPECT_TRUE(std::isnan(k.re)) << f.name;
        EXPECT_TRUE(std::isnan(k.im)) << f.name;
    }
}

TEST(ComplexKernel, MagnitudeExceedsOneWhenRIsNegative)
{
    // x equal to a centre c with non-zero imaginary parts: value
    // exp(4 * sum Im(c)^2 / w^2), real.
    const double c_re[] = {1.0};
    // The real parts cancel and the imaginary parts add up to 1, so R = -1, I = 0 and the value is
    // exp(1).
    const double c_im[] = {0.5};
    const complex_value k = cgauss_kernel(c_re, c_im, c_re, c_im, 1, 1.0);
    EXPECT_DOUBLE_EQ(k.re, std::exp(1.0));
    EXPECT_EQ(k.im, 0.0);
}

// The squared distance is 0.5^2 + 3^2 = 9.25 and 9.25 / 2.25 = 4.111. Dividing twice by w and once
// by w * w round differently in the last digit, so each form is pinned to its own exponent.
TEST(RealKernel, WorkedExampleAndTheLastBitOfTheExponent)
{
    const double u[] = {1.0, 2.0};
    const double v[] = {0.5, -1.0};
    const double two_div = gauss_kernel(u, v, 2, 1.5);
    const double sqw = gauss_kernel_sqw(u, v, 2, 1.5);
    EXPECT_NEAR(two_div, 0.0163895538, 5e-11);
    EXPECT_NEAR(sqw, 0.0163895538, 5e-11);
    EXPECT_EQ(bits(two_div), bits(std::exp(-4.111111111111112)));
    EXPECT_EQ(bits(sqw), bits(std::exp(-4.111111111111111)));
    // Confirms that the two exponents really differ; were they equal, the two checks above could
    // not tell the forms apart.
    EXPECT_NE(-((9.25 / 1.5) / 1.5), -(9.25 / (1.5 * 1.5)));
}

TEST(RealKernel, SymmetryWidthSignZeroWidthAndEmptySum)
{
    const double u[] = {0.3, -1.7, 2.25};
    const double v[] = {1.1, 0.4, -0.6};
    for (auto f : {gauss_kernel, gauss_kernel_sqw}) {
        EXPECT_EQ(bits(f(u, v, 3, 0.9)), bits(f(v, u, 3, 0.9)));
        EXPECT_EQ(bits(f(u, v, 3, 0.9)), bits(f(u, v, 3, -0.9)));
        EXPECT_EQ(f(u, v, 0, 0.9), 1.0);
        EXPECT_EQ(f(u, u, 3, 0.9), 1.0);
        // Distinct points give -x / 0, an exponent of minus infinity and so 0; equal points give 0
        // / 0, which is NaN.
        EXPECT_EQ(f(u, v, 3, 0.0), 0.0);
        EXPECT_TRUE(std::isnan(f(u, u, 3, 0.0)));
    }
    // A distance far beyond the width underflows to exactly 0.
    const double far[] = {1e3, 0.0, 0.0};
    EXPECT_EQ(gauss_kernel(far, v, 3, 1.0), 0.0);
}

TEST(Numbers, ScalarToInt32TruncatesOrGivesTheMostNegative)
{
    const struct {
        double in;
        std::int32_t out;
    } cases[] = {
        {2.9, 2},
        {-0.5, 0},
        {0.9, 0},
        {-2.7, -2},
        {2147483647.0, 2147483647},
        {2147483647.9, 2147483647},
        {-2147483648.0, INT32_MIN},
        {-2147483648.9, INT32_MIN},
        {2147483648.0, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {1e300, INT32_MIN},
        {std::numeric_limits<double>::infinity(), INT32_MIN},
        {-std::numeric_limits<double>::infinity(), INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scalar_to_int32(c.in), c.out) << c.in;
    }
    // Only the upper end is limited; negative counts pass unchanged, INT32_MIN included.
    EXPECT_EQ(clamp_prefix(5, 3), 3);
    EXPECT_EQ(clamp_prefix(-4, 3), -4);
    EXPECT_EQ(clamp_prefix(INT32_MIN, 3), INT32_MIN);
}

TEST(Numbers, SelectorIsExactlyTwo)
{
    EXPECT_TRUE(selects_conj(2.0));
    // The largest double below 2, so neither rounding nor a tolerance may creep into the
    // comparison.
    EXPECT_FALSE(selects_conj(1.9999999999999998));
    EXPECT_FALSE(selects_conj(3.0));
    EXPECT_FALSE(selects_conj(std::numeric_limits<double>::quiet_NaN()));
}

} // namespace
