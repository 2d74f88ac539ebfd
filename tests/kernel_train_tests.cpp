// The training recursion of the core (filters/klms/klms.h, filters/klms/terms.h) without
// any host: the tiles handed out once each and each after what it waits
// for; the tiled solve, on one thread and on several draining the same
// tiles, against a plain sample-by-sample loop over the one-pair kernels.

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/pair_kernels.h"
#include "filters/klms/klms.h"

namespace {

// Returns the raw 64-bit pattern of a double, so a comparison tells 0.0 from -0.0 and a NaN can
// equal itself. The copy through memcpy avoids reading a double through an integer pointer, which
// the language leaves undefined.
std::uint64_t bits(double x)
{
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// Walks the plan's tiles in number order on one thread and keeps a counter per block. It shows
// that this order is a valid serial schedule; running tiles concurrently is left to the solve test
// below.
TEST(TrainTiles, EachTileOnceAndAfterWhatItWaitsFor)
{
    // Each pair is the number of centres held before the call and the number of new samples.
    for (const auto& size : {std::make_pair(0, 1), std::make_pair(0, 8), std::make_pair(0, 300),
                             std::make_pair(700, 5), std::make_pair(256, 2100),
                             std::make_pair(1, 9)}) {
        const train_plan p = make_train_plan(size.first, size.second);
        // next[j] is the row that block j's chain expects next, which is also how many of its rows
        // are done.
        std::vector<std::int32_t> next(static_cast<std::size_t>(p.blocks), 0);
        std::set<std::pair<std::int32_t, std::int32_t>> seen;
        for (std::int64_t t = 0; t < p.tiles; ++t) {
            std::int32_t first;
            std::int32_t j;
            const std::int32_t rows = train_tile_at(p, t, &first, &j);
            // A task: all the old rows on one block, or one new row.
            ASSERT_TRUE(j >= 0 && j < p.blocks) << t;
            // A tile that starts among the old rows must span all of them, and the next check
            // makes it start at row 0. With no old rows, each tile is a single row.
            ASSERT_EQ(rows, first < p.old_rows ? p.old_rows : 1) << t;
            ASSERT_TRUE(first == 0 || first >= p.old_rows) << t;
            for (std::int32_t row = first; row < first + rows; ++row) {
                // Block j needs the old rows and the new rows up to its own diagonal, row old_rows
                // + j. With 2 old rows, block 3 has rows 0 to 5.
                ASSERT_TRUE(row >= 0 && row <= p.old_rows + j) << t;
                ASSERT_TRUE(seen.insert({row, j}).second) << "tile " << row << "," << j << " twice";
                // Its block's chain has reached it, and a block's centres
                // are fixed (its diagonal done) before a tile uses them.
                ASSERT_EQ(next[static_cast<std::size_t>(j)], row) << "tile " << row << "," << j;
                // New row r holds the centres of block r - old_rows, whose diagonal is that same
                // row. With 2 old rows, row 3 needs block 1, whose counter becomes 4 once its
                // diagonal is done. The diagonal tile is exempt because it is the one that settles
                // those centres.
                if (row >= p.old_rows && row - p.old_rows != j) {
                    ASSERT_GT(next[static_cast<std::size_t>(row - p.old_rows)], row);
                }
                next[static_cast<std::size_t>(j)] = row + 1;
            }
        }
        // Each chain must end just past its diagonal, so a tile that was never handed out shows up
        // here.
        for (std::int32_t j = 0; j < p.blocks; ++j) {
            EXPECT_EQ(next[static_cast<std::size_t>(j)], p.old_rows + j + 1);
        }
    }
}

// The plain loop: each sample's sums over the centres before it, one pair
// at a time, in the plug-ins' order, then its step.
train_output plain_loop(const train_settings& set, const train_input& in, std::vector<double>* y_re,
                        std::vector<double>* y_im, std::vector<double>* coef_re,
                        std::vector<double>* coef_im, std::vector<double>* keep, double norm)
{
    const std::int32_t rows = in.rows;
    std::vector<const double*> c_re;
    std::vector<const double*> c_im;
    std::vector<double> a;
    std::vector<double> b;
    // The dictionary starts with the old centres, kept as pointers into the input rather than
    // copies. A missing imaginary coefficient counts as zero.
    for (std::int32_t q = 0; q < in.m0; ++q) {
        c_re.push_back(in.c_re + q * rows);
        c_im.push_back(in.c_im == nullptr ? nullptr : in.c_im + q * rows);
        a.push_back(in.a[q]);
        b.push_back(in.b == nullptr ? 0.0 : in.b[q]);
    }
    const train_shape sh{&set, rows};
    // This relies on the order of the enum: the kinds with a real kernel come before train_cklms.
    const bool complex_kernel = set.kind >= train_cklms;
    const int form = set.kind == train_wlklms ? set.form : 0;
    for (std::int32_t j = 0; j < in.n; ++j) {
        const double* xr = in.x_re + j * rows;
        const double* xi = in.x_im == nullptr ? nullptr : in.x_im + j * rows;
        // s[0] and s[1] are the real and imaginary output sums. s[2] and s[3] are filled only for
        // the complex kernels and stay zero otherwise.
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        bool inside = false;
        bool seen = false;
        // The dictionary grows as samples are admitted, so sample j meets the old centres first
        // and then the earlier admitted samples in order. Floating-point sums depend on that
        // order, and the results are compared bit for bit.
        for (std::size_t q = 0; q < a.size(); ++q) {
            double dist;
            if (!complex_kernel) {
                const double k = gauss_kernel(c_re[q], xr, rows, set.width);
                dist = sq_distance(c_re[q], xr, rows);
                if (set.kind == train_klms) {
                    s[0] = s[0] + k * a[q];
                } else {
                    s[0] = s[0] + (a[q] * 2.0) * k;
                    s[1] = s[1] - (b[q] * 2.0) * k;
                }
            } else {
                complex_value k;
                // Form 3 takes the one-division kernels with width_eval; the other forms take the
                // selector kernel with width.
                if (form == 3) {
                    k = set.conj ? cgauss_kernel_conj_1div(c_re[q], c_im[q], xr, xi, rows, set.width_eval)
                                 : cgauss_kernel_1div(c_re[q], c_im[q], xr, xi, rows, set.width_eval);
                } else {
                    k = cgauss_kernel_sel(c_re[q], c_im[q], xr, xi, rows, set.width, set.conj);
                }
                // This real part uses width and the selector kernel even for form 3, so there it
                // may differ from k.re.
                const double pre =
                    cgauss_kernel_sel(c_re[q], c_im[q], xr, xi, rows, set.width, set.conj).re;
                // Negating both imaginary parts evaluates the kernel on the conjugates of the
                // centre and the sample. Only form 1 uses the result.
                std::vector<double> neg_c(c_im[q], c_im[q] + rows);
                std::vector<double> neg_x(xi, xi + rows);
                for (double& v : neg_c) v = -v;
                for (double& v : neg_x) v = -v;
                const complex_value k2 =
                    cgauss_kernel_sel(c_re[q], neg_c.data(), xr, neg_x.data(), rows, set.width, set.conj);
                const double aq = a[q];
                const double bq = b[q];
                // Adds the conjugated coefficient times k. For a coefficient 1+2i and k = 3+4i,
                // the real part gains 3 + 8 = 11 and the imaginary part 4 - 6 = -2.
                if (form == 0) {
                    s[0] = (s[0] + aq * k.re) + bq * k.im;
                    s[1] = (s[1] + aq * k.im) - bq * k.re;
                } else if (form == 1) {
                    // Form 1 adds the same product again with k2, the kernel of the conjugated
                    // arguments.
                    s[0] = (((s[0] + aq * k.re) + bq * k.im) + aq * k2.re) + bq * k2.im;
                    s[1] = (((s[1] + aq * k.im) - bq * k.re) + aq * k2.im) - bq * k2.re;
                } else if (form == 2) {
                    // Form 2's second term is the conjugate of coefficient times k. With 1+2i and
                    // 3+4i it adds -5-10i to 11-2i, giving 6-12i. Collapsing this to 2*a*k.re
                    // would change the rounding, so the terms stay separate.
                    s[0] = (((s[0] + aq * k.re) + bq * k.im) + aq * k.re) - bq * k.im;
                    s[1] = (((s[1] + aq * k.im) - bq * k.re) - aq * k.im) - bq * k.re;
                } else {
                    // Form 3 adds the same product twice, term by term; doubling it once could
                    // round differently.
                    s[0] = (((s[0] + aq * k.re) + bq * k.im) + aq * k.re) + bq * k.im;
                    s[1] = (((s[1] + aq * k.im) - bq * k.re) + aq * k.im) - bq * k.re;
                }
                s[2] = s[2] + (aq * 2.0) * pre;
                s[3] = s[3] - (bq * 2.0) * pre;
                dist = 0.0;
                for (std::int32_t r = 0; r < rows; ++r) {
                    const double dr = c_re[q][r] - xr[r];
                    const double di = c_im[q][r] - xi[r];
                    dist = dist + (dr * dr + di * di);
                }
            }
            // A NaN distance counts neither as seen nor as inside, so seen stays false when the
            // dictionary is empty or no distance is a number. A distance equal to dist2 is inside.
            if (!std::isnan(dist)) {
                seen = true;
                inside = inside || !(dist > set.dist2);
            }
        }
        // The centre count passed is the one before this sample can join. The norm goes by
        // address, so it carries over from one sample to the next.
        const sample_step st = finish_sample(sh, xr, xi, in.d_re[j], in.d_im == nullptr ? 0.0 : in.d_im[j],
                                             s[0], s[1], s[2], s[3], inside, seen,
                                             static_cast<std::int64_t>(a.size()), &norm);
        y_re->push_back(st.y_re);
        y_im->push_back(st.y_im);
        // An admitted sample becomes a centre for the samples after it. Its index is recorded from
        // 1, so sample 0 is kept as 1.
        if (st.admitted) {
            c_re.push_back(xr);
            c_im.push_back(xi);
            a.push_back(st.cr);
            b.push_back(st.ci);
            coef_re->push_back(st.cr);
            coef_im->push_back(st.ci);
            keep->push_back(j + 1.0);
        }
    }
    // Only the count and norm are set here; the array pointers stay null because the values went
    // into the caller's vectors.
    train_output out{};
    out.count = static_cast<std::int32_t>(coef_re->size());
    out.norm = norm;
    return out;
}

struct case_data {
    train_settings set;
    std::int32_t rows, m0, n;
};

TEST(TrainSolve, TilesOnOneAndSeveralThreadsGiveThePlainLoopsBits)
{
    const std::vector<case_data> cases = {
        {{train_klms, 0, false, false, true, false, false, 0, 0, 0, 0, 1.5, 1.5, 2.25, 0.5, 1}, 3, 0, 150},
        {{train_klms, 0, false, false, true, true, true, 0.3, 0.3, 0.2, 0.1, 1.5, 1.5, 2.25, 0.5, 1}, 3, 40, 130},
        {{train_cxklms, 0, false, false, true, true, true, 0.3, 0.2, 0.3, 0.1, 2, 2, 4, 0.5, 1}, 6, 11, 90},
        {{train_cklms, 0, true, true, true, false, false, 0, 0, 0, 0, 2, 2, 4, 0.5, 1}, 3, 0, 140},
        {{train_cklms, 0, false, false, true, true, true, 0.4, 0.4, 0.3, 0.1, 2, 2, 4, 0.5, 1}, 3, 300, 35},
        {{train_wlklms, 1, true, false, true, false, true, 0, 0, 0.3, 0.1, 2, 2, 4, 0.5, 2}, 3, 9, 100},
        {{train_wlklms, 2, false, true, true, true, false, 0.4, 0.3, 0, 0, 2, 2, 4, 0.5, 2}, 3, 0, 64},
        {{train_wlklms, 3, true, true, true, false, false, 0, 0, 0, 0, 2, 4, 4, 0.5, 2}, 3, 17, 120},
    };
    std::mt19937_64 rng(5);
    std::normal_distribution<double> normal(0.0, 0.6);
    for (const case_data& c : cases) {
        const bool complex_kernel = c.set.kind >= train_cklms;
        // This boundary differs from the one above: train_cxklms has complex targets and
        // coefficients but a real kernel on real inputs.
        const bool has_im = c.set.kind >= train_cxklms;
        // All draws advance one shared generator, so adding, removing or reordering them changes
        // the data of every later case.
        auto values = [&](std::int64_t count) {
            std::vector<double> v(static_cast<std::size_t>(count));
            for (double& x : v) x = normal(rng);
            return v;
        };
        const std::vector<double> c_re = values(std::int64_t{c.rows} * c.m0);
        const std::vector<double> c_im = values(std::int64_t{c.rows} * c.m0);
        const std::vector<double> a = values(c.m0), b = values(c.m0);
        const std::vector<double> x_re = values(std::int64_t{c.rows} * c.n);
        const std::vector<double> x_im = values(std::int64_t{c.rows} * c.n);
        const std::vector<double> d_re = values(c.n), d_im = values(c.n);
        train_input in{c.rows, c.m0, c.n, c_re.data(), complex_kernel ? c_im.data() : nullptr,
                       a.data(), has_im ? b.data() : nullptr, x_re.data(),
                       complex_kernel ? x_im.data() : nullptr, d_re.data(), has_im ? d_im.data() : nullptr};
        std::vector<double> py_re, py_im, pc_re, pc_im, pkeep;
        const train_output want = plain_loop(c.set, in, &py_re, &py_im, &pc_re, &pc_im, &pkeep, 0.25);
        for (int threads : {1, 2, 5}) {
            SCOPED_TRACE("kind " + std::to_string(c.set.kind) + " form " + std::to_string(c.set.form) +
                         ", " + std::to_string(threads) + " threads");
            std::vector<double> y_re(static_cast<std::size_t>(c.n)), y_im(static_cast<std::size_t>(c.n));
            std::vector<double> o_re(static_cast<std::size_t>(c.n)), o_im(static_cast<std::size_t>(c.n));
            std::vector<double> keep(static_cast<std::size_t>(c.n));
            // The starting norm must equal the 0.25 given to the plain loop. The coefficient and
            // keep arrays have n places because each sample can be admitted at most once.
            train_output out{y_re.data(), has_im ? y_im.data() : nullptr, o_re.data(),
                             has_im ? o_im.data() : nullptr, keep.data(), 0, 0.25};
            const train_plan plan = make_train_plan(c.m0, c.n);
            train_work work;
            ASSERT_TRUE(train_acquire(c.set, in, plan, &work));
            train_job job;
            train_start(job, c.set, in, out, plan, work);
            std::vector<std::thread> pool;
            // The calling thread drains too, so a count of 5 starts four workers and a count of 1
            // starts none.
            for (int t = 1; t < threads; ++t) {
                pool.emplace_back([&] { train_drain(job); });
            }
            train_drain(job);
            // The workers hold the job by reference, so they must be joined before it is finished
            // and its work memory released. Joining also makes their writes visible to the checks
            // below.
            for (std::thread& th : pool) th.join();
            train_finish(job, out);
            train_release(work);
            // A mismatch stops the test here, since the coefficient loop indexes the plain loop's
            // shorter vectors up to this count.
            ASSERT_EQ(out.count, want.count);
            EXPECT_EQ(bits(out.norm), bits(want.norm));
            for (std::int32_t j = 0; j < c.n; ++j) {
                ASSERT_EQ(bits(y_re[j]), bits(py_re[j])) << "output " << j;
                if (has_im) {
                    ASSERT_EQ(bits(y_im[j]), bits(py_im[j])) << "output " << j;
                }
            }
            for (std::int32_t q = 0; q < out.count; ++q) {
                ASSERT_EQ(bits(o_re[q]), bits(pc_re[q])) << "coefficient " << q;
                ASSERT_EQ(keep[q], pkeep[q]);
                if (has_im) {
                    ASSERT_EQ(bits(o_im[q]), bits(pc_im[q])) << "coefficient " << q;
                }
            }
        }
    }
}

} // namespace
