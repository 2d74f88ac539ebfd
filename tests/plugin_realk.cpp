// Real-kernel plug-ins (realk_probe, realk_norm, realk_norm_step) through the
// stand-in host, each loaded from its built file.

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// Checks three Gaussian-kernel plug-ins by calling them by name with small argument lists and
// looking at the single output or at the error identifier of a refused call. Worked examples are
// compared within a tolerance, while random data is compared bit for bit with reference sums
// computed here. Those references must therefore keep the same order of additions, products and
// divisions as the plug-ins. The data structs hold one valid argument set per plug-in, and the
// argument helpers put it in call order so that a test can vary just the bounds. The refusal
// tables pair a bad argument list with the identifier it must produce.
const double nan_value = std::numeric_limits<double>::quiet_NaN();
// 2^31 is the first value past the int32 maximum, and a double holds it exactly. It separates the
// counts that must be accepted, up to 2147483647, from those that fall outside int.
const double two_31 = 2147483648.0;

// Reference kernel in the plug-ins' order: one accumulator, two divisions.
double ref_kernel(const double* u, const double* v, int m, double w)
{
    // Squared distance between the two columns, added up from row 0. Another summation order could
    // round differently and break the bitwise comparisons.
    double s = 0.0;
    for (int k = 0; k < m; ++k) {
        const double d = u[k] - v[k];
        s = s + d * d;
    }
    // Dividing by w twice is not the same in floating point as dividing once by w * w, so the form
    // must stay. With equal columns s is 0 and the result is exp(-0) = 1.
    return std::exp(-((s / w) / w));
}

// Reference pair sum over columns first..first+n-1 of an m-row matrix.
double ref_pair_sum(const std::vector<double>& a, const std::vector<double>& c, int m,
                    int first, int n, double w)
{
    // Runs over all n * n ordered pairs, diagonal included, in one accumulator. Using symmetry to
    // visit half of the pairs would change the rounding and so the expected bits.
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // The matrix is stored column by column, so column first + i starts at element (first
            // + i) * m. With m = 2 and first = 1, the first column read starts at index 2.
            const double k = ref_kernel(&c[static_cast<std::size_t>((first + i) * m)],
                                        &c[static_cast<std::size_t>((first + j) * m)], m, w);
            // The coefficients count from the window start, not from column 0 of the matrix: a[0]
            // belongs to column first. The two coefficients are multiplied before the kernel
            // value, which fixes the rounding.
            sum = sum + (a[static_cast<std::size_t>(i)] * a[static_cast<std::size_t>(j)]) * k;
        }
    }
    return sum;
}

// Draws advance the shared generator, so the order of calls decides which data a test sees. The
// expected values are computed from the same draws, so they do not depend on particular numbers.
std::vector<double> uniform(std::mt19937& gen, std::size_t count, double lo, double hi)
{
    std::uniform_real_distribution<double> dist(lo, hi);
    std::vector<double> v(count);
    for (double& x : v) {
        x = dist(gen);
    }
    return v;
}

// Checks that there is exactly one output, then returns it. With no output it returns NaN instead
// of indexing an empty vector, and a NaN also fails the later comparison with a finite value.
double single_output(const call_outcome& out)
{
    expect_outputs(out, 1);
    return out.outputs.empty() ? nan_value : out.outputs[0];
}

// Bounds and counts that convert to no pass at all: below 1 after
// truncation, or NaN / beyond the int32 range (the most negative int).
const double no_pass_counts[] = {0.9, 0.0, -0.5, -3.0, nan_value, two_31, 1e300,
                                 -std::numeric_limits<double>::infinity()};

// ------------------------------------------------------------- realk_probe

// The worked example: M = 1, N = 3, x = 0.5, width 1.
struct probe_data {
    // The coefficients sum to 1.5, which is the expected result wherever every kernel value is 1.
    mx_ref a = row({2.0, -1.0, 0.5});
    mx_ref c = mat(1, 3, {0.0, 1.0, 2.0});
    mx_ref x = scalar(0.5);
    mx_ref w = scalar(1.0);
};

// Puts the arguments in the plug-in's order: coefficients, dictionary, input, prefix length,
// width. The prefix length stays a double so that fractions, NaN and huge values can be passed.
std::vector<mx_ref> probe_args(const probe_data& d, double l)
{
    return {d.a, d.c, d.x, scalar(l), d.w};
}

TEST(RealkProbe, WorkedExample)
{
    const probe_data d;
    // L = 5 is cut to the 3 columns. The squared distances from 0.5 are 0.25, 0.25 and 2.25, so
    // the sum is (2 - 1) * exp(-0.25) + 0.5 * exp(-2.25), about 0.8315.
    EXPECT_NEAR(single_output(call("realk_probe", probe_args(d, 5.0), 1)), 0.831500395352,
                1e-12);
    // 1.9 truncates to 1, which leaves 2 * exp(-0.25), about 1.5576. Rounding up to 2 would give
    // about 0.7788 instead.
    EXPECT_NEAR(single_output(call("realk_probe", probe_args(d, 1.9), 1)), 1.55760156614,
                1e-11);
}

TEST(RealkProbe, CountMessages)
{
    expect_count_messages("realk_probe", 5, 1, " 5 inputs required.", " 1 output required.");
}

TEST(RealkProbe, PrefixBelowOneGivesZero)
{
    const probe_data d;
    for (double l : no_pass_counts) {
        const double y = single_output(call("realk_probe", probe_args(d, l), 1));
        // Comparing bits demands positive zero, since a plain == would also accept -0.0.
        EXPECT_EQ(bits(y), bits(0.0)) << l;
    }
}

TEST(RealkProbe, PrefixIsBoundedByTheDictionaryColumns)
{
    const probe_data d;
    const double all = single_output(call("realk_probe", probe_args(d, 3.0), 1));
    // 3.5 truncates to 3, and the others exceed the 3 columns. The last one is the largest count
    // that still fits an int32.
    for (double l : {3.5, 4.0, 1e6, 2147483647.0}) {
        EXPECT_EQ(bits(single_output(call("realk_probe", probe_args(d, l), 1))), bits(all)) << l;
    }
    // A dictionary with no columns gives 0 whatever L is, and then needs
    // no coefficients at all.
    const double none = single_output(
        call("realk_probe", {empty(), mat(1, 0, {}), d.x, scalar(5.0), d.w}, 1));
    EXPECT_EQ(bits(none), bits(0.0));
}

TEST(RealkProbe, MatchesTheOrderedSumOnRandomData)
{
    std::mt19937 gen(20261101);
    const int m = 3;
    const int n = 6;
    const std::vector<double> a = uniform(gen, n, -2.0, 2.0);
    const std::vector<double> c = uniform(gen, m * n, -1.0, 1.0);
    const std::vector<double> x = uniform(gen, m, -1.0, 1.0);
    const double w = 0.8;
    // Goes two past the column count, so L = 7 and L = 8 must give the same sum as L = 6.
    for (int l = 1; l <= n + 2; ++l) {
        double want = 0.0;
        for (int i = 0; i < std::min(l, n); ++i) {
            // Column i of the dictionary starts at i * m, and x plays the part of the second
            // column.
            const double k = ref_kernel(&c[static_cast<std::size_t>(i * m)], x.data(), m, w);
            want = want + k * a[static_cast<std::size_t>(i)];
        }
        // Exactly K coefficients are enough.
        const std::vector<double> a_k(a.begin(), a.begin() + std::min(l, n));
        // The added 0.75 must be truncated away: L = 2.75 still means two columns.
        const double y = single_output(call(
            "realk_probe", {row(a_k), mat(m, n, c), col(x), scalar(l + 0.75), scalar(w)}, 1));
        EXPECT_EQ(bits(y), bits(want)) << "L = " << l;
    }
}

TEST(RealkProbe, RefusesInputsItCannotReadSafely)
{
    const probe_data d;
    // Two rows, so that the one-element x is too short for it while the other arguments still fit.
    const mx_ref c2 = mat(2, 3, {0.0, 1.0, 2.0, 3.0, 4.0, 5.0});
    // One bad call: a label for the failure trace, the complete argument list and the error
    // identifier expected.
    struct refusal {
        const char* what;
        std::vector<mx_ref> args;
        const char* id;
    };
    // An entry spoils one thing in an otherwise valid call, so the identifier points to that
    // check. For L = 9 the bounded count is 3, which two coefficients still do not cover. The
    // 2^31-column matrix has 0 rows and so holds no elements; its dimension alone must cause the
    // refusal.
    const refusal cases[] = {
        {"a shorter than K", {row({2.0, -1.0}), d.c, d.x, scalar(3.0), d.w},
         "kafmex:realk_probe:tooShort"},
        {"a shorter than N when L > N", {row({2.0, -1.0}), d.c, d.x, scalar(9.0), d.w},
         "kafmex:realk_probe:tooShort"},
        {"x shorter than M", {d.a, c2, scalar(0.5), scalar(1.0), d.w},
         "kafmex:realk_probe:tooShort"},
        {"single dictionary", {d.a, single_row(3), d.x, scalar(3.0), d.w},
         "kafmex:realk_probe:notDouble"},
        {"sparse coefficients", {sparse_row(3), d.c, d.x, scalar(3.0), d.w},
         "kafmex:realk_probe:sparse"},
        {"complex input", {d.a, d.c, complex_row(1), scalar(3.0), d.w},
         "kafmex:realk_probe:complex"},
        {"dictionary of 2^31 columns",
         {d.a, adopt(mxCreateDoubleMatrix(0, std::size_t(1) << 31, mxREAL)), d.x, scalar(3.0),
          d.w},
         "kafmex:realk_probe:tooLarge"},
        {"empty prefix length", {d.a, d.c, d.x, empty(), d.w}, "kafmex:realk_probe:notScalar"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused(call("realk_probe", c.args, 1), c.id);
    }
}

TEST(RealkProbe, AcceptsDimensionsOfInt32Max)
{
    // 2^31 - 1 rows or columns still fit the int32 counts; with no rows or
    // no columns the dictionary holds no data and nothing is allocated.
    const std::size_t most = 2147483647;
    const probe_data d;
    // Three of 2^31 - 1 columns of no rows: every kernel value is exp(-0).
    const double y = single_output(call(
        "realk_probe",
        {d.a, adopt(mxCreateDoubleMatrix(0, most, mxREAL)), empty(), scalar(3.0), d.w}, 1));
    // The coefficients add up as 2 - 1 + 0.5 = 1.5, and every step is exact in binary, so no
    // tolerance is needed.
    EXPECT_EQ(y, 1.5);
    // 2^31 - 1 rows are accepted; then the one-element input is too short.
    expect_refused(call("realk_probe",
                        {d.a, adopt(mxCreateDoubleMatrix(most, 0, mxREAL)), d.x, scalar(3.0),
                         d.w},
                        1),
                   "kafmex:realk_probe:tooShort");
}

// -------------------------------------------------------------- realk_norm

// The worked example: M = 2, columns (0, 0), (1, 0), (0, 2), width 1.
struct norm_data {
    // The third coefficient is large and its column lies apart from the others, so reading it by
    // mistake would clearly change a two-column result.
    mx_ref a = row({1.0, -0.5, 3.0});
    mx_ref c = mat(2, 3, {0.0, 0.0, 1.0, 0.0, 0.0, 2.0});
    mx_ref w = scalar(1.0);
};

// Argument order is coefficients, dictionary, count, width. The count is passed unconverted, so
// truncation is left to the plug-in.
std::vector<mx_ref> norm_args(const norm_data& d, double n)
{
    return {d.a, d.c, scalar(n), d.w};
}

TEST(RealkNorm, WorkedExample)
{
    const norm_data d;
    const double r = single_output(call("realk_norm", norm_args(d, 2.7), 1));
    // 2.7 truncates to 2 columns at squared distance 1. The squared norm is 1 + 0.25 + 2 * (1 *
    // -0.5) * exp(-1), about 0.8821, and its root is about 0.9392.
    EXPECT_NEAR(r, 0.939212733532, 1e-12);
    EXPECT_EQ(bits(single_output(call("realk_norm", norm_args(d, 2.0), 1))), bits(r));
    // The third coefficient and column are not read: only two are needed.
    const double two = single_output(call(
        "realk_norm", {row({1.0, -0.5}), mat(2, 2, {0.0, 0.0, 1.0, 0.0}), scalar(2.7), d.w}, 1));
    EXPECT_EQ(bits(two), bits(r));
}

TEST(RealkNorm, CountMessages)
{
    expect_count_messages("realk_norm", 4, 1, " 4 inputs required.", " 1 output required.");
}

TEST(RealkNorm, CountBelowOneGivesZero)
{
    const norm_data d;
    for (double n : no_pass_counts) {
        const double r = single_output(call("realk_norm", norm_args(d, n), 1));
        EXPECT_EQ(bits(r), bits(0.0)) << n;
    }
    // Then no coefficient and no column is needed.
    const double r = single_output(call("realk_norm", {empty(), empty(), scalar(0.9), d.w}, 1));
    EXPECT_EQ(bits(r), bits(0.0));
}

TEST(RealkNorm, AcceptsADictionaryOfInt32MaxRows)
{
    // No centre of 2^31 - 1 rows: nothing to read, a norm of 0.
    const double r = single_output(
        call("realk_norm",
             {empty(), adopt(mxCreateDoubleMatrix(2147483647, 0, mxREAL)), scalar(0.0),
              scalar(1.0)},
             1));
    EXPECT_EQ(bits(r), bits(0.0));
}

TEST(RealkNorm, OneCentreGivesTheAbsoluteCoefficient)
{
    // The squares of these values and their roots are exact, for example -1.75 gives 3.0625 and
    // then 1.75. The second coefficient and column are extra and must not enter the result.
    for (double a1 : {-1.75, 3.0, -0.0}) {
        const double r = single_output(
            call("realk_norm", {row({a1, 9.0}), mat(2, 2, {0.3, -4.0, 1.0, 1.0}), scalar(1.0),
                                scalar(0.5)},
                 1));
        // Compares by value, so the sign of a zero result does not matter here.
        EXPECT_EQ(r, std::fabs(a1)) << a1;
    }
}

TEST(RealkNorm, NoRowsGiveTheAbsoluteCoefficientSum)
{
    // M = 0: every kernel value is exp(-0) = 1, so the squared norm is
    // (a_1 + a_2 + a_3)^2 = 2.25.
    const double r = single_output(
        call("realk_norm", {row({1.0, -3.0, 0.5}), mat(0, 3, {}), scalar(3.0), scalar(1.0)}, 1));
    // The sum 1 - 3 + 0.5 is -1.5, and the root of its square drops the sign. This is the absolute
    // value of the sum, not the sum of absolute values, which would be 4.5.
    EXPECT_EQ(r, 1.5);
}

TEST(RealkNorm, MatchesTheOrderedPairSumOnRandomData)
{
    std::mt19937 gen(4242);
    const int m = 4;
    const int cols = 7;
    const std::vector<double> a = uniform(gen, cols, -1.0, 1.0);
    const std::vector<double> c = uniform(gen, m * cols, -2.0, 2.0);
    const double w = 1.3;
    // The full seven columns are passed for every n, so each n below 7 also checks that the
    // columns beyond n are left out.
    for (int n = 1; n <= cols; ++n) {
        // The root is taken once, after the whole pair sum, starting at column 0.
        const double want = std::sqrt(ref_pair_sum(a, c, m, 0, n, w));
        const double r = single_output(
            call("realk_norm", {row(a), mat(m, cols, c), scalar(n), scalar(w)}, 1));
        EXPECT_EQ(bits(r), bits(want)) << "n = " << n;
    }
}

TEST(RealkNorm, RefusesACountBeyondItsInputs)
{
    const norm_data d;
    struct refusal {
        const char* what;
        std::vector<mx_ref> args;
        const char* id;
    };
    // With n = 2^31 - 1 both the coefficients and the columns are too few, and the expected
    // identifier is tooShort, so the coefficient length must be tested first. A 0-row dictionary
    // has no elements to overrun, yet its column count still limits n.
    const refusal cases[] = {
        {"n beyond the dictionary's columns",
         {d.a, mat(2, 2, {0.0, 0.0, 1.0, 0.0}), scalar(3.0), d.w},
         "kafmex:realk_norm:tooFewColumns"},
        {"n beyond the columns of a 0-row dictionary", {d.a, mat(0, 2, {}), scalar(3.0), d.w},
         "kafmex:realk_norm:tooFewColumns"},
        {"n beyond the coefficients", {row({1.0, -0.5}), d.c, scalar(3.0), d.w},
         "kafmex:realk_norm:tooShort"},
        {"n just below 2^31", {d.a, d.c, scalar(2147483647.0), d.w}, "kafmex:realk_norm:tooShort"},
        {"int32 coefficients", {int32_row(3), d.c, scalar(2.0), d.w},
         "kafmex:realk_norm:notDouble"},
        {"char count", {d.a, d.c, text("2"), d.w}, "kafmex:realk_norm:notScalar"},
        {"empty width", {d.a, d.c, scalar(2.0), empty()}, "kafmex:realk_norm:notScalar"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused(call("realk_norm", c.args, 1), c.id);
    }
}

// --------------------------------------------------------- realk_norm_step

// The worked example: M = 1, columns (0), (1), (2); window 2..3; r = 1.5.
struct step_data {
    // Holds entries for the window only: a[0] goes with column 2 and a[1] with column 3, while the
    // dictionary is passed whole.
    mx_ref a = row({0.5, -2.0});
    mx_ref c = mat(1, 3, {0.0, 1.0, 2.0});
    // Paired with the coefficients in reverse: a[0] multiplies the last entry. The unequal values
    // make a forward pairing show up in the result.
    mx_ref z = row({0.25, 2.0});
    mx_ref w = scalar(1.0);
};

// Argument order is coefficients, dictionary, cross vector, window start and end, previous norm,
// width. Start and end are 1-based and inclusive.
std::vector<mx_ref> step_args(const step_data& d, double s, double e, double r)
{
    return {d.a, d.c, d.z, scalar(s), scalar(e), scalar(r), d.w};
}

TEST(RealkNormStep, WorkedExample)
{
    const step_data d;
    const double r = single_output(call("realk_norm_step", step_args(d, 2.0, 3.0, 1.5), 1));
    // The reversed cross sum is 0.5 * 2 - 2 * 0.25 = 0.5. The squared norm is 1.5 * 1.5 + 2 * 0.5
    // + (0.25 + 4 - 2 * exp(-1)), about 6.7642, and its root is about 2.6008.
    EXPECT_NEAR(r, 2.60081547167, 1e-11);
    // Fractional bounds truncate to the same window; a negative r counts
    // through its square only.
    const struct {
        double s;
        double e;
        double r;
    } same[] = {{2.9, 3.6, 1.5}, {2.0, 3.0, -1.5}, {2.9, 3.6, -1.5}};
    for (const auto& c : same) {
        const double got = single_output(call("realk_norm_step", step_args(d, c.s, c.e, c.r), 1));
        EXPECT_EQ(bits(got), bits(r)) << c.s << " " << c.e << " " << c.r;
    }
}

TEST(RealkNormStep, CountMessages)
{
    expect_count_messages("realk_norm_step", 7, 1, " 7 inputs required.",
                          " 1 output required.");
}

TEST(RealkNormStep, EmptyWindowKeepsTheNorm)
{
    // e < s after truncation, or an end that converts to the most negative
    // int: nothing is read, not even the (here empty) a and z.
    const struct {
        double s;
        double e;
    } windows[] = {{3.0, 2.0},      {1.0, 0.0},   {2.0, 1.9}, {5.0, -7.0},
                   {1.0, nan_value}, {1.0, two_31}, {2.0, -two_31 * 2.0}};
    // The dictionary here has no columns, so starts such as 3 or 5 lie beyond it. They are still
    // accepted, which means an empty window must be recognised before its bounds are checked
    // against the columns.
    for (const auto& win : windows) {
        for (double r : {-2.5, 0.0, 4.0}) {
            const double got = single_output(
                call("realk_norm_step", {empty(), mat(1, 0, {}), empty(), scalar(win.s),
                                         scalar(win.e), scalar(r), scalar(1.0)},
                     1));
            // With nothing added the result is the root of r * r, so a previous norm of -2.5 comes
            // back as 2.5.
            EXPECT_EQ(got, std::fabs(r)) << win.s << ".." << win.e;
        }
    }
}

TEST(RealkNormStep, OneColumnWindow)
{
    // s = e: the kernel of a column with itself is 1.
    const double a0 = -0.75;
    const double z0 = 0.4;
    const double r = 1.25;
    const double got = single_output(call(
        "realk_norm_step", {row({a0}), mat(2, 3, {0.0, 1.0, 2.0, 3.0, 4.0, 5.0}), row({z0}),
                            scalar(2.0), scalar(2.0), scalar(r), scalar(0.7)},
        1));
    // The parentheses follow the order of evaluation: the cross term joins r * r first, then the
    // pair sum is added. The numbers are 1.5625 - 0.6 + 0.5625 = 1.525 under the root. Column 2 is
    // compared only with itself, so neither its contents nor the width matter.
    EXPECT_EQ(bits(got), bits(std::sqrt((r * r + 2.0 * (a0 * z0)) + (a0 * a0) * 1.0)));
}

TEST(RealkNormStep, WholeDictionaryFromZeroEqualsRealkNorm)
{
    std::mt19937 gen(7);
    for (int n = 1; n <= 6; ++n) {
        const int m = 3;
        const std::vector<double> a = uniform(gen, static_cast<std::size_t>(n), -1.5, 1.5);
        const mx_ref c = mat(m, static_cast<std::size_t>(n),
                             uniform(gen, static_cast<std::size_t>(m * n), -1.0, 1.0));
        const mx_ref w = scalar(0.9);
        // The norm computed in one go is the expected value here, so this test ties the two
        // plug-ins to each other instead of to the reference sum.
        const double full = single_output(call("realk_norm", {row(a), c, scalar(n), w}, 1));
        // A zero cross vector and a zero previous norm leave only the pair sum over the window
        // 1..n. Adding that sum to 0 does not round, so even the bits must agree.
        const double step = single_output(
            call("realk_norm_step",
                 {row(a), c, row(std::vector<double>(static_cast<std::size_t>(n), 0.0)),
                  scalar(1.0), scalar(n), scalar(0.0), w},
                 1));
        EXPECT_EQ(bits(step), bits(full)) << "n = " << n;
    }
}

TEST(RealkNormStep, MatchesTheOrderedSumsOnRandomData)
{
    // A window in the middle of the dictionary, with the cross vector read
    // backwards.
    std::mt19937 gen(99);
    const int m = 2;
    const int cols = 8;
    const std::vector<double> c = uniform(gen, m * cols, -1.0, 1.0);
    const double w = 1.1;
    const double r = 0.6;
    // Covers every non-empty window of the 8 columns, including single columns and the whole
    // dictionary.
    for (int s = 1; s <= cols; ++s) {
        for (int e = s; e <= cols; ++e) {
            // Both ends belong to the window, so s = 3 and e = 5 give 3 columns.
            const int n = e - s + 1;
            const std::vector<double> a = uniform(gen, static_cast<std::size_t>(n), -1.0, 1.0);
            const std::vector<double> z = uniform(gen, static_cast<std::size_t>(n), -0.1, 0.1);
            double x = 0.0;
            for (int j = 0; j < n; ++j) {
                // For n = 3 the pairs are a[0] with z[2], a[1] with z[1] and a[2] with z[0], added
                // in that order.
                x = x + a[static_cast<std::size_t>(j)] * z[static_cast<std::size_t>(n - 1 - j)];
            }
            // The cross sum and the pair sum are accumulated separately and joined only here. The
            // argument s - 1 turns the 1-based start into a 0-based column.
            const double want =
                std::sqrt((r * r + 2.0 * x) + ref_pair_sum(a, c, m, s - 1, n, w));
            const double got = single_output(call(
                "realk_norm_step",
                {row(a), mat(m, cols, c), col(z), scalar(s), scalar(e), scalar(r), scalar(w)}, 1));
            EXPECT_EQ(bits(got), bits(want)) << s << ".." << e;
        }
    }
}

TEST(RealkNormStep, RefusesWindowsAndVectorsItCannotReadSafely)
{
    const step_data d;
    struct refusal {
        const char* what;
        std::vector<mx_ref> args;
        const char* id;
    };
    // These windows are non-empty after conversion, so the bounds check applies to them. NaN for
    // both ends gives the same most negative int twice, a one-column window whose start is below
    // 1. With a NaN start and an end of 3, the column count would be 2^31 + 4, too large for an
    // int32, so the start has to be rejected before that count is relied on.
    const refusal cases[] = {
        {"window starting at column 0", step_args(d, 0.0, 1.0, 1.5),
         "kafmex:realk_norm_step:window"},
        {"window start 0.5 truncating to 0", step_args(d, 0.5, 2.0, 1.5),
         "kafmex:realk_norm_step:window"},
        {"negative window start", step_args(d, -1.0, 0.0, 1.5), "kafmex:realk_norm_step:window"},
        {"window end beyond the columns", step_args(d, 2.0, 4.0, 1.5),
         "kafmex:realk_norm_step:window"},
        {"window end 2^31 - 1", step_args(d, 3.0, 2147483647.0, 1.5),
         "kafmex:realk_norm_step:window"},
        // NaN converts to the most negative int: e - s + 1 must not wrap.
        {"NaN window start", step_args(d, nan_value, 3.0, 1.5), "kafmex:realk_norm_step:window"},
        {"window start 2^31 below", step_args(d, -two_31 * 4.0, 3.0, 1.5),
         "kafmex:realk_norm_step:window"},
        {"NaN start and end", step_args(d, nan_value, nan_value, 1.5),
         "kafmex:realk_norm_step:window"},
        {"a shorter than the window", {row({0.5}), d.c, d.z, scalar(2.0), scalar(3.0),
                                       scalar(1.5), d.w},
         "kafmex:realk_norm_step:tooShort"},
        {"z shorter than the window", {d.a, d.c, row({0.25}), scalar(2.0), scalar(3.0),
                                       scalar(1.5), d.w},
         "kafmex:realk_norm_step:tooShort"},
        {"sparse dictionary", {d.a, sparse_row(3), d.z, scalar(2.0), scalar(3.0), scalar(1.5),
                               d.w},
         "kafmex:realk_norm_step:sparse"},
        {"empty previous norm", {d.a, d.c, d.z, scalar(2.0), scalar(3.0), empty(), d.w},
         "kafmex:realk_norm_step:notScalar"},
    };
    // The trace label names the table entry in a failure message, since the entries share one
    // check.
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused(call("realk_norm_step", c.args, 1), c.id);
    }
}

// ---------------------------------------------------------------- all three

TEST(RealkFamily, LeavesItsInputsUnchanged)
{
    const probe_data p;
    const norm_data n;
    const step_data s;
    const struct {
        const char* name;
        // The argument list is kept in a variable because the same matrices must be inspected
        // again after the call.
        std::vector<mx_ref> args;
    } calls[] = {{"realk_probe", probe_args(p, 5.0)},
                 {"realk_norm", norm_args(n, 3.0)},
                 {"realk_norm_step", step_args(s, 2.0, 3.0, 1.5)}};
    for (const auto& c : calls) {
        // Contents are recorded before the call, because the arguments themselves could no longer
        // show what they held if the plug-in wrote to them.
        std::vector<std::vector<double>> before;
        for (const mx_ref& a : c.args) {
            before.push_back(snapshot(a));
        }
        // Checking the output as well ties the comparison below to a call that gave its result,
        // not merely to one that left its inputs alone.
        expect_outputs(call(c.name, c.args, 1), 1);
        for (std::size_t k = 0; k < c.args.size(); ++k) {
            // k + 1 reports the argument position counted from 1.
            EXPECT_EQ(snapshot(c.args[k]), before[k]) << c.name << " argument " << k + 1;
        }
    }
}

} // namespace
