// Shared by the tests of the blocked and the tiled kernels: bit patterns,
// a bit-for-bit comparison that lets NaNs differ, seeded columns with
// special values mixed in, and the battery of dimensions and widths.

#ifndef KAFMEX_TESTS_KERNEL_BATTERY_H
#define KAFMEX_TESTS_KERNEL_BATTERY_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

} // namespace

#endif // KAFMEX_TESTS_KERNEL_BATTERY_H
