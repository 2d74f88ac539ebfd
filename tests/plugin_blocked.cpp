// The plug-ins evaluate their kernels a block of centres at a time. Each
// one is checked here against a one-centre-at-a-time reference written with
// the core's one-pair kernels in the documented order: a seeded battery of
// dictionaries with N that does and does not divide by the block size,
// every non-NaN output bit-identical. One table row per plug-in.

#define KAFMEX_KERNELS_ONLY
#include "mex/kafmex.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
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
    // c_re and c_im hold the dictionary column by column, so component k of centre i is at i * m +
    // k; x_re and x_im have m elements. The six coefficient vectors have n_cols elements, of which
    // the plug-ins are handed the first n.
    std::vector<double> c_re, c_im, x_re, x_im, a, b, p, q, u, v;
    double width = 1.0;
    double sel = 0.0;
};

// The draws are taken from rng in a fixed order: both dictionary halves, both input halves, the
// six coefficient vectors, then the width. The generator carries on from one call to the next, so
// another draw here, or another order, changes every later problem of the same seed. The standard
// leaves the distribution's sequence to the library, which does no harm because both sides of each
// comparison work from the same problem.
problem make_problem(std::mt19937_64& rng, std::int32_t m, std::int32_t n,
                     double sel)
{
    std::normal_distribution<double> normal(0.0, 1.0);
    problem pr;
    pr.m = m;
    pr.n = n;
    // Two columns more than n. With n = 8 there are 10: the norm updates' window ends at column 9
    // (1-based), one past the first n, and no reference reads column 10, so a plug-in that took
    // its count from the dictionary's width would add terms the reference lacks.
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
    // Copies the first count values, so count must not exceed v's length; a count of 0 gives an
    // empty row, the n = 0 case.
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

// Ties a plug-in to its check. args and reference get the same problem; reference must return at
// least n_out values in the plug-in's output order, since the tests index them up to n_out.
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
    // Adds conj(a + ib) * k for each centre: the real part is a * k.re + b * k.im, the imaginary
    // part a * k.im - b * k.re.
    for (std::int32_t i = 0; i < pr.n; ++i) {
        const std::size_t off = static_cast<std::size_t>(i) * pr.m;
        const complex_value k = cgauss_kernel_sel(pr.c_re.data() + off, pr.c_im.data() + off,
                                                  pr.x_re.data(), pr.x_im.data(), pr.m,
                                                  pr.width, conj);
        // Both products are added to the running sum one after the other, and the brackets fix
        // that. With a sum of 1e16 and two products of 1, this order stays at 1e16, since each
        // lone 1 is rounded away, while adding the products first gives 1e16 + 2.
        sum_a = (sum_a + pr.a[i] * k.re) + pr.b[i] * k.im;
        sum_b = (sum_b + pr.a[i] * k.im) - pr.b[i] * k.re;
    }
    return {sum_a, sum_b};
}

// Kernel values, one pair at a time.
complex_value ck(const problem& pr, std::int32_t col, bool conj)
{
    const std::size_t off = static_cast<std::size_t>(col) * pr.m;
    return cgauss_kernel_sel(pr.c_re.data() + off, pr.c_im.data() + off, pr.x_re.data(),
                             pr.x_im.data(), pr.m, pr.width, conj);
}

complex_value ck_pair(const problem& pr, std::int32_t i, std::int32_t j, bool conj)
{
    const std::size_t oi = static_cast<std::size_t>(i) * pr.m;
    const std::size_t oj = static_cast<std::size_t>(j) * pr.m;
    return cgauss_kernel_sel(pr.c_re.data() + oi, pr.c_im.data() + oi, pr.c_re.data() + oj,
                             pr.c_im.data() + oj, pr.m, pr.width, conj);
}

double rk(const problem& pr, std::int32_t col)
{
    // Reads the real halves alone, so c_im and x_im, though drawn, have no part in the rows built
    // on this.
    return gauss_kernel(pr.c_re.data() + static_cast<std::size_t>(col) * pr.m, pr.x_re.data(),
                        pr.m, pr.width);
}

double rk_pair(const problem& pr, std::int32_t i, std::int32_t j)
{
    return gauss_kernel(pr.c_re.data() + static_cast<std::size_t>(i) * pr.m,
                        pr.c_re.data() + static_cast<std::size_t>(j) * pr.m, pr.m, pr.width);
}

// Window of the norm updates: columns 2 .. n + 1 (1-based), so the window
// does not start at the dictionary's first column.
const std::int32_t window_start = 2;
// Norm handed to the norm-step plug-ins, whose references square it and add the new terms to the
// square. A strongly negative cross sum can push the root's argument below zero; both sides are
// then NaN, which same_value accepts.
const double previous_norm = 0.7;

// All forms add conj(a + ib) * k and then a second term made of p and q; form picks that term.
// Form 1 evaluates a second kernel on conjugated data, form 2 uses the conjugate of the same k,
// and any other value takes the third branch, where one value from the _1div kernels serves both
// terms.
std::vector<double> aug_reference(const problem& pr, int form)
{
    const bool conj = selects_conj(pr.sel);
    // One element more than m, so that for m = 0 the vectors still own storage and data() points
    // at it.
    std::vector<double> z(static_cast<std::size_t>(pr.m) + 1);
    std::vector<double> y(static_cast<std::size_t>(pr.m) + 1);
    // x with its imaginary part negated is the same for every centre, so it is prepared once; z is
    // the centre's counterpart and is refilled in the loop.
    for (std::int32_t k = 0; k < pr.m; ++k) {
        y[k] = -pr.x_im[k];
    }
    double sa = 0.0;
    double sb = 0.0;
    for (std::int32_t i = 0; i < pr.n; ++i) {
        const std::size_t off = static_cast<std::size_t>(i) * pr.m;
        const double a = pr.a[i], b = pr.b[i], p = pr.p[i], q = pr.q[i];
        if (form == 1) {
            for (std::int32_t k = 0; k < pr.m; ++k) {
                z[k] = -pr.c_im[off + k];
            }
            const complex_value k1 = ck(pr, i, conj);
            const complex_value k2 = cgauss_kernel_sel(pr.c_re.data() + off, z.data(),
                                                       pr.x_re.data(), y.data(), pr.m,
                                                       pr.width, conj);
            sa = (((sa + a * k1.re) + b * k1.im) + p * k2.re) + q * k2.im;
            sb = (((sb + a * k1.im) - b * k1.re) + p * k2.im) - q * k2.re;
        } else if (form == 2) {
            const complex_value k = ck(pr, i, conj);
            // The p and q terms amount to conj(p + iq) * conj(k): real part p * k.re - q * k.im,
            // imaginary part -(p * k.im) - q * k.re. Hence the two signs that differ from the
            // other forms.
            sa = (((sa + a * k.re) + b * k.im) + p * k.re) - q * k.im;
            sb = (((sb + a * k.im) - b * k.re) - p * k.im) - q * k.re;
        } else {
            const double* u_re = pr.c_re.data() + off;
            const double* u_im = pr.c_im.data() + off;
            const complex_value k =
                conj ? cgauss_kernel_conj_1div(u_re, u_im, pr.x_re.data(), pr.x_im.data(),
                                               pr.m, pr.width)
                     : cgauss_kernel_1div(u_re, u_im, pr.x_re.data(), pr.x_im.data(), pr.m,
                                          pr.width);
            sa = (((sa + a * k.re) + b * k.im) + p * k.re) + q * k.im;
            sb = (((sb + a * k.im) - b * k.re) + p * k.im) - q * k.re;
        }
    }
    return {sa, sb};
}

std::vector<mx_ref> aug_args(const problem& pr)
{
    return {row_of(pr.a, pr.n), row_of(pr.b, pr.n), row_of(pr.p, pr.n), row_of(pr.q, pr.n),
            dict(pr, pr.c_re), dict(pr, pr.c_im), column_of(pr.x_re), column_of(pr.x_im),
            scalar(pr.width), scalar(pr.sel)};
}

// Each row takes part in all the tests below. The name is what call() is given to find the
// plug-in, and a name with "norm" in it gets the smaller centre count in the thread test, so a new
// row of quadratic cost should carry that word.
const plugin_row rows[] = {
    {"cgk_eval", 2,
     [](const problem& pr) {
         return std::vector<mx_ref>{row_of(pr.a, pr.n), row_of(pr.b, pr.n), dict(pr, pr.c_re),
                                    dict(pr, pr.c_im), column_of(pr.x_re),
                                    column_of(pr.x_im), scalar(pr.width), scalar(pr.sel)};
     },
     cgk_eval_reference},
    {"cgk_eval_aug1", 2, aug_args, [](const problem& pr) { return aug_reference(pr, 1); }},
    {"cgk_eval_aug2", 2, aug_args, [](const problem& pr) { return aug_reference(pr, 2); }},
    {"cgk_eval_aug3", 2, aug_args, [](const problem& pr) { return aug_reference(pr, 3); }},
    {"cgk_probe", 2,
     [](const problem& pr) {
         // The count passed is n + 3, more than the n + 2 dictionary columns and the n
         // coefficients. The reference still sums n terms: for n = 8 the plug-in is told 11 and
         // has to stop after the 8 coefficients it has.
         return std::vector<mx_ref>{row_of(pr.a, pr.n), row_of(pr.b, pr.n), dict(pr, pr.c_re),
                                    dict(pr, pr.c_im), column_of(pr.x_re),
                                    column_of(pr.x_im), scalar(pr.n + 3.0), scalar(pr.width),
                                    scalar(pr.sel)};
     },
     [](const problem& pr) {
         const bool conj = selects_conj(pr.sel);
         double s1 = 0.0;
         double s2 = 0.0;
         for (std::int32_t i = 0; i < pr.n; ++i) {
             const complex_value k = ck(pr, i, conj);
             s1 = s1 + (pr.a[i] * 2.0) * k.re;
             // Subtracting from 0.0 leaves +0.0 when there are no centres. Negating a finished sum
             // would give -0.0, which differs in its bits and would not match.
             s2 = s2 - (pr.b[i] * 2.0) * k.re;
         }
         return std::vector<double>{s1, s2};
     }},
    {"cgk_norm_step", 1,
     [](const problem& pr) {
         // sel comes before width here, the other way round than in the eval rows. The window's
         // ends are inclusive: n = 8 gives 2 to 9, and n = 0 gives 2 to 1, an empty window.
         return std::vector<mx_ref>{row_of(pr.a, pr.n), row_of(pr.b, pr.n), dict(pr, pr.c_re),
                                    dict(pr, pr.c_im), row_of(pr.u, pr.n), row_of(pr.v, pr.n),
                                    scalar(window_start), scalar(window_start + pr.n - 1.0),
                                    scalar(previous_norm), scalar(pr.sel), scalar(pr.width)};
     },
     [](const problem& pr) {
         const bool conj = selects_conj(pr.sel);
         const std::int32_t first = window_start - 1;
         double pair_sum = 0.0;
         for (std::int32_t p = 0; p < pr.n; ++p) {
             // Runs over all n * n ordered pairs, the diagonal and both halves, row by row. Taking
             // one half and doubling it would add in another order and need not give the same
             // bits.
             for (std::int32_t q = 0; q < pr.n; ++q) {
                 const complex_value k = ck_pair(pr, first + p, first + q, conj);
                 const double pair = pr.a[p] * pr.a[q] + pr.b[p] * pr.b[q];
                 pair_sum = pair_sum + (pair * 2.0) * k.re;
             }
         }
         double cross = 0.0;
         for (std::int32_t j = 0; j < pr.n; ++j) {
             // u and v are read backwards: for n = 3 the pairs are a[0] with u[2], a[1] with u[1]
             // and a[2] with u[0]. The bracketed difference is rounded before it joins the sum.
             cross = cross + (pr.a[j] * pr.u[pr.n - 1 - j] - pr.b[j] * pr.v[pr.n - 1 - j]);
         }
         return std::vector<double>{
             std::sqrt((previous_norm * previous_norm + 2.0 * cross) + pair_sum)};
     }},
    {"pairk_eval", 2,
     [](const problem& pr) {
         return std::vector<mx_ref>{row_of(pr.a, pr.n), row_of(pr.b, pr.n), dict(pr, pr.c_re),
                                    column_of(pr.x_re), scalar(pr.width)};
     },
     [](const problem& pr) {
         double plus = 0.0;
         double minus = 0.0;
         for (std::int32_t i = 0; i < pr.n; ++i) {
             const double k = gauss_kernel_sqw(pr.c_re.data() + static_cast<std::size_t>(i) * pr.m,
                                               pr.x_re.data(), pr.m, pr.width);
             plus = plus + (pr.a[i] + pr.b[i]) * k;
             minus = minus + (pr.a[i] - pr.b[i]) * k;
         }
         return std::vector<double>{plus, minus};
     }},
    {"pairk_probe", 2,
     [](const problem& pr) {
         return std::vector<mx_ref>{row_of(pr.a, pr.n), row_of(pr.b, pr.n), dict(pr, pr.c_re),
                                    column_of(pr.x_re), scalar(pr.n + 3.0), scalar(pr.width)};
     },
     [](const problem& pr) {
         double sp = 0.0;
         double sq = 0.0;
         for (std::int32_t i = 0; i < pr.n; ++i) {
             const double k = rk(pr, i);
             sp = sp + (pr.a[i] * 2.0) * k;
             sq = sq - (pr.b[i] * 2.0) * k;
         }
         return std::vector<double>{sp, sq};
     }},
    {"pairk_norm", 1,
     [](const problem& pr) {
         return std::vector<mx_ref>{row_of(pr.a, pr.n), row_of(pr.b, pr.n), dict(pr, pr.c_re),
                                    scalar(pr.n), scalar(pr.width)};
     },
     [](const problem& pr) {
         double t = 0.0;
         for (std::int32_t i = 0; i < pr.n; ++i) {
             for (std::int32_t j = 0; j < pr.n; ++j) {
                 t = t + rk_pair(pr, i, j) * (pr.b[i] * pr.b[j] + pr.a[i] * pr.a[j]);
             }
         }
         return std::vector<double>{std::sqrt(t * 2.0)};
     }},
    {"pairk_norm_step", 1,
     [](const problem& pr) {
         return std::vector<mx_ref>{row_of(pr.a, pr.n), row_of(pr.b, pr.n), dict(pr, pr.c_re),
                                    row_of(pr.u, pr.n), row_of(pr.v, pr.n),
                                    scalar(window_start), scalar(window_start + pr.n - 1.0),
                                    scalar(previous_norm), scalar(pr.width)};
     },
     [](const problem& pr) {
         const std::int32_t first = window_start - 1;
         double sw = 0.0;
         for (std::int32_t p = 0; p < pr.n; ++p) {
             for (std::int32_t q = 0; q < pr.n; ++q) {
                 const double k = rk_pair(pr, first + p, first + q);
                 // For finite values, subtracting b[p] * (-b[q]) gives the same bits as adding
                 // b[p] * b[q], because negation is exact.
                 const double t = pr.a[p] * pr.a[q] - pr.b[p] * (-pr.b[q]);
                 sw = sw + t * k;
             }
         }
         double x = 0.0;
         for (std::int32_t j = 0; j < pr.n; ++j) {
             x = x + (pr.a[j] * pr.u[pr.n - 1 - j] - pr.b[j] * pr.v[pr.n - 1 - j]);
         }
         return std::vector<double>{
             std::sqrt((previous_norm * previous_norm + x * 2.0) + sw * 2.0)};
     }},
    {"realk_probe", 1,
     [](const problem& pr) {
         return std::vector<mx_ref>{row_of(pr.a, pr.n), dict(pr, pr.c_re), column_of(pr.x_re),
                                    scalar(pr.n), scalar(pr.width)};
     },
     [](const problem& pr) {
         double sum = 0.0;
         for (std::int32_t i = 0; i < pr.n; ++i) {
             sum = sum + rk(pr, i) * pr.a[i];
         }
         return std::vector<double>{sum};
     }},
    {"realk_norm", 1,
     [](const problem& pr) {
         return std::vector<mx_ref>{row_of(pr.a, pr.n), dict(pr, pr.c_re), scalar(pr.n),
                                    scalar(pr.width)};
     },
     [](const problem& pr) {
         double sum = 0.0;
         for (std::int32_t i = 0; i < pr.n; ++i) {
             for (std::int32_t j = 0; j < pr.n; ++j) {
                 sum = sum + (pr.a[i] * pr.a[j]) * rk_pair(pr, i, j);
             }
         }
         return std::vector<double>{std::sqrt(sum)};
     }},
    {"realk_norm_step", 1,
     [](const problem& pr) {
         return std::vector<mx_ref>{row_of(pr.a, pr.n), dict(pr, pr.c_re), row_of(pr.u, pr.n),
                                    scalar(window_start), scalar(window_start + pr.n - 1.0),
                                    scalar(previous_norm), scalar(pr.width)};
     },
     [](const problem& pr) {
         const std::int32_t first = window_start - 1;
         double pair_sum = 0.0;
         for (std::int32_t p = 0; p < pr.n; ++p) {
             for (std::int32_t q = 0; q < pr.n; ++q) {
                 pair_sum = pair_sum + (pr.a[p] * pr.a[q]) * rk_pair(pr, first + p, first + q);
             }
         }
         double cross = 0.0;
         for (std::int32_t j = 0; j < pr.n; ++j) {
             cross = cross + pr.a[j] * pr.u[pr.n - 1 - j];
         }
         return std::vector<double>{
             std::sqrt((previous_norm * previous_norm + 2.0 * cross) + pair_sum)};
     }},
};

::testing::AssertionResult same_value(double got, double want)
{
    // Compares bits, so +0.0 and -0.0 differ, while two NaNs agree whatever their payloads.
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
        // Seeded anew for each row, so a plug-in's problems do not depend on its place in the
        // table. Each row gets 13 * 5 * 2 = 130 problems.
        std::mt19937_64 rng(99);
        for (std::int32_t n : ns) {
            for (std::int32_t m : ms) {
                for (double sel : {0.0, 2.0}) {
                    const problem pr = make_problem(rng, m, n, sel);
                    const call_outcome out = call(r.name, r.args(pr), r.n_out);
                    expect_outputs(out, static_cast<std::size_t>(r.n_out));
                    const std::vector<double> want = r.reference(pr);
                    // expect_outputs has by then looked at the output count; the second bound
                    // keeps the loop from reading past what came back.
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

TEST(BlockedPlugins, SameBitsAtEveryThreadCount)
{
    // The workers forced on at every size, and at the default threshold
    // with calls large enough to take them: every output is the reference's
    // to the bit (the same check as above), so no thread count changes a
    // result. Centre counts that do and do not divide by the chunks.
    const std::int32_t ns[] = {1, 7, 8, 13, 37, 64, 101, 203};
    const char* const counts[] = {"1", "2", "3", "8", nullptr};
    for (const char* threads : counts) {
        SCOPED_TRACE(std::string("KAFMEX_THREADS=") + (threads != nullptr ? threads : "unset"));
        for (bool forced : {true, false}) {
            std::unique_ptr<forced_workers> env(new forced_workers(threads));
            if (!forced) {
                // Done after env is in place, so the thread count it set stays and just the size
                // threshold goes back to its default.
                set_env("KAFMEX_PARALLEL_MIN", nullptr);
            }
            for (const plugin_row& r : rows) {
                const bool norm = std::string(r.name).find("norm") != std::string::npos;
                std::mt19937_64 rng(17);
                std::vector<std::int32_t> sizes(std::begin(ns), std::end(ns));
                // The norm rows cost n * n kernels, so 150 centres, or 22500 pairs, are about the
                // work of 20001 centres in the other rows.
                if (!forced) {
                    // Large enough for the default threshold at M = 1.
                    sizes = {norm ? 150 : 20001};
                }
                for (std::int32_t n : sizes) {
                    for (std::int32_t m : {1, 5}) {
                        // Even counts take sel = 2 and odd ones 0, so both turn up without another
                        // loop: 8 and 64 get 2, 7 and 203 get 0.
                        const problem pr = make_problem(rng, m, n, n % 2 == 0 ? 2.0 : 0.0);
                        const call_outcome out = call(r.name, r.args(pr), r.n_out);
                        expect_outputs(out, static_cast<std::size_t>(r.n_out));
                        const std::vector<double> want = r.reference(pr);
                        for (int k = 0; k < r.n_out && k < static_cast<int>(out.outputs.size());
                             ++k) {
                            EXPECT_TRUE(same_value(out.outputs[k], want[k]))
                                << r.name << " n=" << n << " m=" << m << " output " << k + 1;
                        }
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
                // Index 4 is 3 * 1 + 1, the second component of the second centre. That column is
                // the first of the norm steps' window, so those rows meet it as well.
                pr.c_re[4] = std::numeric_limits<double>::infinity();
            } else if (variant == 2) {
                // The second component of centre 19, counted from 1. The pairk and realk rows are
                // not given c_im, so this variant changes nothing for them.
                pr.c_im[3 * 18 + 1] = std::numeric_limits<double>::quiet_NaN();
            } else {
                // Finite, but its square, 1e400, overflows to infinity. The norm rows take no x
                // and see an ordinary problem here.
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
