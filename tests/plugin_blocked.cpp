// The plug-ins evaluate their kernels a block of centres at a time. Each
// one is checked here against a one-centre-at-a-time reference written with
// the core's one-pair kernels in the documented order: a seeded battery of
// dictionaries with N that does and does not divide by the block size,
// every non-NaN output bit-identical. One table row per plug-in.

#define KAFMEX_KERNELS_ONLY
#include "kafmex.h"

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// One seeded problem: a split complex dictionary of n_cols columns, a split
// input vector, two split coefficient vectors and a cross vector.
struct problem {
    std::int32_t m = 0;
    std::int32_t n = 0;      // centres used
    std::int32_t n_cols = 0; // dictionary columns (n or more)
    std::vector<double> c_re, c_im, x_re, x_im, a, b, p, q, u, v;
    double width = 1.0;
    double sel = 0.0;
};

problem make_problem(std::mt19937_64& rng, std::int32_t m, std::int32_t n,
                     double sel)
{
    std::normal_distribution<double> normal(0.0, 1.0);
    problem pr;
    pr.m = m;
    pr.n = n;
    pr.n_cols = n + 2;
    auto fill = [&](std::vector<double>& v, std::size_t count) {
        v.resize(count);
        for (double& x : v) {
            x = normal(rng);
        }
    };
    const std::size_t cells = static_cast<std::size_t>(m) * pr.n_cols;
    fill(pr.c_re, cells);
    fill(pr.c_im, cells);
    fill(pr.x_re, static_cast<std::size_t>(m));
    fill(pr.x_im, static_cast<std::size_t>(m));
    for (std::vector<double>* coef : {&pr.a, &pr.b, &pr.p, &pr.q, &pr.u, &pr.v}) {
        fill(*coef, static_cast<std::size_t>(pr.n_cols));
    }
    // Exponents and phases of order 1, so the phases spread over the
    // library's sin and cos ranges.
    pr.width = 2.0 * std::sqrt(std::sqrt(m + 1.0)) * (0.5 + std::abs(normal(rng)));
    pr.sel = sel;
    return pr;
}

mx_ref row_of(const std::vector<double>& v, std::int32_t count)
{
    return row(std::vector<double>(v.begin(), v.begin() + count));
}

mx_ref dict(const problem& pr, const std::vector<double>& cells)
{
    return mat(static_cast<std::size_t>(pr.m), static_cast<std::size_t>(pr.n_cols), cells);
}

mx_ref column_of(const std::vector<double>& v)
{
    return col(v);
}

struct plugin_row {
    const char* name;
    int n_out;
    std::function<std::vector<mx_ref>(const problem&)> args;
    std::function<std::vector<double>(const problem&)> reference;
};

// ------------------------------------------------------ references, in order

std::vector<double> cgk_eval_reference(const problem& pr)
{
    const bool conj = selects_conj(pr.sel);
    double sum_a = 0.0;
    double sum_b = 0.0;
    for (std::int32_t i = 0; i < pr.n; ++i) {
        const std::size_t off = static_cast<std::size_t>(i) * pr.m;
        const complex_value k = cgauss_kernel_sel(pr.c_re.data() + off, pr.c_im.data() + off,
                                                  pr.x_re.data(), pr.x_im.data(), pr.m,
                                                  pr.width, conj);
        sum_a = (sum_a + pr.a[i] * k.re) + pr.b[i] * k.im;
        sum_b = (sum_b + pr.a[i] * k.im) - pr.b[i] * k.re;
    }
    return {sum_a, sum_b};
}

const plugin_row rows[] = {
    {"cgk_eval", 2,
     [](const problem& pr) {
         return std::vector<mx_ref>{row_of(pr.a, pr.n), row_of(pr.b, pr.n), dict(pr, pr.c_re),
                                    dict(pr, pr.c_im), column_of(pr.x_re),
                                    column_of(pr.x_im), scalar(pr.width), scalar(pr.sel)};
     },
     cgk_eval_reference},
};

::testing::AssertionResult same_value(double got, double want)
{
    if ((std::isnan(got) && std::isnan(want)) || bits(got) == bits(want)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << got << " instead of " << want;
}

TEST(BlockedPlugins, MatchOneCentreAtATimeBitForBit)
{
    // Centre counts around multiples of the block size, and dimensions from
    // none to several vector registers' worth.
    const std::int32_t ns[] = {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 64, 100, 257};
    const std::int32_t ms[] = {0, 1, 2, 5, 13};
    for (const plugin_row& r : rows) {
        std::mt19937_64 rng(99);
        for (std::int32_t n : ns) {
            for (std::int32_t m : ms) {
                for (double sel : {0.0, 2.0}) {
                    const problem pr = make_problem(rng, m, n, sel);
                    const call_outcome out = call(r.name, r.args(pr), r.n_out);
                    expect_outputs(out, static_cast<std::size_t>(r.n_out));
                    const std::vector<double> want = r.reference(pr);
                    for (int k = 0; k < r.n_out && k < static_cast<int>(out.outputs.size()); ++k) {
                        EXPECT_TRUE(same_value(out.outputs[k], want[k]))
                            << r.name << " n=" << n << " m=" << m << " sel=" << sel
                            << " output " << k + 1;
                    }
                }
            }
        }
    }
}

TEST(BlockedPlugins, NonFiniteDataPropagateAsOneAtATime)
{
    // A zero width, an infinite and a NaN component inside and outside the
    // first block: the outputs are those of the reference (NaN for NaN).
    for (const plugin_row& r : rows) {
        std::mt19937_64 rng(5);
        for (int variant = 0; variant < 4; ++variant) {
            problem pr = make_problem(rng, 3, 21, 0.0);
            if (variant == 0) {
                pr.width = 0.0;
            } else if (variant == 1) {
                pr.c_re[4] = std::numeric_limits<double>::infinity();
            } else if (variant == 2) {
                pr.c_im[3 * 18 + 1] = std::numeric_limits<double>::quiet_NaN();
            } else {
                pr.x_re[0] = 1e200;
            }
            const call_outcome out = call(r.name, r.args(pr), r.n_out);
            expect_outputs(out, static_cast<std::size_t>(r.n_out));
            const std::vector<double> want = r.reference(pr);
            for (int k = 0; k < r.n_out && k < static_cast<int>(out.outputs.size()); ++k) {
                EXPECT_TRUE(same_value(out.outputs[k], want[k]))
                    << r.name << " variant " << variant << " output " << k + 1;
            }
        }
    }
}

} // namespace
