// Complexified-kernel plug-ins (real Gaussian kernel, coefficients as real
// and imaginary parts a and b) through the stand-in host, each loaded from
// its built file.

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

const double nan_value = std::numeric_limits<double>::quiet_NaN();
// One past the largest 32-bit int. two_31 - 1.0 is the largest one and -two_31 the smallest;
// doubles hold these and -two_31 - 1.0 exactly, so the range cases sit right on the edges.
const double two_31 = 2147483648.0;

// The shared example: M = 2, D columns (0, 0) and (1, 0), x = (0, 1), w = 2.
struct pairk_data {
    // The squared distances from x to the two centres are 1 and 2, so with w = 2 the kernel values
    // are exp(-1/4) = 0.7788 and exp(-2/4) = 0.6065. The expected numbers of pairk_eval and
    // pairk_probe in WorkedExamples follow from these two.
    mx_ref a = row({1.0, 2.0});
    mx_ref b = row({0.5, -1.0});
    mx_ref d = mat(2, 2, {0.0, 0.0, 1.0, 0.0});
    mx_ref x = col({0.0, 1.0});
    mx_ref w = scalar(2.0);
};

// The norm update example: D columns (0, 0), (1, 0), (0, 2), window 2..3.
struct step_data {
    // The window 2..3 selects 2 centres out of 3, so a, b, u and v have two elements while d has
    // three columns.
    mx_ref a = row({1.0, -0.5});
    mx_ref b = row({0.5, 2.0});
    mx_ref d = mat(2, 3, {0.0, 0.0, 1.0, 0.0, 0.0, 2.0});
    mx_ref u = row({0.25, 1.0});
    mx_ref v = row({-1.0, 0.5});
    mx_ref s = scalar(2.0);
    mx_ref e = scalar(3.0);
    mx_ref r = scalar(1.5);
    mx_ref w = scalar(2.0);
};

// Argument order of pairk_eval. The slots in the refusal cases count from 0 in this list, so b is
// 1 and x is 3.
std::vector<mx_ref> eval_args(const pairk_data& d)
{
    return {d.a, d.b, d.d, d.x, d.w};
}

// L goes in before w, which moves w from slot 4 to slot 5.
std::vector<mx_ref> probe_args(const pairk_data& d, double l)
{
    return {d.a, d.b, d.d, d.x, scalar(l), d.w};
}

// n takes the slot that x has in pairk_eval, as a norm needs no input vector.
std::vector<mx_ref> norm_args(const pairk_data& d, double n)
{
    return {d.a, d.b, d.d, scalar(n), d.w};
}

// s, e and r are slots 5, 6 and 7, the ones that the window and previous-norm refusals replace.
std::vector<mx_ref> step_args(const step_data& d)
{
    return {d.a, d.b, d.d, d.u, d.v, d.s, d.e, d.r, d.w};
}

// Both calls must deliver n outputs. The loop is also bounded by both lengths, so a call with too
// few outputs is not read past its end. Bits are compared because the two calls should round
// alike, not merely agree closely.
void expect_same_bits(const call_outcome& got, const call_outcome& want, std::size_t n)
{
    expect_outputs(got, n);
    expect_outputs(want, n);
    for (std::size_t k = 0; k < n && k < got.outputs.size() && k < want.outputs.size(); ++k) {
        EXPECT_EQ(bits(got.outputs[k]), bits(want.outputs[k]))
            << "output " << k + 1 << ": " << got.outputs[k] << " vs " << want.outputs[k];
    }
}

// gen is taken by reference and moves on, so successive calls give different values, while the
// fixed seeds in the tests make a run repeatable. Values lie in [-2, 2).
std::vector<double> random_values(std::mt19937& gen, std::size_t count)
{
    std::uniform_real_distribution<double> dist(-2.0, 2.0);
    std::vector<double> v(count);
    for (double& x : v) {
        x = dist(gen);
    }
    return v;
}

// ------------------------------------------------------------ all four

TEST(Pairk, CountMessages)
{
    expect_count_messages("pairk_eval", 5, 2, " 5 inputs required.", " 2 outputs required.");
    expect_count_messages("pairk_probe", 6, 2, " 6 inputs required.", " 2 outputs required.");
    expect_count_messages("pairk_norm", 5, 1, " 5 inputs required.", " 1 output required.");
    expect_count_messages("pairk_norm_step", 9, 1, " 9 inputs required.", " 1 output required.");
}

TEST(Pairk, WorkedExamples)
{
    const pairk_data d;
    const step_data sd;
    // A norm is the root of twice the sum of (a_p a_q + b_p b_q) k_pq. For n = 2 the diagonal
    // gives 6.25 and the two mixed terms 2 * 1.5 * 0.7788 = 2.3364, so sqrt(17.1728) = 4.1440. The
    // step example adds r * r = 2.25, twice the cross sum 2.625 and twice the window sum 5.7865:
    // sqrt(19.0730) = 4.3673.
    const struct {
        const char* name;
        std::vector<mx_ref> args;
        std::vector<double> want;
    } cases[] = {
        {"pairk_eval", eval_args(d), {1.7747318343, 2.2089923707}},
        {"pairk_probe", probe_args(d, 1.0), {1.5576015661, -0.7788007831}},
        {"pairk_probe", probe_args(d, 5.0), {3.9837242050, 0.4342605364}},
        {"pairk_norm", norm_args(d, 2.0), {4.1440082889}},
        {"pairk_norm", norm_args(d, 1.0), {1.5811388301}},
        {"pairk_norm_step", step_args(sd), {4.3672656885}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The number of expected values sets the number of outputs asked for.
        const call_outcome out = call(c.name, c.args, static_cast<int>(c.want.size()));
        expect_outputs(out, c.want.size());
        for (std::size_t k = 0; k < c.want.size() && k < out.outputs.size(); ++k) {
            // The expected values are written to ten decimals, so 1e-9 leaves room for their
            // rounding.
            EXPECT_NEAR(out.outputs[k], c.want[k], 1e-9) << "output " << k + 1;
        }
    }
}

TEST(Pairk, LeavesItsInputsUnchanged)
{
    const pairk_data d;
    const step_data sd;
    const struct {
        const char* name;
        std::vector<mx_ref> args;
        int nlhs;
    } cases[] = {
        {"pairk_eval", eval_args(d), 2},
        {"pairk_probe", probe_args(d, 2.0), 2},
        {"pairk_norm", norm_args(d, 2.0), 1},
        {"pairk_norm_step", step_args(sd), 1},
    };
    for (const auto& c : cases) {
        // The contents have to be copied out before the call; reading c.args only afterwards would
        // leave nothing to compare with.
        std::vector<std::vector<double>> before;
        for (const mx_ref& a : c.args) {
            before.push_back(snapshot(a));
        }
        expect_outputs(call(c.name, c.args, c.nlhs), static_cast<std::size_t>(c.nlhs));
        for (std::size_t k = 0; k < c.args.size(); ++k) {
            EXPECT_EQ(snapshot(c.args[k]), before[k]) << c.name << " argument " << k + 1;
        }
    }
}

// Each slot replaced by a value the plug-in cannot read safely, with the
// identifier of its refusal.
struct refusal {
    const char* what;
    // Zero-based position in the argument list that expect_refusals gets as good.
    int slot;
    mx_ref value;
    const char* id;
};

void expect_refusals(const char* name, const std::vector<mx_ref>& good, int nlhs,
                     const std::vector<refusal>& cases)
{
    // The unmodified call must succeed, so each refusal is due to its slot.
    expect_outputs(call(name, good, nlhs), static_cast<std::size_t>(nlhs));
    for (const refusal& c : cases) {
        // Starts again from the good arguments, so one case's bad value does not reach the next.
        std::vector<mx_ref> args = good;
        args[static_cast<std::size_t>(c.slot)] = c.value;
        SCOPED_TRACE(std::string(name) + ": " + c.what);
        expect_refused(call(name, args, nlhs), c.id);
    }
}

// ------------------------------------------------------------ pairk_eval

TEST(PairkEval, UsesTheSquaredWidthKernel)
{
    // S = 9.25, w = 1.5: one division by w*w and two divisions by w give
    // exponents one unit in the last place apart, and different values.
    const double s = 9.25;
    // Centre (1, 2) and x = (0.5, -1) differ by 0.5 and 3, which gives S = 0.25 + 9 = 9.25
    // exactly. S itself brings in no rounding, so a difference comes from how w is divided out.
    const double w = 1.5;
    const double once = std::exp(-(s / (w * w)));
    const double twice = std::exp(-((s / w) / w));
    // Guards the test: with equal bits here the checks below could not tell the two forms apart.
    ASSERT_NE(bits(once), bits(twice));
    const call_outcome out = call("pairk_eval",
                                  {row({1.0}), row({0.0}), mat(2, 1, {1.0, 2.0}),
                                   col({0.5, -1.0}), scalar(w)},
                                  2);
    expect_outputs(out, 2);
    // a = 1 and b = 0 make a + b and a - b both 1, so each output is the bare kernel value.
    EXPECT_EQ(bits(out.outputs[0]), bits(once));
    EXPECT_EQ(bits(out.outputs[1]), bits(once));
    // pairk_probe on the same centre uses the two-division form.
    const call_outcome probe = call("pairk_probe",
                                    {row({0.5}), row({0.0}), mat(2, 1, {1.0, 2.0}),
                                     col({0.5, -1.0}), scalar(1.0), scalar(w)},
                                    2);
    expect_outputs(probe, 2);
    // pairk_probe doubles its sum, and a = 0.5 undoes this exactly, which again leaves the bare
    // kernel value.
    EXPECT_EQ(bits(probe.outputs[0]), bits(twice));
}

// The two outputs are the sums with a + b and with a - b. With b = 0 they are the same sum and
// agree to the bit; with a = 0 they differ in sign alone.
TEST(PairkEval, ZeroImaginaryOrRealPartsGiveEqualOrOppositeSums)
{
    std::mt19937 gen(20240611);
    for (int round = 0; round < 20; ++round) {
        // The 20 rounds run through 1 to 7 centres and 1 to 4 rows in changing pairs, since 7 and
        // 4 have no common factor.
        const std::size_t n = 1 + static_cast<std::size_t>(round % 7);
        const std::size_t m = 1 + static_cast<std::size_t>(round % 4);
        const std::vector<double> coef = random_values(gen, n);
        const std::vector<double> zeros(n, 0.0);
        const mx_ref d = mat(m, n, random_values(gen, m * n));
        const mx_ref x = col(random_values(gen, m));
        // Runs from 0.5 to 2.875, so the width is never 0.
        const mx_ref w = scalar(0.5 + static_cast<double>(round) / 8.0);

        const call_outcome real_only = call("pairk_eval", {row(coef), row(zeros), d, x, w}, 2);
        expect_outputs(real_only, 2);
        EXPECT_EQ(bits(real_only.outputs[0]), bits(real_only.outputs[1])) << round;

        const call_outcome imag_only = call("pairk_eval", {row(zeros), row(coef), d, x, w}, 2);
        expect_outputs(imag_only, 2);
        EXPECT_EQ(imag_only.outputs[0], -imag_only.outputs[1]) << round;
        // Two zeros would pass the check above, as 0.0 == -0.0; this rules that out.
        EXPECT_NE(imag_only.outputs[0], 0.0) << round;
    }
}

TEST(PairkEval, CentreCountComesFromTheColumnsOfArgumentOne)
{
    const pairk_data d;
    // N = 0: nothing is read beyond the scalar.
    call_outcome out = call("pairk_eval", {mat(1, 0, {}), empty(), empty(), empty(), d.w}, 2);
    expect_outputs(out, 2);
    EXPECT_EQ(out.outputs[0], 0.0);
    EXPECT_EQ(out.outputs[1], 0.0);

    // a as a column would have one column, only centre 0 taking part:
    // refused.
    out = call("pairk_eval", {col({1.0, 2.0}), d.b, d.d, d.x, d.w}, 2);
    expect_refused(out, "kafmex:pairk_eval:notRow");

    // Surplus dictionary columns are ignored.
    out = call("pairk_eval",
               {d.a, d.b, mat(2, 3, {0.0, 0.0, 1.0, 0.0, 7.0, -3.0}), d.x, d.w}, 2);
    // The third column (7, -3) lies beyond N = 2 and must leave no trace in the bits.
    expect_same_bits(out, call("pairk_eval", eval_args(d), 2), 2);
}

TEST(PairkEval, RefusesInputsItCannotReadSafely)
{
    const pairk_data d;
    // N = 2 comes from the columns of a. The 0-by-2 a shows that the column count is not enough: N
    // is 2 with no element to read, so it is refused as too short, not as a wrong shape. The short
    // b, dictionary and x are one element or one column below what N = 2 and M = 2 need.
    expect_refusals("pairk_eval", eval_args(d), 2,
                    {
                        {"b shorter than N", 1, row({0.5}), "kafmex:pairk_eval:tooShort"},
                        {"a with N columns but no rows", 0, mat(0, 2, {}),
                         "kafmex:pairk_eval:tooShort"},
                        {"dictionary with fewer than N columns", 2, mat(2, 1, {0.0, 0.0}),
                         "kafmex:pairk_eval:tooFewColumns"},
                        {"x shorter than M", 3, col({0.0}), "kafmex:pairk_eval:tooShort"},
                        {"single a", 0, single_row(2), "kafmex:pairk_eval:notDouble"},
                        {"sparse dictionary", 2, sparse_row(2), "kafmex:pairk_eval:sparse"},
                        {"complex x", 3, complex_row(2), "kafmex:pairk_eval:complex"},
                        {"empty width", 4, empty(), "kafmex:pairk_eval:notScalar"},
                    });
}

// ------------------------------------------------------------ pairk_probe

TEST(PairkProbe, PrefixLengthIsTruncatedAndClampedToN)
{
    const pairk_data d;
    // The result with both centres is the reference, as N = 2.
    const call_outcome two = call("pairk_probe", probe_args(d, 2.0), 2);
    // 2.7 and 2.0000001 are cut to 2; 3, 1e9 and the largest int exceed N and are clamped to it.
    for (double l : {2.7, 2.0000001, 3.0, 1e9, two_31 - 1.0}) {
        SCOPED_TRACE(l);
        expect_same_bits(call("pairk_probe", probe_args(d, l), 2), two, 2);
    }
    // 1.9 is cut to 1, not rounded to 2.
    expect_same_bits(call("pairk_probe", probe_args(d, 1.9), 2),
                     call("pairk_probe", probe_args(d, 1.0), 2), 2);
}

TEST(PairkProbe, PrefixOutsideOneToIntMaxUsesNoCentre)
{
    const pairk_data d;
    // 0.9, -0.5 and -0.9 are cut to 0 and -3 is negative; NaN, 2^31, -2^31 - 1 and infinity have
    // no int value. A plain cast of these last four to int is undefined in C++, so they are cases
    // of their own.
    for (double l : {0.0, 0.9, -0.5, -0.9, -3.0, nan_value, two_31, -two_31 - 1.0,
                     std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(l);
        const call_outcome out = call("pairk_probe", probe_args(d, l), 2);
        expect_outputs(out, 2);
        EXPECT_EQ(bits(out.outputs[0]), bits(0.0));
        // The second output is a negated sum, so comparing bits with 0.0 and not values also
        // catches a -0.0.
        EXPECT_EQ(bits(out.outputs[1]), bits(0.0));
    }
}

TEST(PairkProbe, ColumnCoefficientsAreRefused)
{
    // As a column, a would have one column: one centre for any L.
    const pairk_data d;
    expect_refused(call("pairk_probe", {col({1.0, 2.0}), d.b, d.d, d.x, scalar(5.0), d.w}, 2),
                   "kafmex:pairk_probe:notRow");
}

TEST(PairkProbe, ReadsOnlyThePrefix)
{
    // With L = 1 a one-element b and a one-column dictionary suffice.
    const pairk_data d;
    // a keeps its two elements because its columns set N. The smaller of L = 1 and N = 2 is what b
    // and the dictionary have to cover.
    expect_same_bits(call("pairk_probe",
                          {d.a, row({0.5}), mat(2, 1, {0.0, 0.0}), d.x, scalar(1.0), d.w}, 2),
                     call("pairk_probe", probe_args(d, 1.0), 2), 2);
}

TEST(PairkProbe, RefusesInputsItCannotReadSafely)
{
    const pairk_data d;
    // L = 5 is clamped to N = 2 first, so K = 2 and the unmodified call passes although the arrays
    // have no 5 columns. The one-element b and the one-column dictionary then fall short of K, not
    // of L.
    expect_refusals("pairk_probe", probe_args(d, 5.0), 2,
                    {
                        {"b shorter than K", 1, row({0.5}), "kafmex:pairk_probe:tooShort"},
                        {"a with N columns but no rows", 0, mat(0, 2, {}),
                         "kafmex:pairk_probe:tooShort"},
                        {"dictionary with fewer than K columns", 2, mat(2, 1, {0.0, 0.0}),
                         "kafmex:pairk_probe:tooFewColumns"},
                        {"x shorter than M", 3, col({0.0}), "kafmex:pairk_probe:tooShort"},
                        {"int32 b", 1, int32_row(2), "kafmex:pairk_probe:notDouble"},
                        {"char prefix length", 4, text("2"), "kafmex:pairk_probe:notScalar"},
                        {"empty width", 5, empty(), "kafmex:pairk_probe:notScalar"},
                    });
}

// ------------------------------------------------------------ pairk_norm

TEST(PairkNorm, CountIsTruncated)
{
    const pairk_data d;
    // 2.9 is cut to 2 and, below, 1.5 to 1: the count is not rounded.
    expect_same_bits(call("pairk_norm", norm_args(d, 2.9), 1),
                     call("pairk_norm", norm_args(d, 2.0), 1), 1);
    // n = 1: the kernel of a centre with itself is 1.
    const call_outcome one = call("pairk_norm", norm_args(d, 1.5), 1);
    expect_outputs(one, 1);
    EXPECT_EQ(bits(one.outputs[0]), bits(std::sqrt((0.5 * 0.5 + 1.0 * 1.0) * 2.0)));
}

TEST(PairkNorm, CountOutsideOneToIntMaxGivesZero)
{
    const pairk_data d;
    // Much the same edges as for the prefix of pairk_probe. A count that selects no centre gives
    // an empty sum and so an exact 0, not a refusal.
    for (double n : {0.0, 0.9, -0.5, -2.0, nan_value, two_31, -two_31 - 1.0}) {
        SCOPED_TRACE(n);
        const call_outcome out = call("pairk_norm", norm_args(d, n), 1);
        expect_outputs(out, 1);
        EXPECT_EQ(bits(out.outputs[0]), bits(0.0));
    }
}

TEST(PairkNorm, ReadsOnlyTheFirstNCentres)
{
    // Column coefficient vectors are fine: only their element count counts.
    const pairk_data d;
    // The third entries, 9 in a and b and the column (5, 5), lie beyond n = 2 and would change the
    // norm if read. a may be a column here, unlike in pairk_eval, since n and not the shape of a
    // gives the number of centres.
    expect_same_bits(call("pairk_norm",
                          {col({1.0, 2.0, 9.0}), col({0.5, -1.0, 9.0}),
                           mat(2, 3, {0.0, 0.0, 1.0, 0.0, 5.0, 5.0}), scalar(2.0), d.w},
                          1),
                     call("pairk_norm", norm_args(d, 2.0), 1), 1);
}

TEST(PairkNorm, RefusesInputsItCannotReadSafely)
{
    const pairk_data d;
    // The arrays are measured against the argument n = 2. With n = 1e9, still a valid int, the
    // refusal has to come before the centres are read, or the sums would run far past the
    // two-element arrays.
    expect_refusals("pairk_norm", norm_args(d, 2.0), 1,
                    {
                        {"a shorter than n", 0, row({1.0}), "kafmex:pairk_norm:tooShort"},
                        {"b shorter than n", 1, empty(), "kafmex:pairk_norm:tooShort"},
                        {"dictionary with fewer than n columns", 2, mat(2, 1, {0.0, 0.0}),
                         "kafmex:pairk_norm:tooFewColumns"},
                        {"n far beyond the arrays", 3, scalar(1e9), "kafmex:pairk_norm:tooShort"},
                        {"complex a", 0, complex_row(2), "kafmex:pairk_norm:complex"},
                        {"logical dictionary", 2, logical_row(4), "kafmex:pairk_norm:notDouble"},
                        {"empty n", 3, empty(), "kafmex:pairk_norm:notScalar"},
                        {"char width", 4, text("w"), "kafmex:pairk_norm:notScalar"},
                    });
    // Enough coefficients but still too few dictionary columns for n.
    expect_refused(call("pairk_norm",
                        {row({1.0, 2.0, 3.0}), row({0.5, -1.0, 0.0}), d.d, scalar(3.0), d.w},
                        1),
                   "kafmex:pairk_norm:tooFewColumns");
}

// ------------------------------------------------------------ pairk_norm_step

TEST(PairkNormStep, FullWindowFromZeroEqualsPairkNorm)
{
    // With r = 0 and u = v = 0 the step's r * r + 2 * cross + 2 * window sum leaves twice the
    // window sum, which is what pairk_norm takes the root of. Equal bits also ask that both round
    // their sums alike.
    std::mt19937 gen(7);
    for (int round = 0; round < 24; ++round) {
        const std::size_t n = 1 + static_cast<std::size_t>(round % 6);
        // A quarter of the rounds have m = 0: a dictionary with columns but no rows, where the
        // distance sums are empty.
        const std::size_t m = static_cast<std::size_t>(round % 4);
        // Up to 2 surplus columns, which lie beyond both the window and n.
        const std::size_t cols = n + static_cast<std::size_t>(round % 3);
        const mx_ref a = row(random_values(gen, n));
        const mx_ref b = row(random_values(gen, n));
        const mx_ref d = mat(m, cols, random_values(gen, m * cols));
        const mx_ref zeros = row(std::vector<double>(n, 0.0));
        const mx_ref w = scalar(0.25 + static_cast<double>(round) / 6.0);
        const double nd = static_cast<double>(n);
        SCOPED_TRACE(round);
        // The window counts from 1 and includes its end, so 1..n is the first n columns.
        expect_same_bits(call("pairk_norm_step",
                              {a, b, d, zeros, zeros, scalar(1.0), scalar(nd), scalar(0.0), w},
                              1),
                         call("pairk_norm", {a, b, d, scalar(nd), w}, 1), 1);
    }
}

// Entry p of a and b meets entry n - 1 - p of u and v. In the first case the reversed sum is (1 *
// 1 - 0.5 * 0.5) + (-0.5 * 0.25 + 2 * 1) = 0.75 + 1.875 = 2.625, while the straight one is 0.75 -
// 1.5 = -0.75. With s = 5.5 and r = 1.5 the result is sqrt(2.25 + 5.25 + 11) = sqrt(18.5).
TEST(PairkNormStep, CrossVectorIsPairedInReverse)
{
    // Centres 100 apart: the kernel between distinct centres underflows to
    // 0, so the window sum is sum_p (a_p^2 + b_p^2) exactly, and the cross
    // sum decides the result alone.
    const struct {
        std::vector<double> a, b, u, v;
        double r;
    } cases[] = {
        {{1.0, -0.5}, {0.5, 2.0}, {0.25, 1.0}, {-1.0, 0.5}, 1.5},
        {{2.0, 0.0, -1.0}, {0.0, 1.0, 0.5}, {1.0, 2.0, 3.0}, {-0.5, 0.25, 4.0}, 0.0},
        {{0.5, 1.5, -2.0, 1.0}, {1.0, -1.0, 0.25, 0.0}, {3.0, -1.0, 0.5, 2.0},
         {1.0, 0.0, -2.0, 0.5}, -2.0},
    };
    for (const auto& c : cases) {
        const std::size_t n = c.a.size();
        std::vector<double> centres(2 * n, 0.0);
        for (std::size_t p = 0; p < n; ++p) {
            // Centre p is (100 p, 0), stored by columns, so its first coordinate is at 2 p. With w
            // = 1 two neighbours have the kernel exp(-10000), which is 0 in double.
            centres[2 * p] = 100.0 * static_cast<double>(p);
        }
        double s = 0.0;
        double reversed = 0.0;
        double straight = 0.0;
        for (std::size_t p = 0; p < n; ++p) {
            s = s + (c.a[p] * c.a[p] + c.b[p] * c.b[p]);
            reversed = reversed + (c.a[p] * c.u[n - 1 - p] - c.b[p] * c.v[n - 1 - p]);
            straight = straight + (c.a[p] * c.u[p] - c.b[p] * c.v[p]);
        }
        // A case where the two pairings agree would prove nothing about the order.
        ASSERT_NE(reversed, straight);
        const call_outcome out = call("pairk_norm_step",
                                      {row(c.a), row(c.b), mat(2, n, centres), row(c.u), row(c.v),
                                       scalar(1.0), scalar(static_cast<double>(n)), scalar(c.r),
                                       scalar(1.0)},
                                      1);
        expect_outputs(out, 1);
        // Comparing bits works because the inputs are multiples of 1/4: their products and sums
        // are exact in double, and the root is the one step that rounds.
        EXPECT_EQ(bits(out.outputs[0]), bits(std::sqrt((c.r * c.r + reversed * 2.0) + s * 2.0)))
            << "n = " << n;
    }
}

TEST(PairkNormStep, EmptyWindowKeepsTheMagnitudeOfR)
{
    // e < s reads nothing: empty arrays and a dictionary without columns
    // are accepted. e = NaN (or beyond the int range) is the most negative
    // int, so the window is empty too.
    for (const double e : {1.0, -5.0, nan_value, two_31, 0.9}) {
        SCOPED_TRACE(e);
        const call_outcome out =
            call("pairk_norm_step", {empty(), empty(), mat(2, 0, {}), empty(), empty(),
                                     scalar(2.0), scalar(e), scalar(-1.5), scalar(2.0)},
                 1);
        expect_outputs(out, 1);
        // No centre is left to add, so the result is sqrt(r * r): r = -1.5 gives 1.5 and loses its
        // sign.
        EXPECT_EQ(out.outputs[0], 1.5);
    }
}

TEST(PairkNormStep, SingleCentreWindow)
{
    // The end 3.9 is cut to 3, so the window holds the last of the three columns and n = 1,
    // although a, b, u and v keep two elements.
    const step_data d;
    // s = e = 3: column (0, 2), coefficient a_0 + i b_0 with cross entry 0.
    const call_outcome out = call("pairk_norm_step",
                                  {d.a, d.b, d.d, d.u, d.v, scalar(3.0), scalar(3.9), d.r, d.w}, 1);
    expect_outputs(out, 1);
    // The reversed partner of a_0 is u_0, counted from the window length n = 1 and not from the
    // two elements that u has. The terms are 2.25 + 2 * 0.75 + 2 * 1.25 = 6.25, so the norm is
    // 2.5.
    EXPECT_DOUBLE_EQ(out.outputs[0],
                     std::sqrt(1.5 * 1.5 + 2.0 * (1.0 * 0.25 - 0.5 * -1.0) +
                               2.0 * (1.0 + 0.25)));
}

TEST(PairkNormStep, RefusesInputsItCannotReadSafely)
{
    const step_data d;
    // The good call has s = 2 and e = 3, so n = e - s + 1 = 2. A start below 1 or an end beyond
    // the 3 columns is refused as a window even where a would be too short as well, as with e =
    // 2^31 - 1. An end before the start is not in this list: it is an empty window, which is
    // accepted.
    expect_refusals("pairk_norm_step", step_args(d), 1,
                    {
                        {"a shorter than n", 0, row({1.0}), "kafmex:pairk_norm_step:tooShort"},
                        {"b shorter than n", 1, row({0.5}), "kafmex:pairk_norm_step:tooShort"},
                        {"u shorter than n", 3, empty(), "kafmex:pairk_norm_step:tooShort"},
                        {"v shorter than n", 4, row({-1.0}), "kafmex:pairk_norm_step:tooShort"},
                        {"window start 0", 5, scalar(0.0), "kafmex:pairk_norm_step:window"},
                        {"window start -1", 5, scalar(-1.0), "kafmex:pairk_norm_step:window"},
                        {"window start NaN (most negative int, n would overflow)", 5,
                         scalar(nan_value), "kafmex:pairk_norm_step:window"},
                        {"window start -2^31", 5, scalar(-two_31),
                         "kafmex:pairk_norm_step:window"},
                        {"window end beyond the columns", 6, scalar(4.0),
                         "kafmex:pairk_norm_step:window"},
                        {"window end at the int maximum", 6, scalar(two_31 - 1.0),
                         "kafmex:pairk_norm_step:window"},
                        {"sparse dictionary", 2, sparse_row(3), "kafmex:pairk_norm_step:sparse"},
                        {"single v", 4, single_row(2), "kafmex:pairk_norm_step:notDouble"},
                        {"empty previous norm", 7, empty(), "kafmex:pairk_norm_step:notScalar"},
                        {"char window end", 6, text("3"), "kafmex:pairk_norm_step:notScalar"},
                    });
}

} // namespace
