// Complex-kernel plug-ins through the stand-in host, each loaded from its
// built file.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// NaN compares unequal to everything, 2.0 included, so as a selector it has to leave the plain
// kernel in use. The tests also pass it as a prefix length and as a window bound, where it has to
// end in an empty range or a refusal.
const double nan_value = std::numeric_limits<double>::quiet_NaN();

// The shared example: M = 2, N = 2, w = 2.
struct cgk_data {
    mx_ref a = row({1.0, -0.5});
    mx_ref b = row({0.5, 2.0});
    // Values are given column by column and each column is one centre: centre 1 is (0.5, -1 +
    // 0.5i), centre 2 is (1 - 0.5i, 0.25i). The input below is (0.25i, 0.5).
    mx_ref c_re = mat(2, 2, {0.5, -1.0, 1.0, 0.0});
    mx_ref c_im = mat(2, 2, {0.0, 0.5, -0.5, 0.25});
    mx_ref x_re = col({0.0, 0.5});
    mx_ref x_im = col({0.25, 0.0});
    mx_ref w = scalar(2.0);
};

// The order is the plug-in's argument order. Tests replace single arguments by position, so slot 2
// is C_re, slot 6 the width and slot 7 the selector, while the messages count the same arguments
// from 1.
std::vector<mx_ref> eval_args(const cgk_data& d, double conj_select)
{
    return {d.a, d.b, d.c_re, d.c_im, d.x_re, d.x_im, d.w, scalar(conj_select)};
}

// ----------------------------------------------------------------- cgk_eval

TEST(CgkEval, WorkedExampleWithBothSelectors)
{
    const cgk_data d;
    // The kernel is k = exp(-sum((c - conj(x))^2) / w^2), and the outputs are the real and
    // imaginary parts of sum(conj(a + ib) * k). For centre 1 the sum of squares is 2.1875 - 1.25i,
    // divided by 4 it is 0.546875 - 0.3125i, so k is about 0.5507 + 0.1779i; centre 2 gives about
    // 0.7416 + 0.1407i. The real output is then 1 * 0.5507 - 0.5 * 0.7416 + 0.5 * 0.1779 + 2 *
    // 0.1407, about 0.5503.
    const struct {
        double sel;
        double re;
        double im;
    } cases[] = {{0.0, 0.550295, -1.651003}, {2.0, -0.190455, -1.866162}};
    // Selector 2 conjugates the kernel, so its imaginary part changes sign. The b terms of the
    // real output, about 0.3704, are then subtracted from the a terms, about 0.1799, which gives
    // -0.1905 instead of 0.5503.
    for (const auto& c : cases) {
        const call_outcome out = call("cgk_eval", eval_args(d, c.sel), 2);
        expect_outputs(out, 2);
        EXPECT_NEAR(out.outputs[0], c.re, 1e-6) << c.sel;
        EXPECT_NEAR(out.outputs[1], c.im, 1e-6) << c.sel;
    }
}

TEST(CgkEval, CountMessages)
{
    expect_count_messages("cgk_eval", 8, 2, " 8 inputs required.", " 2 outputs required.");
}

TEST(CgkEval, SelectorIsExactlyTwo)
{
    const cgk_data d;
    const call_outcome plain = call("cgk_eval", eval_args(d, 0.0), 2);
    const call_outcome conj = call("cgk_eval", eval_args(d, 2.0), 2);
    expect_outputs(plain, 2);
    expect_outputs(conj, 2);
    // This guards the loop below: if both kernels gave the same result, matching the plain one
    // would prove nothing about the selector.
    EXPECT_NE(bits(plain.outputs[0]), bits(conj.outputs[0]));
    // 1.9999999999999998 is the largest double below 2, so a comparison with even a small
    // tolerance would fail here. The other values rule out a test for "at least 2", for "not zero"
    // and for the magnitude alone.
    for (double sel : {1.9999999999999998, 3.0, nan_value, -2.0}) {
        const call_outcome out = call("cgk_eval", eval_args(d, sel), 2);
        expect_outputs(out, 2);
        EXPECT_EQ(bits(out.outputs[0]), bits(plain.outputs[0])) << sel;
        EXPECT_EQ(bits(out.outputs[1]), bits(plain.outputs[1])) << sel;
    }
}

TEST(CgkEval, CentreCountComesFromTheColumnsOfArgumentOne)
{
    const cgk_data d;
    // N = 0: no kernel is evaluated, whatever the other inputs hold.
    call_outcome out = call("cgk_eval",
                            {mat(1, 0, {}), empty(), empty(), empty(), empty(), empty(),
                             scalar(2.0), scalar(0.0)},
                            2);
    // With no columns in a, N is 0 and the sums stay at their start value. The seven other
    // arguments are then not held to any length, which is why empty arrays pass.
    expect_outputs(out, 2);
    EXPECT_EQ(out.outputs[0], 0.0);
    EXPECT_EQ(out.outputs[1], 0.0);

    // a as a 2-by-1 column would have one column, N = 1, its second
    // coefficient unread: refused, the message naming a.
    out = call("cgk_eval", {col({1.0, -0.5}), d.b, d.c_re, d.c_im, d.x_re, d.x_im, d.w, scalar(0.0)},
               2);
    expect_refused(out, "kafmex:cgk_eval:notRow");
    EXPECT_EQ(out.message.rfind("Argument 1 (a) must be a row vector", 0), 0u) << out.message;

    // Columns beyond N do not change the result.
    const call_outcome wide = call("cgk_eval",
                                   {d.a, d.b, mat(2, 3, {0.5, -1.0, 1.0, 0.0, 9.0, 9.0}),
                                    mat(2, 3, {0.0, 0.5, -0.5, 0.25, -7.0, 3.0}), d.x_re,
                                    d.x_im, d.w, scalar(0.0)},
                                   2);
    const call_outcome exact = call("cgk_eval", eval_args(d, 0.0), 2);
    expect_outputs(wide, 2);
    // Columns are stored one after the other, so the third column lies behind the data of the
    // first two and the offsets of centres 1 and 2 do not move. The results must therefore agree
    // in every bit, not just closely.
    EXPECT_EQ(bits(wide.outputs[0]), bits(exact.outputs[0]));
    EXPECT_EQ(bits(wide.outputs[1]), bits(exact.outputs[1]));
}

TEST(CgkEval, NoComponentsGiveTheCoefficientSums)
{
    // M = 0: every kernel value is (1, -0).
    const call_outcome out = call("cgk_eval",
                                  {row({1.0, -0.5, 0.25}), row({0.5, 2.0, -1.0}), mat(0, 3, {}),
                                   mat(0, 3, {}), empty(), empty(), scalar(2.0), scalar(0.0)},
                                  2);
    expect_outputs(out, 2);
    // The kernel value 1 leaves the plain sums 1 - 0.5 + 0.25 = 0.75 and -(0.5 + 2 - 1) = -1.5.
    // All these numbers are exact in binary, so the comparison needs no tolerance.
    EXPECT_EQ(out.outputs[0], 0.75);
    EXPECT_EQ(out.outputs[1], -1.5);
}

TEST(CgkEval, RealDataGiveRealKernelsWhateverTheSelector)
{
    const std::vector<double> c = {0.5, -1.0, 1.0, 0.0};
    const std::vector<double> x = {0.0, 0.5};
    const double a[] = {1.0, -0.5};
    const double b[] = {0.5, 2.0};
    double want_re = 0.0;
    double want_im = 0.0;
    // An independent computation of the expected value. With no imaginary parts the sum of squares
    // is real: 0.25 + 2.25 = 2.5 for the first centre and 1 + 0.25 = 1.25 for the second.
    for (int i = 0; i < 2; ++i) {
        double s = 0.0;
        for (int k = 0; k < 2; ++k) {
            // Component k of centre i sits at 2 * i + k, because the dictionary is stored by
            // columns and M is 2.
            const double dk = c[2 * i + k] - x[k];
            s += dk * dk;
        }
        // Divided by the width twice rather than once by its square, the way the kernel is scaled.
        // For the first centre the exponent is -(2.5 / 2) / 2 = -0.625.
        const double g = std::exp(-((s / 2.0) / 2.0));
        want_re += a[i] * g;
        // The coefficient enters conjugated, so b is subtracted from the imaginary output. A real
        // kernel adds nothing to the real output through b.
        want_im -= b[i] * g;
    }
    for (double sel : {0.0, 2.0}) {
        const call_outcome out = call("cgk_eval",
                                      {row({1.0, -0.5}), row({0.5, 2.0}), mat(2, 2, c),
                                       mat(2, 2, {0.0, 0.0, 0.0, 0.0}), col(x), col({0.0, 0.0}),
                                       scalar(2.0), scalar(sel)},
                                      2);
        expect_outputs(out, 2);
        EXPECT_DOUBLE_EQ(out.outputs[0], want_re) << sel;
        EXPECT_DOUBLE_EQ(out.outputs[1], want_im) << sel;
    }
}

TEST(CgkEval, InputAtAComplexCentreGivesARealValueAboveOne)
{
    // x = c = (1 + 0.5i, -1 + 0.25i), w = 1: kappa = exp(4 * (0.25 + 0.0625)).
    const call_outcome out = call("cgk_eval",
                                  {row({1.0}), row({0.0}), mat(2, 1, {1.0, -1.0}),
                                   mat(2, 1, {0.5, 0.25}), col({1.0, -1.0}), col({0.5, 0.25}),
                                   scalar(1.0), scalar(0.0)},
                                  2);
    expect_outputs(out, 2);
    // The input is conjugated inside the difference, so at x = c the real parts cancel but the
    // imaginary parts double: (2 * 0.5i)^2 + (2 * 0.25i)^2 = -1.25. The negated exponent is +1.25,
    // so unlike a real Gaussian this kernel can exceed 1.
    EXPECT_DOUBLE_EQ(out.outputs[0], std::exp(1.25));
    EXPECT_EQ(out.outputs[1], 0.0);
}

TEST(CgkEval, WidthSignCancelsAndZeroWidthGivesNaN)
{
    const cgk_data d;
    for (double sel : {0.0, 2.0}) {
        const call_outcome pos = call("cgk_eval", eval_args(d, sel), 2);
        const call_outcome neg = call("cgk_eval",
                                      {d.a, d.b, d.c_re, d.c_im, d.x_re, d.x_im, scalar(-2.0),
                                       scalar(sel)},
                                      2);
        expect_outputs(neg, 2);
        // Dividing by -2 twice changes the sign twice, and a change of sign is exact in floating
        // point, so even the last bit has to agree. A kernel that divided by the width once would
        // fail here.
        EXPECT_EQ(bits(pos.outputs[0]), bits(neg.outputs[0]));
        EXPECT_EQ(bits(pos.outputs[1]), bits(neg.outputs[1]));
    }
    const call_outcome zero = call("cgk_eval",
                                   {d.a, d.b, d.c_re, d.c_im, d.x_re, d.x_im, scalar(0.0),
                                    scalar(0.0)},
                                   2);
    expect_outputs(zero, 2);
    // Division by zero makes both parts of the exponent infinite. The magnitude becomes exp(-inf)
    // = 0, but sine and cosine of an infinite phase are NaN, and 0 * NaN stays NaN through both
    // sums. The call still succeeds: a zero width is not refused.
    EXPECT_TRUE(std::isnan(zero.outputs[0]));
    EXPECT_TRUE(std::isnan(zero.outputs[1]));
}

TEST(CgkEval, ScalarsMayBeAnyOneNumericOrLogicalValue)
{
    const cgk_data d;
    const call_outcome want = call("cgk_eval", eval_args(d, 2.0), 2);
    // Width 2 as int32, selector 2 as a 1-by-1 matrix.
    mx_ref w = int32_row(1);
    // The value is written through the raw data pointer, which must be treated as int32 to match
    // the array's class. It has to happen before the call below reads the width.
    static_cast<std::int32_t*>(mxGetData(w.get()))[0] = 2;
    const call_outcome out = call("cgk_eval",
                                  {d.a, d.b, d.c_re, d.c_im, d.x_re, d.x_im, w,
                                   mat(1, 1, {2.0})},
                                  2);
    expect_outputs(out, 2);
    EXPECT_EQ(bits(out.outputs[0]), bits(want.outputs[0]));
    EXPECT_EQ(bits(out.outputs[1]), bits(want.outputs[1]));
    // A longer array is not a scalar: its first element is not taken for it.
    const call_outcome longer = call("cgk_eval",
                                     {d.a, d.b, d.c_re, d.c_im, d.x_re, d.x_im, d.w,
                                      row({2.0, 0.0, 0.0})},
                                     2);
    // The first element is 2, so a reader that took only that one would quietly choose the
    // conjugate kernel instead of refusing the call.
    expect_refused(longer, "kafmex:cgk_eval:notScalar");
    const call_outcome logical = call("cgk_eval",
                                      {d.a, d.b, d.c_re, d.c_im, d.x_re, d.x_im, logical_row(1),
                                       scalar(0.0)},
                                      2);
    // Only the acceptance of a logical width is checked here, not the values that come out.
    expect_outputs(logical, 2);
}

TEST(CgkEval, RefusesInputsItCannotReadSafely)
{
    const cgk_data d;
    // One bad argument: slot is its zero-based position, value what replaces the good one, and id
    // the full identifier the refusal must carry.
    struct refusal {
        const char* what;
        int slot;
        mx_ref value;
        const char* id;
    };
    // Some cases are chosen so that a simpler check would miss them. The 1-by-4 C_im has the same
    // four elements as the right 2-by-2 one, so counting elements is not enough and the rows must
    // be compared. The 0-by-2 a reports two columns, so N is 2, yet it holds no coefficient at
    // all.
    const refusal cases[] = {
        {"b shorter than N", 1, row({0.5}), "kafmex:cgk_eval:tooShort"},
        {"a with N columns but no rows", 0, mat(0, 2, {}), "kafmex:cgk_eval:tooShort"},
        {"x_re shorter than M", 4, col({0.0}), "kafmex:cgk_eval:tooShort"},
        {"x_im shorter than M", 5, empty(), "kafmex:cgk_eval:tooShort"},
        {"single coefficients", 0, single_row(2), "kafmex:cgk_eval:notDouble"},
        {"int32 dictionary", 2, int32_row(4), "kafmex:cgk_eval:notDouble"},
        {"char input", 5, text("ab"), "kafmex:cgk_eval:notDouble"},
        {"logical coefficients", 1, logical_row(2), "kafmex:cgk_eval:notDouble"},
        {"sparse coefficients", 1, sparse_row(2), "kafmex:cgk_eval:sparse"},
        {"complex input", 4, complex_row(2), "kafmex:cgk_eval:complex"},
        {"C_im with other rows", 3, mat(1, 4, {0.0, 0.5, -0.5, 0.25}),
         "kafmex:cgk_eval:rowMismatch"},
        {"C_im with fewer columns", 3, mat(2, 1, {0.0, 0.5}), "kafmex:cgk_eval:tooFewColumns"},
        {"C_re with fewer columns", 2, mat(2, 1, {0.5, -1.0}), "kafmex:cgk_eval:tooFewColumns"},
        {"empty width", 6, empty(), "kafmex:cgk_eval:notScalar"},
        {"char selector", 7, text("2"), "kafmex:cgk_eval:notScalar"},
    };
    for (const refusal& c : cases) {
        // The arguments are built anew for each case, so that exactly one of them is bad and the
        // identifier can only come from that one.
        std::vector<mx_ref> args = eval_args(d, 0.0);
        args[static_cast<std::size_t>(c.slot)] = c.value;
        SCOPED_TRACE(c.what);
        expect_refused(call("cgk_eval", args, 2), c.id);
    }
}

TEST(CgkEval, RefusesDimensionsBeyondInt32)
{
    // 2^31 rows and no columns hold no data, so nothing is allocated.
    const std::size_t big = std::size_t(1) << 31;
    const cgk_data d;
    std::vector<mx_ref> args = eval_args(d, 0.0);
    // C_re without columns would also fail the column check. The expected tooLarge shows that the
    // size is tested first, before the row count is narrowed to int32.
    args[2] = adopt(mxCreateDoubleMatrix(big, 0, mxREAL));
    expect_refused(call("cgk_eval", args, 2), "kafmex:cgk_eval:tooLarge");
    args = eval_args(d, 0.0);
    // Here it is N that does not fit. The array has no rows and so no elements, but the size
    // refusal has to come before the one for missing coefficients.
    args[0] = adopt(mxCreateDoubleMatrix(0, big, mxREAL));
    expect_refused(call("cgk_eval", args, 2), "kafmex:cgk_eval:tooLarge");
}

TEST(CgkEval, AcceptsDimensionsOfInt32Max)
{
    // 2^31 - 1 rows or columns still fit the int32 counts: with no columns
    // or no rows such an array holds no data, and the call goes on to the
    // next check, which refuses it for what it lacks.
    const std::size_t most = 2147483647;
    const cgk_data d;
    std::vector<mx_ref> args = eval_args(d, 0.0);
    args[2] = adopt(mxCreateDoubleMatrix(most, 0, mxREAL));
    // One row less than in the test above moves the refusal on to the column check, so the two
    // tests together fix the limit exactly between 2147483647 and 2147483648.
    expect_refused(call("cgk_eval", args, 2), "kafmex:cgk_eval:tooFewColumns");
    args = eval_args(d, 0.0);
    args[0] = adopt(mxCreateDoubleMatrix(0, most, mxREAL));
    expect_refused(call("cgk_eval", args, 2), "kafmex:cgk_eval:tooShort");
}

TEST(CgkEval, LeavesItsInputsUnchanged)
{
    const cgk_data d;
    // The same argument list is passed to the call and compared afterwards. Selector 2 is used so
    // that the conjugate branch is the one checked for stray writes.
    const std::vector<mx_ref> args = eval_args(d, 2.0);
    std::vector<std::vector<double>> before;
    for (const mx_ref& a : args) {
        before.push_back(snapshot(a));
    }
    expect_outputs(call("cgk_eval", args, 2), 2);
    for (std::size_t k = 0; k < args.size(); ++k) {
        EXPECT_EQ(snapshot(args[k]), before[k]) << "argument " << k + 1;
    }
}


// ------------------------------------------- widely linear evaluators (aug)

const char* const aug_plugins[] = {"cgk_eval_aug1", "cgk_eval_aug2", "cgk_eval_aug3"};

// The shared example with the second coefficient vector beta = p + i*q.
std::vector<mx_ref> aug_args(const cgk_data& d, const mx_ref& p, const mx_ref& q,
                             double conj_select)
{
    // The four coefficient vectors come first, so everything after b sits two places later than in
    // cgk_eval: the width is in slot 8 and the selector in slot 9.
    return {d.a, d.b, p, q, d.c_re, d.c_im, d.x_re, d.x_im, d.w, scalar(conj_select)};
}

std::vector<mx_ref> aug_example_args(double conj_select)
{
    const cgk_data d;
    return aug_args(d, row({0.25, 1.0}), row({-1.0, 0.5}), conj_select);
}

// Takes n draws from the shared generator, and none when n is 0. The generator advances with each
// draw, so adding or reordering calls changes all later data of a test. The distribution's
// algorithm is left to the standard library, so the same seed may give other numbers elsewhere,
// and no test may rely on particular values.
std::vector<double> uniform(std::mt19937& gen, std::size_t n, double lo, double hi)
{
    std::uniform_real_distribution<double> dist(lo, hi);
    std::vector<double> v(n);
    for (double& x : v) {
        x = dist(gen);
    }
    return v;
}

// A random widely linear problem: N centres of length M.
struct aug_problem {
    std::size_t m;
    std::size_t n;
    // The coefficient vectors have n entries, the input parts m, and the dictionary parts m * n
    // stored by columns: component k of centre i is at i * m + k.
    std::vector<double> a, b, p, q, c_re, c_im, x_re, x_im;
    double w;
};

aug_problem random_problem(std::mt19937& gen)
{
    aug_problem r;
    // Both ranges start at 0, so runs without components or without centres turn up among the
    // random trials and need no special case in the tests.
    r.m = std::uniform_int_distribution<std::size_t>(0, 4)(gen);
    r.n = std::uniform_int_distribution<std::size_t>(0, 5)(gen);
    r.a = uniform(gen, r.n, -2.0, 2.0);
    r.b = uniform(gen, r.n, -2.0, 2.0);
    r.p = uniform(gen, r.n, -2.0, 2.0);
    r.q = uniform(gen, r.n, -2.0, 2.0);
    r.c_re = uniform(gen, r.m * r.n, -1.5, 1.5);
    r.c_im = uniform(gen, r.m * r.n, -1.5, 1.5);
    r.x_re = uniform(gen, r.m, -1.5, 1.5);
    r.x_im = uniform(gen, r.m, -1.5, 1.5);
    // The lower limit keeps the width away from zero and the kernel finite. With at most 4
    // components and imaginary sums of at most 3, the exponent stays below 4 * 9 / 0.25 = 144, far
    // from overflow in exp.
    r.w = uniform(gen, 1, 0.5, 3.0)[0];
    return r;
}

// Coefficients and width are passed apart from the problem so that a caller can swap them, zero
// them or fix the width while keeping the same dictionary and input. Each coefficient vector must
// have r.n entries.
std::vector<mx_ref> aug_inputs(const aug_problem& r, const std::vector<double>& a,
                               const std::vector<double>& b, const std::vector<double>& p,
                               const std::vector<double>& q, double w, double sel)
{
    return {row(a), row(b), row(p), row(q), mat(r.m, r.n, r.c_re), mat(r.m, r.n, r.c_im),
            col(r.x_re), col(r.x_im), scalar(w), scalar(sel)};
}

TEST(CgkEvalAug, WorkedExampleWithBothSelectors)
{
    // To conj(alpha) * k the first two evaluators add conj(beta) * conj(k), with k as in cgk_eval.
    // For selector 0 the real output grows from 0.5503 by 0.8793 from p and 0.1076 from q, to
    // 1.5372. Selector 2 exchanges the two kernels, and the q part changes sign: -0.1905 + 0.8793
    // - 0.1076 = 0.5813. The third uses one kernel for both vectors and divides by the width once,
    // hence its other values.
    const struct {
        const char* name;
        double sel;
        double re;
        double im;
    } cases[] = {
        {"cgk_eval_aug1", 0.0, 1.537166, -1.656270}, {"cgk_eval_aug1", 2.0, 0.581257, -1.501054},
        {"cgk_eval_aug2", 0.0, 1.537166, -1.656270}, {"cgk_eval_aug2", 2.0, 0.581257, -1.501054},
        {"cgk_eval_aug3", 0.0, 1.028390, -0.840322}, {"cgk_eval_aug3", 2.0, 0.180894, -1.538976},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " selector " + std::to_string(c.sel));
        const call_outcome out = call(c.name, aug_example_args(c.sel), 2);
        expect_outputs(out, 2);
        EXPECT_NEAR(out.outputs[0], c.re, 1e-6);
        EXPECT_NEAR(out.outputs[1], c.im, 1e-6);
    }
}

TEST(CgkFamily, CountMessages)
{
    // Each count is used twice by the shared check, as the number of arguments to pass and with
    // the message for a wrong one. The last plug-in returns one value, so its message has the
    // singular.
    const struct {
        const char* name;
        int n_in;
        int n_out;
        const char* in_msg;
        const char* out_msg;
    } cases[] = {
        {"cgk_eval_aug1", 10, 2, " 10 inputs required.", " 2 outputs required."},
        {"cgk_eval_aug2", 10, 2, " 10 inputs required.", " 2 outputs required."},
        {"cgk_eval_aug3", 10, 2, " 10 inputs required.", " 2 outputs required."},
        {"cgk_probe", 9, 2, " 9 inputs required.", " 2 outputs required."},
        {"cgk_norm_step", 11, 1, " 11 inputs required.", " 1 output required."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_count_messages(c.name, c.n_in, c.n_out, c.in_msg, c.out_msg);
    }
}

TEST(CgkEvalAug, ConjugatedDataEqualConjugatedKernelBitForBit)
{
    std::mt19937 gen(20240611u);
    for (int trial = 0; trial < 40; ++trial) {
        const aug_problem r = random_problem(gen);
        // The first evaluator conjugates the data by negating copies, the second conjugates the
        // kernel value. Negation is exact in floating point, so both routes have to round alike,
        // also when NaN falls back to the plain kernel.
        for (double sel : {0.0, 2.0, nan_value}) {
            const std::vector<mx_ref> args = aug_inputs(r, r.a, r.b, r.p, r.q, r.w, sel);
            const call_outcome one = call("cgk_eval_aug1", args, 2);
            const call_outcome two = call("cgk_eval_aug2", args, 2);
            expect_outputs(one, 2);
            expect_outputs(two, 2);
            EXPECT_EQ(bits(one.outputs[0]), bits(two.outputs[0])) << trial << " " << sel;
            EXPECT_EQ(bits(one.outputs[1]), bits(two.outputs[1])) << trial << " " << sel;
        }
    }
}

TEST(CgkEvalAug, WithoutBetaTheFirstTwoAreCgkEval)
{
    std::mt19937 gen(7u);
    for (int trial = 0; trial < 30; ++trial) {
        const aug_problem r = random_problem(gen);
        // With beta zero each added term is zero times a kernel value, which vanishes only because
        // that value is finite. The width range of the random problems guarantees this.
        const std::vector<double> zero(r.n, 0.0);
        for (double sel : {0.0, 2.0}) {
            const call_outcome want = call("cgk_eval",
                                           {row(r.a), row(r.b), mat(r.m, r.n, r.c_re),
                                            mat(r.m, r.n, r.c_im), col(r.x_re), col(r.x_im),
                                            scalar(r.w), scalar(sel)},
                                           2);
            expect_outputs(want, 2);
            for (const char* name : {"cgk_eval_aug1", "cgk_eval_aug2"}) {
                const call_outcome out =
                    call(name, aug_inputs(r, r.a, r.b, zero, zero, r.w, sel), 2);
                expect_outputs(out, 2);
                // Equal values; only the sign of a zero may differ.
                EXPECT_EQ(out.outputs[0], want.outputs[0]) << name << " " << trial;
                EXPECT_EQ(out.outputs[1], want.outputs[1]) << name << " " << trial;
            }
        }
    }
}

TEST(CgkEvalAug, ThirdDependsOnlyOnTheCoefficientSum)
{
    std::mt19937 gen(99u);
    for (int trial = 0; trial < 30; ++trial) {
        const aug_problem r = random_problem(gen);
        for (double sel : {0.0, 2.0}) {
            // Exchanging (a, b) with (p, q) leaves alpha + beta the same. It can hold only if both
            // vectors meet the same kernel value; in the first two evaluators beta meets the
            // conjugate one and the results would differ.
            const call_outcome out =
                call("cgk_eval_aug3", aug_inputs(r, r.a, r.b, r.p, r.q, r.w, sel), 2);
            const call_outcome swapped =
                call("cgk_eval_aug3", aug_inputs(r, r.p, r.q, r.a, r.b, r.w, sel), 2);
            expect_outputs(out, 2);
            expect_outputs(swapped, 2);
            // Equal up to the rounding of the reordered terms: a few ulps of
            // the largest term, bounded by |coefficients| * |kappa1|.
            double tol = 1e-300;
            // Rebuilds the kernel's magnitude for each centre, because it scales the rounding
            // error of that centre's terms. The small start value keeps the tolerance above zero
            // when N is 0.
            for (std::size_t i = 0; i < r.n; ++i) {
                double sum_r = 0.0;
                for (std::size_t k = 0; k < r.m; ++k) {
                    const double dk = r.c_re[i * r.m + k] - r.x_re[k];
                    // The imaginary parts are added, not subtracted, since the kernel works on c -
                    // conj(x). Their squares enter with a minus sign, so the magnitude can be well
                    // above 1 and a fixed tolerance would not do.
                    const double sk = r.c_im[i * r.m + k] + r.x_im[k];
                    sum_r += dk * dk - sk * sk;
                }
                // The sum is divided by the width once, as the third evaluator does; dividing
                // twice would set the bound for a different kernel.
                tol += 1e-14 * (std::fabs(r.a[i]) + std::fabs(r.b[i]) + std::fabs(r.p[i]) +
                                std::fabs(r.q[i])) *
                       std::exp(-sum_r / r.w);
            }
            EXPECT_NEAR(out.outputs[0], swapped.outputs[0], tol) << trial;
            EXPECT_NEAR(out.outputs[1], swapped.outputs[1], tol) << trial;
        }
    }
}

TEST(CgkEvalAug, ThirdDividesByTheWidthOnce)
{
    // With beta = 0, width 4 dividing once equals width 2 dividing twice:
    // both divide the sums by powers of two, exactly.
    std::mt19937 gen(5u);
    for (int trial = 0; trial < 20; ++trial) {
        const aug_problem r = random_problem(gen);
        const std::vector<double> zero(r.n, 0.0);
        for (double sel : {0.0, 2.0}) {
            // The random width is left out on purpose: both calls use fixed powers of two. A sum
            // of 2.5, for instance, becomes 2.5 / 2 / 2 = 0.625 here and 2.5 / 4 = 0.625 below,
            // without rounding.
            const call_outcome want = call("cgk_eval",
                                           {row(r.a), row(r.b), mat(r.m, r.n, r.c_re),
                                            mat(r.m, r.n, r.c_im), col(r.x_re), col(r.x_im),
                                            scalar(2.0), scalar(sel)},
                                           2);
            const call_outcome out =
                call("cgk_eval_aug3", aug_inputs(r, r.a, r.b, zero, zero, 4.0, sel), 2);
            expect_outputs(out, 2);
            EXPECT_EQ(out.outputs[0], want.outputs[0]) << trial;
            EXPECT_EQ(out.outputs[1], want.outputs[1]) << trial;
        }
    }
}

TEST(CgkEvalAug, EdgeShapesAndSelectors)
{
    for (const char* name : aug_plugins) {
        SCOPED_TRACE(name);
        // N = 0: no kernel is evaluated.
        call_outcome out = call(name,
                                {mat(1, 0, {}), empty(), empty(), empty(), empty(), empty(),
                                 empty(), empty(), scalar(2.0), scalar(0.0)},
                                2);
        expect_outputs(out, 2);
        EXPECT_EQ(out.outputs[0], 0.0);
        EXPECT_EQ(out.outputs[1], 0.0);

        // M = 0: every kernel value is (1, -0); the sums run a, p, a, p, ...
        out = call(name,
                   {row({1.0, -0.5}), row({0.5, 2.0}), row({0.25, 1.0}), row({-1.0, 0.5}),
                    mat(0, 2, {}), mat(0, 2, {}), empty(), empty(), scalar(2.0), scalar(0.0)},
                   2);
        expect_outputs(out, 2);
        // Written in the order the terms are added, centre by centre. The results are 1.75 here
        // and -2 for the imaginary output, where b and q are subtracted.
        EXPECT_EQ(out.outputs[0], ((1.0 + 0.25) + -0.5) + 1.0);
        EXPECT_EQ(out.outputs[1], ((-0.5 - -1.0) - 2.0) - 0.5);

        // Only exactly 2.0 selects the conjugate kernel.
        const call_outcome plain = call(name, aug_example_args(0.0), 2);
        const call_outcome conj = call(name, aug_example_args(2.0), 2);
        // Makes sure the two kernels can be told apart before other selectors are compared with
        // the plain one.
        EXPECT_NE(bits(plain.outputs[0]), bits(conj.outputs[0]));
        for (double sel : {1.9999999999999998, 3.0, nan_value}) {
            out = call(name, aug_example_args(sel), 2);
            expect_outputs(out, 2);
            EXPECT_EQ(bits(out.outputs[0]), bits(plain.outputs[0])) << sel;
            EXPECT_EQ(bits(out.outputs[1]), bits(plain.outputs[1])) << sel;
        }

        // A negative width: the same outputs for the first two, the sign of
        // exponent and phase reversed in the third.
        std::vector<mx_ref> neg = aug_example_args(0.0);
        // Slot 8 is the width, the last argument but one.
        neg[8] = scalar(-2.0);
        out = call(name, neg, 2);
        expect_outputs(out, 2);
        // Two divisions cancel the sign, one does not. For centre 1 of the example the third
        // evaluator's exponent changes from -2.1875 / 2 = -1.09375 to +1.09375, so its output must
        // change.
        if (std::string(name) == "cgk_eval_aug3") {
            EXPECT_NE(bits(out.outputs[0]), bits(plain.outputs[0]));
        } else {
            EXPECT_EQ(bits(out.outputs[0]), bits(plain.outputs[0]));
            EXPECT_EQ(bits(out.outputs[1]), bits(plain.outputs[1]));
        }
    }
}

TEST(CgkEvalAug, RefusesInputsItCannotReadSafely)
{
    struct refusal {
        const char* what;
        int slot;
        mx_ref value;
        // Only the last part of the identifier, because the same cases run for all three plug-ins
        // and the full identifier is put together with the plug-in's name below.
        const char* mnemonic;
    };
    const refusal cases[] = {
        {"b shorter than N", 1, row({0.5}), "tooShort"},
        {"p shorter than N", 2, row({0.25}), "tooShort"},
        {"q shorter than N", 3, empty(), "tooShort"},
        {"C_re with fewer columns", 4, mat(2, 1, {0.5, -1.0}), "tooFewColumns"},
        {"C_im with fewer columns", 5, mat(2, 1, {0.0, 0.5}), "tooFewColumns"},
        {"C_im with other rows", 5, mat(1, 4, {0.0, 0.5, -0.5, 0.25}), "rowMismatch"},
        {"x_re shorter than M", 6, col({0.0}), "tooShort"},
        {"x_im shorter than M", 7, empty(), "tooShort"},
        {"sparse p", 2, sparse_row(2), "sparse"},
        {"complex q", 3, complex_row(2), "complex"},
        {"single x_im", 7, single_row(2), "notDouble"},
        {"empty selector", 9, empty(), "notScalar"},
    };
    for (const char* name : aug_plugins) {
        for (const refusal& c : cases) {
            std::vector<mx_ref> args = aug_example_args(0.0);
            args[static_cast<std::size_t>(c.slot)] = c.value;
            SCOPED_TRACE(std::string(name) + ": " + c.what);
            expect_refused(call(name, args, 2), std::string("kafmex:") + name + ":" + c.mnemonic);
        }
    }
}

// With two bad arguments the call is refused for the one checked first:
// the types of a and C_re (they fix N and M), then the coefficient vectors
// in order, both dictionary parts, both input parts, the width, the
// selector. The same order in cgk_eval and the three aug evaluators.
TEST(CgkFamily, TwoBadArgumentsAreRefusedForTheFirstChecked)
{
    // The enumerators follow the argument order of the aug evaluators, so their values serve
    // directly as slots there. Inserting or moving one would shift the arguments silently.
    enum role { A, B, P, Q, C_RE, C_IM, X_RE, X_IM, W, SEL };
    struct refusal {
        const char* what;
        // first_bad and second_bad name the two replaced arguments in no meaningful order; in most
        // cases the second is the one checked earlier. What decides is refused, the argument the
        // message must name.
        role first_bad;
        mx_ref first_value;
        role second_bad;
        mx_ref second_value;
        role refused;
        const char* mnemonic;
        bool aug_only;
    };
    // In the case with an empty width and a char selector both faults have the same identifier,
    // notScalar, so only the argument number in the message shows which was checked first. The
    // last two cases concern p and q, which cgk_eval does not take.
    const refusal cases[] = {
        {"complex C_re before short b", B, row({0.5}), C_RE, complex_row(4), C_RE, "complex", false},
        {"single a before single C_re", C_RE, single_row(4), A, single_row(2), A, "notDouble", false},
        {"short b before C_im rows", C_IM, mat(1, 4, {0.0, 0.5, -0.5, 0.25}), B, row({0.5}), B,
         "tooShort", false},
        {"C_im columns before short x_re", X_RE, col({0.0}), C_IM, mat(2, 1, {0.0, 0.5}), C_IM,
         "tooFewColumns", false},
        {"short x_im before empty width", W, empty(), X_IM, empty(), X_IM, "tooShort", false},
        {"empty width before char selector", SEL, text("2"), W, empty(), W, "notScalar", false},
        {"sparse p before short q", Q, row({-1.0}), P, sparse_row(2), P, "sparse", true},
        {"short q before C_re columns", C_RE, mat(2, 1, {0.5, -1.0}), Q, empty(), Q, "tooShort", true},
    };
    const cgk_data d;
    // Gives cgk_eval's slot for each role. P and Q have none, and their -1 must never be used as
    // an index: the cases that need them are skipped by aug_only before the lookup.
    const int eval_slot[] = {0, 1, -1, -1, 2, 3, 4, 5, 6, 7};
    const char* const names[] = {"cgk_eval", "cgk_eval_aug1", "cgk_eval_aug2", "cgk_eval_aug3"};
    for (const char* name : names) {
        const bool aug = std::string(name) != "cgk_eval";
        for (const refusal& c : cases) {
            if (c.aug_only && !aug) {
                continue;
            }
            const auto slot = [&](role r) { return aug ? static_cast<int>(r) : eval_slot[r]; };
            std::vector<mx_ref> args = aug ? aug_example_args(0.0) : eval_args(d, 0.0);
            args[static_cast<std::size_t>(slot(c.first_bad))] = c.first_value;
            args[static_cast<std::size_t>(slot(c.second_bad))] = c.second_value;
            SCOPED_TRACE(std::string(name) + ": " + c.what);
            const call_outcome out = call(name, args, 2);
            expect_refused(out, std::string("kafmex:") + name + ":" + c.mnemonic);
            // Messages count from 1, so X_IM is argument 8 for the aug evaluators and 6 for
            // cgk_eval. The blank at the end keeps "Argument 1" from also matching "Argument 10".
            const std::string argument = "Argument " + std::to_string(slot(c.refused) + 1) + " ";
            EXPECT_EQ(out.message.compare(0, argument.size(), argument), 0) << out.message;
        }
    }
}

TEST(CgkEvalAug, FirstLeavesItsInputsUnchanged)
{
    // The negated copies go to scratch memory, never into the inputs.
    const std::vector<mx_ref> args = aug_example_args(2.0);
    std::vector<std::vector<double>> before;
    for (const mx_ref& a : args) {
        before.push_back(snapshot(a));
    }
    expect_outputs(call("cgk_eval_aug1", args, 2), 2);
    for (std::size_t k = 0; k < args.size(); ++k) {
        EXPECT_EQ(snapshot(args[k]), before[k]) << "argument " << k + 1;
    }
}

#if defined(KAFMEX_OOM_CASE)
// In a child process whose address space leaves room for one scratch
// vector but not two: the call is refused with noMemory, returns no output,
// and has given back the first vector (a block of that size can be
// obtained again afterwards).
void run_out_of_memory_case()
{
    const std::size_t m = std::size_t(1) << 24;  // 128 MiB per vector
    const std::size_t bytes = m * sizeof(double);
    // N is 0, so no time goes into kernels and the dictionary parts hold no data, yet M is still
    // 2^24 and sets the size of the scratch vectors. The large input vectors must exist before the
    // limit is set, or creating them would fail instead.
    const std::vector<mx_ref> args = {
        mat(1, 0, {}), empty(), empty(), empty(),
        adopt(mxCreateDoubleMatrix(m, 0, mxREAL)), adopt(mxCreateDoubleMatrix(m, 0, mxREAL)),
        adopt(mxCreateDoubleMatrix(m, 1, mxREAL)), adopt(mxCreateDoubleMatrix(m, 1, mxREAL)),
        scalar(1.0), scalar(0.0)};
    // Loaded ahead of the limit, so that loading the library does not use up the address space
    // meant for the scratch vector.
    plugin("cgk_eval_aug1");
    limit_address_space(bytes + bytes / 2);
    const call_outcome out = call("cgk_eval_aug1", args, 2);
    // Exit code 3 stands for a wrong kind of failure, or none, and 4 for memory that was not given
    // back. The child cannot report through the test framework, so the code and the text on stderr
    // are all the parent sees.
    if (!out.failed || out.uncaught || out.id != "kafmex:cgk_eval_aug1:noMemory" ||
        out.stray_outputs != 0) {
        std::fprintf(stderr, "unexpected outcome: %s (%s)\n", out.id.c_str(),
                     out.message.c_str());
        std::_Exit(3);
    }
    // The limit is still in force. If the first vector were still held, only about half a vector
    // of address space would be left and this request would fail.
    void* again = std::malloc(bytes);
    if (again == nullptr) {
        std::fprintf(stderr, "scratch memory was not released\n");
        std::_Exit(4);
    }
    std::free(again);
    std::fprintf(stderr, "refused: %s\n", out.message.c_str());
    // Leaves at once, without destructors or exit handlers, which might need memory under the
    // limit. The line before it is already out, since stderr is not buffered.
    std::_Exit(0);
}
#endif

TEST(CgkEvalAug, FirstRefusesWhenScratchMemoryRunsOut)
{
#if !defined(KAFMEX_OOM_CASE)
    GTEST_SKIP() << "needs Linux's address-space limit without a sanitizer runtime";
#else
    // The statement runs in a child process, so the limit never touches the remaining tests. Both
    // the exit code and the text on stderr have to match.
    EXPECT_EXIT(run_out_of_memory_case(), ::testing::ExitedWithCode(0), "refused: Out of memory");
#endif
}

// ----------------------------------------------------------------- cgk_probe

// Worked example: N = 2 centres 0 and 1 + 0.5i (M = 1), x = 0.5 + 0.25i.
std::vector<mx_ref> probe_args(double l, double sel)
{
    // The width comes before the selector here: slot 6 is the prefix length L, slot 7 the width 1
    // and slot 8 the selector.
    return {row({1.0, 2.0}), row({0.5, -1.0}), mat(1, 2, {0.0, 1.0}), mat(1, 2, {0.0, 0.5}),
            col({0.5}),      col({0.25}),      scalar(l),             scalar(1.0),
            scalar(sel)};
}

TEST(CgkProbe, WorkedExampleWithBothSelectors)
{
    // Each centre adds 2 * a * Re(k) to the first output and -2 * b * Re(k) to the second. For
    // centre 0, Re(k) = exp(-0.1875) * cos(0.25), about 0.80326, which gives the L = 1 values
    // 1.60651 and -0.80326. For the second centre Re(k) is about 1.0001, adding about 4.0004 and
    // 2.0002. L = 3 goes beyond the two columns and is cut to 2.
    const struct {
        double l;
        double s1;
        double s2;
    } cases[] = {{3.0, 5.60691364957, 1.19694360366}, {1.0, 1.60651322113, -0.803256610565}};
    for (const auto& c : cases) {
        for (double sel : {0.0, 2.0}) {
            SCOPED_TRACE("L " + std::to_string(c.l) + " selector " + std::to_string(sel));
            const call_outcome out = call("cgk_probe", probe_args(c.l, sel), 2);
            expect_outputs(out, 2);
            EXPECT_NEAR(out.outputs[0], c.s1, 1e-11);
            EXPECT_NEAR(out.outputs[1], c.s2, 1e-11);
        }
    }
}

TEST(CgkProbe, PrefixIsClampedToTheColumnsOfArgumentOne)
{
    const call_outcome one = call("cgk_probe", probe_args(1.0, 0.0), 2);
    const call_outcome two = call("cgk_probe", probe_args(2.0, 0.0), 2);
    expect_outputs(one, 2);
    expect_outputs(two, 2);
    const struct {
        const char* what;
        double l;
        int k;  // expected prefix length
    } cases[] = {
        {"0.9 truncates to 0", 0.9, 0},
        {"0", 0.0, 0},
        {"-0.5 truncates to 0", -0.5, 0},
        {"negative", -3.0, 0},
        {"NaN", nan_value, 0},
        {"2^31", 2147483648.0, 0},
        {"-Inf", -std::numeric_limits<double>::infinity(), 0},
        {"1.9 truncates to 1", 1.9, 1},
        {"2.9 truncates to 2", 2.9, 2},
        {"L beyond N", 5.0, 2},
        {"2^31 - 1", 2147483647.0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const call_outcome out = call("cgk_probe", probe_args(c.l, 0.0), 2);
        expect_outputs(out, 2);
        if (c.k == 0) {
            EXPECT_EQ(out.outputs[0], 0.0);
            EXPECT_EQ(out.outputs[1], 0.0);
        } else {
            const call_outcome& want = c.k == 1 ? one : two;
            EXPECT_EQ(bits(out.outputs[0]), bits(want.outputs[0]));
            EXPECT_EQ(bits(out.outputs[1]), bits(want.outputs[1]));
        }
    }

    // a as a 2-by-1 column would give N = 1, one centre whatever L says:
    // refused.
    std::vector<mx_ref> args = probe_args(3.0, 0.0);
    args[0] = col({1.0, 2.0});
    // Refusing is safer than using one centre, since a caller with a transposed vector would
    // otherwise get a plausible but wrong sum.
    expect_refused(call("cgk_probe", args, 2), "kafmex:cgk_probe:notRow");

    // A dictionary (and coefficients) with no columns give 0 for any L.
    const call_outcome none = call("cgk_probe",
                                   {mat(1, 0, {}), empty(), mat(1, 0, {}), mat(1, 0, {}),
                                    col({0.5}), col({0.25}), scalar(4.0), scalar(1.0),
                                    scalar(0.0)},
                                   2);
    expect_outputs(none, 2);
    EXPECT_EQ(none.outputs[0], 0.0);
    EXPECT_EQ(none.outputs[1], 0.0);
}

TEST(CgkProbe, InputsNeedOnlyHoldThePrefix)
{
    // L = 1: one coefficient and one dictionary column are enough.
    const call_outcome full = call("cgk_probe", probe_args(1.0, 0.0), 2);
    const call_outcome out = call("cgk_probe",
                                  {row({1.0, 2.0}), row({0.5}), mat(1, 1, {0.0}),
                                   mat(1, 1, {0.0}), col({0.5}), col({0.25}), scalar(1.0),
                                   scalar(1.0), scalar(0.0)},
                                  2);
    expect_outputs(out, 2);
    // The second coefficient of a and the absent second centre must not matter. The lengths are
    // checked against the prefix and not against the two columns of a.
    EXPECT_EQ(bits(out.outputs[0]), bits(full.outputs[0]));
    EXPECT_EQ(bits(out.outputs[1]), bits(full.outputs[1]));
}

TEST(CgkProbe, DoesNotDependOnTheSelector)
{
    std::mt19937 gen(314u);
    for (int trial = 0; trial < 30; ++trial) {
        const aug_problem r = random_problem(gen);
        // Runs through -1 to 5, so empty, partial and over-long prefixes all occur against the
        // random N of 0 to 5.
        const double l = static_cast<double>(trial % 7) - 1.0;
        const call_outcome plain = call("cgk_probe",
                                        {row(r.a), row(r.b), mat(r.m, r.n, r.c_re),
                                         mat(r.m, r.n, r.c_im), col(r.x_re), col(r.x_im),
                                         scalar(l), scalar(r.w), scalar(0.0)},
                                        2);
        const call_outcome conj = call("cgk_probe",
                                       {row(r.a), row(r.b), mat(r.m, r.n, r.c_re),
                                        mat(r.m, r.n, r.c_im), col(r.x_re), col(r.x_im),
                                        scalar(l), scalar(r.w), scalar(2.0)},
                                       2);
        expect_outputs(plain, 2);
        expect_outputs(conj, 2);
        // The selector exchanges the kernel and its conjugate, but the sum holds both, which is
        // twice the real part either way. The imaginary parts must cancel without any trace in the
        // rounding.
        EXPECT_EQ(bits(plain.outputs[0]), bits(conj.outputs[0])) << trial;
        EXPECT_EQ(bits(plain.outputs[1]), bits(conj.outputs[1])) << trial;
    }
}

TEST(CgkProbe, RefusesInputsShorterThanThePrefix)
{
    struct refusal {
        const char* what;
        int slot;
        mx_ref value;
        const char* id;
    };
    // L is 3 in the base arguments and N is 2, so the prefix K is 2, and each short input here
    // lacks exactly what that prefix needs.
    const refusal cases[] = {
        {"b shorter than K", 1, row({0.5}), "kafmex:cgk_probe:tooShort"},
        {"a with K columns but no rows", 0, mat(0, 2, {}), "kafmex:cgk_probe:tooShort"},
        {"C_re with fewer than K columns", 2, mat(1, 1, {0.0}), "kafmex:cgk_probe:tooFewColumns"},
        {"C_im with fewer than K columns", 3, mat(1, 1, {0.0}), "kafmex:cgk_probe:tooFewColumns"},
        {"C_im with other rows", 3, mat(2, 2, {0.0, 0.0, 0.5, 0.0}),
         "kafmex:cgk_probe:rowMismatch"},
        {"x_re shorter than M", 4, empty(), "kafmex:cgk_probe:tooShort"},
        {"x_im shorter than M", 5, empty(), "kafmex:cgk_probe:tooShort"},
        {"sparse b", 1, sparse_row(2), "kafmex:cgk_probe:sparse"},
        {"char L", 6, text("3"), "kafmex:cgk_probe:notScalar"},
        {"empty width", 7, empty(), "kafmex:cgk_probe:notScalar"},
    };
    for (const refusal& c : cases) {
        std::vector<mx_ref> args = probe_args(3.0, 0.0);
        args[static_cast<std::size_t>(c.slot)] = c.value;
        SCOPED_TRACE(c.what);
        expect_refused(call("cgk_probe", args, 2), c.id);
    }
}

// ------------------------------------------------------------- cgk_norm_step

// Worked example: centres 0, 1 + 0.5i, 0.5 + 0.25i (M = 1), window 2..3.
std::vector<mx_ref> norm_step_args(double s, double e, double r, double sel)
{
    // Coefficients and cross vector hold only the window's n = e - s + 1 = 2 entries, while the
    // dictionary keeps all three columns and is addressed by s and e, counted from 1.
    return {row({1.0, 0.5}), row({0.5, 1.0}), mat(1, 3, {0.0, 1.0, 0.5}),
            mat(1, 3, {0.0, 0.5, 0.25}), row({0.2, 0.1}), row({0.3, -0.1}), scalar(s),
            scalar(e), scalar(r), scalar(sel), scalar(1.0)};
}

TEST(CgkNormStep, WorkedExampleWithBothSelectors)
{
    for (double sel : {0.0, 2.0}) {
        const call_outcome out = call("cgk_norm_step", norm_step_args(2.0, 3.0, 1.0, sel), 1);
        expect_outputs(out, 1);
        // The square is about 14.90617. The diagonal kernel values e and exp(0.25) give 2 * 1.25 *
        // (2.71828 + 1.28403) = 10.00577, and the off-diagonal pair about 4.00040. The remaining
        // 0.9 is r^2 + 2 * (-0.05), where -0.05 = 0.2 - 0.25 is the cross sum with the
        // coefficients paired to u and v in reverse order; pairing them in the same order would
        // give 0.2 and not this result.
        EXPECT_NEAR(out.outputs[0], 3.86085075357, 1e-11) << sel;
    }
    // Fractional bounds truncate: 2.9 and 3.6 give the window 2..3.
    const call_outcome exact = call("cgk_norm_step", norm_step_args(2.0, 3.0, 1.0, 0.0), 1);
    const call_outcome frac = call("cgk_norm_step", norm_step_args(2.9, 3.6, 1.0, 0.0), 1);
    expect_outputs(frac, 1);
    EXPECT_EQ(bits(frac.outputs[0]), bits(exact.outputs[0]));
}

TEST(CgkNormStep, EmptyWindowGivesTheAbsolutePreviousNorm)
{
    // A bound outside int32, or NaN, becomes a very negative integer, so such an e lies before s
    // and the window is empty. The last case shows that this is decided before s is compared with
    // the column count.
    const struct {
        const char* what;
        double s;
        double e;
    } cases[] = {
        {"e < s", 3.0, 2.0},
        {"e = 0", 1.0, 0.0},
        {"e NaN", 2.0, nan_value},
        {"e 2^31", 1.0, 2147483648.0},
        {"e -Inf", 1.0, -std::numeric_limits<double>::infinity()},
        {"s far beyond the columns, e < s", 1e9, 5e8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty window reads nothing: empty coefficients and cross
        // vector, and an imaginary dictionary with no columns, are accepted.
        const call_outcome out = call("cgk_norm_step",
                                      {empty(), empty(), mat(1, 3, {0.0, 1.0, 0.5}), mat(1, 0, {}),
                                       empty(), empty(), scalar(c.s), scalar(c.e),
                                       scalar(-1.5), scalar(0.0), scalar(1.0)},
                                      1);
        expect_outputs(out, 1);
        ASSERT_EQ(out.outputs.size(), 1u);
        // Nothing is added to the square of the previous norm, so the result is sqrt(1.5^2). A
        // negative previous norm therefore comes back positive.
        EXPECT_EQ(out.outputs[0], 1.5);
    }
}

TEST(CgkNormStep, SingleRealCentre)
{
    // s = e = 1 on the real centre 0: sqrt(r^2 + 2(a u - b v) + 2(a^2 + b^2)).
    const call_outcome out = call("cgk_norm_step",
                                  {row({0.75}), row({-0.5}), mat(1, 3, {0.0, 1.0, 0.5}),
                                   mat(1, 3, {0.0, 0.5, 0.25}), row({0.5}), row({2.0}),
                                   scalar(1.0), scalar(1.0), scalar(2.0), scalar(0.0),
                                   scalar(1.5)},
                                  1);
    expect_outputs(out, 1);
    // The centre is real, so its kernel value with itself is 1 whatever the width, and kernel plus
    // conjugate give the factor 2. In numbers, pair is 1.625 and cross is 1.375.
    const double pair = (0.75 * 0.75 + -0.5 * -0.5) * 2.0;
    const double cross = 0.75 * 0.5 - -0.5 * 2.0;
    // The radicand is 4 + 2.75 + 1.625 = 8.375. Each step is exact in binary, so only the square
    // root rounds and the outputs can be compared for equality.
    EXPECT_EQ(out.outputs[0], std::sqrt((2.0 * 2.0 + 2.0 * cross) + pair));

    // A centre with imaginary part 0.5 (width 1) has diagonal value e.
    const call_outcome complex_centre =
        call("cgk_norm_step",
             {row({1.0}), row({0.0}), mat(1, 3, {0.0, 1.0, 0.5}), mat(1, 3, {0.0, 0.5, 0.25}),
              row({0.0}), row({0.0}), scalar(2.0), scalar(2.0), scalar(0.0), scalar(0.0),
              scalar(1.0)},
             1);
    expect_outputs(complex_centre, 1);
    // The difference c - conj(c) is 2 * 0.5i = i, its square is -1, and the kernel value is
    // exp(1). With a = 1, b = 0 and no previous norm, only 2 * e is left under the root.
    EXPECT_NEAR(complex_centre.outputs[0], std::sqrt(2.0 * 2.71828182846), 1e-11);
}

TEST(CgkNormStep, DoesNotDependOnTheSelector)
{
    std::mt19937 gen(2718u);
    for (int trial = 0; trial < 30; ++trial) {
        const std::size_t m = std::uniform_int_distribution<std::size_t>(0, 3)(gen);
        const std::size_t cols = std::uniform_int_distribution<std::size_t>(1, 5)(gen);
        // s is drawn from 1..cols and e from s..cols, so each window is valid and has at least one
        // centre. An empty or refused window would make the comparison below meaningless.
        const double s = static_cast<double>(
            std::uniform_int_distribution<std::size_t>(1, cols)(gen));
        const double e = static_cast<double>(
            std::uniform_int_distribution<std::size_t>(static_cast<std::size_t>(s), cols)(gen));
        // The number of centres in the window, both ends included; all four vectors are made
        // exactly this long.
        const std::size_t n = static_cast<std::size_t>(e - s + 1.0);
        const mx_ref c_re = mat(m, cols, uniform(gen, m * cols, -1.0, 1.0));
        const mx_ref c_im = mat(m, cols, uniform(gen, m * cols, -1.0, 1.0));
        const mx_ref a = row(uniform(gen, n, -1.0, 1.0));
        const mx_ref b = row(uniform(gen, n, -1.0, 1.0));
        const mx_ref u = row(uniform(gen, n, -0.2, 0.2));
        const mx_ref v = row(uniform(gen, n, -0.2, 0.2));
        const double w = uniform(gen, 1, 0.5, 2.0)[0];
        // One result for each selector, filled in loop order and compared after the loop.
        double result[2];
        int k = 0;
        for (double sel : {0.0, 2.0}) {
            const call_outcome out = call("cgk_norm_step",
                                          {a, b, c_re, c_im, u, v, scalar(s), scalar(e),
                                           scalar(1.25), scalar(sel), scalar(w)},
                                          1);
            expect_outputs(out, 1);
            result[k++] = out.outputs[0];
        }
        // Each centre pair enters through kernel plus conjugate, which the selector only
        // exchanges, so the norm has to be the same to the last bit.
        EXPECT_EQ(bits(result[0]), bits(result[1])) << trial;
    }
}

TEST(CgkNormStep, RefusesWindowsAndVectorsItCannotReadSafely)
{
    struct refusal {
        const char* what;
        int slot;
        mx_ref value;
        const char* id;
    };
    // The base window is 2..3 over three columns, so n is 2. An e of 4 is refused and not cut to
    // 3, unlike the prefix length of cgk_probe. The 3-by-1 C_im has as many elements as the right
    // 1-by-3 one, so only the row comparison can catch it.
    const refusal cases[] = {
        {"s = 0", 6, scalar(0.0), "kafmex:cgk_norm_step:window"},
        {"s = 0.5 truncates to 0", 6, scalar(0.5), "kafmex:cgk_norm_step:window"},
        {"s negative", 6, scalar(-1.0), "kafmex:cgk_norm_step:window"},
        // NaN (and anything beyond int32) becomes the most negative int:
        // e - s + 1 would wrap in int32 and must not become a read.
        {"s NaN", 6, scalar(nan_value), "kafmex:cgk_norm_step:window"},
        {"s -2^40", 6, scalar(-1099511627776.0), "kafmex:cgk_norm_step:window"},
        {"e beyond the columns", 7, scalar(4.0), "kafmex:cgk_norm_step:window"},
        {"e far beyond the columns", 7, scalar(2147483647.0), "kafmex:cgk_norm_step:window"},
        {"a shorter than n", 0, row({1.0}), "kafmex:cgk_norm_step:tooShort"},
        {"b shorter than n", 1, row({0.5}), "kafmex:cgk_norm_step:tooShort"},
        {"u shorter than n", 4, row({0.2}), "kafmex:cgk_norm_step:tooShort"},
        {"v shorter than n", 5, empty(), "kafmex:cgk_norm_step:tooShort"},
        {"C_im with fewer than e columns", 3, mat(1, 2, {0.0, 0.5}),
         "kafmex:cgk_norm_step:tooFewColumns"},
        {"C_im with other rows", 3, mat(3, 1, {0.0, 0.5, 0.25}),
         "kafmex:cgk_norm_step:rowMismatch"},
        {"int32 dictionary", 2, int32_row(3), "kafmex:cgk_norm_step:notDouble"},
        {"complex u", 4, complex_row(2), "kafmex:cgk_norm_step:complex"},
        {"empty previous norm", 8, empty(), "kafmex:cgk_norm_step:notScalar"},
        {"char width", 10, text("1"), "kafmex:cgk_norm_step:notScalar"},
    };
    for (const refusal& c : cases) {
        std::vector<mx_ref> args = norm_step_args(2.0, 3.0, 1.0, 0.0);
        args[static_cast<std::size_t>(c.slot)] = c.value;
        SCOPED_TRACE(c.what);
        expect_refused(call("cgk_norm_step", args, 1), c.id);
    }
}

} // namespace
