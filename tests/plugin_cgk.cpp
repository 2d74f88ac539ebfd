// Complex-kernel plug-ins through the stand-in host, each loaded from its
// built file.

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

const double nan_value = std::numeric_limits<double>::quiet_NaN();

// The shared example: M = 2, N = 2, w = 2.
struct cgk_data {
    mx_ref a = row({1.0, -0.5});
    mx_ref b = row({0.5, 2.0});
    mx_ref c_re = mat(2, 2, {0.5, -1.0, 1.0, 0.0});
    mx_ref c_im = mat(2, 2, {0.0, 0.5, -0.5, 0.25});
    mx_ref x_re = col({0.0, 0.5});
    mx_ref x_im = col({0.25, 0.0});
    mx_ref w = scalar(2.0);
};

std::vector<mx_ref> eval_args(const cgk_data& d, double conj_select)
{
    return {d.a, d.b, d.c_re, d.c_im, d.x_re, d.x_im, d.w, scalar(conj_select)};
}

// ----------------------------------------------------------------- cgk_eval

TEST(CgkEval, WorkedExampleWithBothSelectors)
{
    const cgk_data d;
    const struct {
        double sel;
        double re;
        double im;
    } cases[] = {{0.0, 0.550295, -1.651003}, {2.0, -0.190455, -1.866162}};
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
    EXPECT_NE(bits(plain.outputs[0]), bits(conj.outputs[0]));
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
    expect_outputs(out, 2);
    EXPECT_EQ(out.outputs[0], 0.0);
    EXPECT_EQ(out.outputs[1], 0.0);

    // a as a 2-by-1 column has one column: only centre 0 takes part, which
    // equals the call on the first coefficient and first centre alone.
    out = call("cgk_eval", {col({1.0, -0.5}), d.b, d.c_re, d.c_im, d.x_re, d.x_im, d.w, scalar(0.0)},
               2);
    const call_outcome first = call("cgk_eval",
                                    {row({1.0}), row({0.5}), mat(2, 1, {0.5, -1.0}),
                                     mat(2, 1, {0.0, 0.5}), d.x_re, d.x_im, d.w, scalar(0.0)},
                                    2);
    expect_outputs(out, 2);
    expect_outputs(first, 2);
    EXPECT_EQ(bits(out.outputs[0]), bits(first.outputs[0]));
    EXPECT_EQ(bits(out.outputs[1]), bits(first.outputs[1]));

    // Columns beyond N do not change the result.
    const call_outcome wide = call("cgk_eval",
                                   {d.a, d.b, mat(2, 3, {0.5, -1.0, 1.0, 0.0, 9.0, 9.0}),
                                    mat(2, 3, {0.0, 0.5, -0.5, 0.25, -7.0, 3.0}), d.x_re,
                                    d.x_im, d.w, scalar(0.0)},
                                   2);
    const call_outcome exact = call("cgk_eval", eval_args(d, 0.0), 2);
    expect_outputs(wide, 2);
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
    for (int i = 0; i < 2; ++i) {
        double s = 0.0;
        for (int k = 0; k < 2; ++k) {
            const double dk = c[2 * i + k] - x[k];
            s += dk * dk;
        }
        const double g = std::exp(-((s / 2.0) / 2.0));
        want_re += a[i] * g;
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
        EXPECT_EQ(bits(pos.outputs[0]), bits(neg.outputs[0]));
        EXPECT_EQ(bits(pos.outputs[1]), bits(neg.outputs[1]));
    }
    const call_outcome zero = call("cgk_eval",
                                   {d.a, d.b, d.c_re, d.c_im, d.x_re, d.x_im, scalar(0.0),
                                    scalar(0.0)},
                                   2);
    expect_outputs(zero, 2);
    EXPECT_TRUE(std::isnan(zero.outputs[0]));
    EXPECT_TRUE(std::isnan(zero.outputs[1]));
}

TEST(CgkEval, ScalarsMayBeAnyNonEmptyNumericOrLogical)
{
    const cgk_data d;
    const call_outcome want = call("cgk_eval", eval_args(d, 2.0), 2);
    // Width 2 as int32, selector 2 as the first element of a longer array.
    mx_ref w = int32_row(1);
    static_cast<std::int32_t*>(mxGetData(w.get()))[0] = 2;
    const call_outcome out = call("cgk_eval",
                                  {d.a, d.b, d.c_re, d.c_im, d.x_re, d.x_im, w,
                                   row({2.0, 0.0, 0.0})},
                                  2);
    expect_outputs(out, 2);
    EXPECT_EQ(bits(out.outputs[0]), bits(want.outputs[0]));
    EXPECT_EQ(bits(out.outputs[1]), bits(want.outputs[1]));
    const call_outcome logical = call("cgk_eval",
                                      {d.a, d.b, d.c_re, d.c_im, d.x_re, d.x_im, logical_row(1),
                                       scalar(0.0)},
                                      2);
    expect_outputs(logical, 2);
}

TEST(CgkEval, RefusesInputsItCannotReadSafely)
{
    const cgk_data d;
    struct refusal {
        const char* what;
        int slot;
        mx_ref value;
        const char* id;
    };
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
    args[2] = adopt(mxCreateDoubleMatrix(big, 0, mxREAL));
    expect_refused(call("cgk_eval", args, 2), "kafmex:cgk_eval:tooLarge");
    args = eval_args(d, 0.0);
    args[0] = adopt(mxCreateDoubleMatrix(0, big, mxREAL));
    expect_refused(call("cgk_eval", args, 2), "kafmex:cgk_eval:tooLarge");
}

TEST(CgkEval, LeavesItsInputsUnchanged)
{
    const cgk_data d;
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

} // namespace
