// The recursions of KRLS-T, fixed-budget kernel RLS and linear RLS
// (filters/krlst.h, filters/fbkrls.h, filters/rls.h) without any host:
// every array of a state is its own allocation of exactly the size the
// recursion is told, so the sanitizer builds catch a read or write past
// any of them, at budgets from 1 and with forgetting, jitter 0 included;
// the prediction before each sample gives that sample's a priori output
// and variance, bit for bit; Q and Kinv stay the inverses of the kernel
// matrices they belong to; the complex RLS on real data is the real RLS;
// both on teams of the worker pool give the bits of one thread.
// (Their values against the plain M references are the Octave tests'
// part.)

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filters/budget/budget_team.h"
#include "filters/fbkrls.h"
#include "filters/krlst.h"
#include "filters/rls.h"
#include "process.h"

namespace {

using vec = std::vector<double>;

struct samples {
    std::int32_t rows;
    vec x;
    vec d;
};

samples make_samples(std::int32_t rows, std::int32_t n, unsigned seed)
{
    std::mt19937 g(seed);
    std::normal_distribution<double> normal;
    samples s{rows, vec(static_cast<std::size_t>(rows) * n), vec(n)};
    for (double& v : s.x) {
        v = 0.7 * normal(g);
    }
    for (std::int32_t k = 0; k < n; ++k) {
        s.d[k] = std::sin(s.x[static_cast<std::size_t>(k) * rows]) + 0.05 * normal(g);
    }
    return s;
}

// A KRLS-T state in exactly sized allocations.
struct krlst_memory {
    vec centres, q, sigma, kmat, spare, mu, work;
    krlst_state state;
    krlst_memory(std::int32_t rows, std::int32_t room)
        : centres(static_cast<std::size_t>(rows) * room), q(room * room), sigma(room * room),
          kmat(room * room), spare(room * room), mu(room), work(krlst_work_doubles(room)),
          state{rows,          room,      0,         centres.data(), q.data(), sigma.data(),
                kmat.data(),   mu.data(), 0.0,       0.0,            spare.data(), work.data()}
    {
    }
};

// The n-by-n kernel matrix of the state's centres, plus `diagonal` on it.
vec kernel_matrix(const double* centres, std::int32_t rows, std::int32_t n, double width,
                  double diagonal)
{
    vec k(static_cast<std::size_t>(n) * n);
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int32_t i = 0; i < n; ++i) {
            k[static_cast<std::size_t>(j) * n + i] =
                gauss_kernel(centres + static_cast<std::ptrdiff_t>(i) * rows,
                             centres + static_cast<std::ptrdiff_t>(j) * rows, rows, width) +
                (i == j ? diagonal : 0.0);
        }
    }
    return k;
}

// max |(A B)_ij - I_ij| for A in panels of lda (the state's layout), B
// n-by-n.
double off_identity(const double* a, std::int32_t lda, const vec& b, std::int32_t n)
{
    double worst = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int32_t i = 0; i < n; ++i) {
            double s = 0.0;
            for (std::int32_t l = 0; l < n; ++l) {
                s += a[krlst_at(i, l, lda)] * b[static_cast<std::size_t>(j) * n + l];
            }
            worst = std::fmax(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
        }
    }
    return worst;
}

bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(Krlst, PredictionIsTheNextAPrioriOutputAndQTheInverse)
{
    const samples s = make_samples(3, 160, 7);
    for (std::int32_t budget : {1, 2, 5, 17, 200}) {
        for (double lambda : {1.0, 0.95}) {
            for (double jitter : {0.0, 1e-6, 0.1}) {
                const krlst_params prm{1.5, lambda, 1e-2, jitter, budget};
                const std::int32_t room = train_room((budget < 160 ? budget : 160) + 1);
                krlst_memory mem(s.rows, room);
                krlst_memory look(s.rows, room);
                for (std::int32_t k = 0; k < 160; ++k) {
                    const double* x = s.x.data() + static_cast<std::ptrdiff_t>(k) * s.rows;
                    double y_pred;
                    double v_pred;
                    double* w = mem.state.work;
                    krlst_predict(mem.state, prm, x, w, w + room, w + 2 * room, &y_pred, &v_pred);
                    double y;
                    double v;
                    krlst_step(&mem.state, prm, x, s.d[k], &y, &v);
                    ASSERT_TRUE(same_bits(y, y_pred) && same_bits(v, v_pred))
                        << "budget " << budget << " lambda " << lambda << " sample " << k;
                    ASSERT_LE(mem.state.n, budget);
                    ASSERT_TRUE(std::isfinite(y));
                }
                if (jitter >= 0.1) {
                    // (With a small jitter K + jI is too ill-conditioned
                    // for the product to show the identity.)
                    const std::int32_t n = mem.state.n;
                    const vec g = kernel_matrix(mem.state.centres, s.rows, n, 1.5, jitter);
                    EXPECT_LT(off_identity(mem.state.q, room, g, n), 1e-10)
                        << "Q is inv(K + jI): budget " << budget << " lambda " << lambda;
                }
            }
        }
    }
}

TEST(Fbkrls, KinvIsTheInverseAndAlphaItsProduct)
{
    const samples s = make_samples(2, 150, 11);
    for (std::int32_t budget : {1, 2, 9, 300}) {
        const fbkrls_params prm{1.2, 0.05, budget};
        const std::int32_t room = train_room((budget < 150 ? budget : 150) + 1);
        vec centres(static_cast<std::size_t>(s.rows) * room), targets(room), kinv(room * room),
            alpha(room), spare(room * room), work(fbkrls_work_doubles(room));
        fbkrls_state st{s.rows,       room,       0,           centres.data(), targets.data(),
                        kinv.data(),  alpha.data(), spare.data(), work.data()};
        vec scratch(room);
        for (std::int32_t k = 0; k < 150; ++k) {
            const double* x = s.x.data() + static_cast<std::ptrdiff_t>(k) * s.rows;
            const double y_pred = fbkrls_predict(st, prm, x, scratch.data());
            const double y = fbkrls_step(&st, prm, x, s.d[k]);
            ASSERT_TRUE(same_bits(y, y_pred)) << "budget " << budget << " sample " << k;
            ASSERT_LE(st.n, budget);
        }
        const std::int32_t n = st.n;
        const vec g = kernel_matrix(st.centres, s.rows, n, 1.2, 0.05);
        EXPECT_LT(off_identity(st.kinv, room, g, n), 1e-9) << "budget " << budget;
        for (std::int32_t i = 0; i < n; ++i) {
            double a = 0.0;
            for (std::int32_t j = 0; j < n; ++j) {
                a = a + st.kinv[krlst_at(i, j, room)] * st.targets[j];
            }
            EXPECT_TRUE(same_bits(a, st.alpha[i])) << "alpha = Kinv t, budget " << budget;
        }
    }
}

// An environment variable set for a scope, and put back.
struct scoped_env {
    std::string name;
    bool had;
    std::string old;
    scoped_env(const char* n, const char* value) : name(n), had(std::getenv(n) != nullptr)
    {
        if (had) {
            old = std::getenv(n);
        }
        set_env(n, value);
    }
    ~scoped_env()
    {
        set_env(name.c_str(), had ? old.c_str() : nullptr);
    }
};

// The n-by-n leading block of a state's matrix, in dictionary order.
vec leading(const double* a, std::int32_t room, std::int32_t n)
{
    vec out(static_cast<std::size_t>(n) * n);
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int32_t i = 0; i < n; ++i) {
            out[static_cast<std::size_t>(j) * n + i] = a[krlst_at(i, j, room)];
        }
    }
    return out;
}

bool same_vec(const vec& a, const vec& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(BudgetTeam, BlocksOnTeamsGiveTheBitsOfOneThread)
{
    // Teams forced at every size (KAFMEX_PARALLEL_MIN=0: a team ends after
    // every three samples, so a block forms many), budget 40 in six panels,
    // every sample past the budget pruned.
    const scoped_env lowered("KAFMEX_PARALLEL_MIN", "0");
    const samples s = make_samples(3, 200, 21);
    const std::int32_t budget = 40;
    const std::int32_t room = train_room(budget + 1);
    for (const double lambda : {1.0, 0.97, -1.0}) {  // -1: FB-KRLS
        const bool krlst = lambda > 0.0;
        const krlst_params kp{1.5, krlst ? lambda : 1.0, 1e-2, 1e-6, budget};
        const fbkrls_params fp{1.5, 1e-2, budget};
        vec y_one;
        vec v_one;
        vec state_one;
        for (const char* threads : {"1", "2", "3", "7"}) {
            SCOPED_TRACE(std::string(krlst ? "KRLS-T, lambda " + std::to_string(lambda)
                                           : "FB-KRLS") +
                         ", KAFMEX_THREADS " + threads);
            const scoped_env count("KAFMEX_THREADS", threads);
            krlst_memory mem(s.rows, room);
            vec centres(static_cast<std::size_t>(s.rows) * room), targets(room),
                kinv(room * room), alpha(room), spare(room * room), work(fbkrls_work_doubles(room));
            fbkrls_state fb{s.rows,      room,         0,           centres.data(), targets.data(),
                            kinv.data(), alpha.data(), spare.data(), work.data()};
            vec y(200);
            vec v(200);
            const auto sample_ns = [&]() {
                return krlst ? krlst_sample_ns(mem.state) : fbkrls_sample_ns(fb);
            };
            const auto pass_rows = [&]() { return (krlst ? mem.state.n : fb.n) + 1; };
            budget_train_block(200, sample_ns, pass_rows, [&](std::int32_t k, const auto& split) {
                const double* x = s.x.data() + static_cast<std::ptrdiff_t>(k) * s.rows;
                if (krlst) {
                    krlst_step(&mem.state, kp, x, s.d[k], &y[k], &v[k], split);
                } else {
                    y[k] = fbkrls_step(&fb, fp, x, s.d[k], split);
                }
            });
            const std::int32_t n = krlst ? mem.state.n : fb.n;
            ASSERT_EQ(n, budget);
            vec state;
            if (krlst) {
                for (const double* a : {mem.state.q, mem.state.sigma, mem.state.kmat}) {
                    const vec m = leading(a, room, n);
                    state.insert(state.end(), m.begin(), m.end());
                }
                state.insert(state.end(), mem.state.mu, mem.state.mu + n);
                state.push_back(mem.state.nums);
                state.push_back(mem.state.dens);
            } else {
                state = leading(fb.kinv, room, n);
                state.insert(state.end(), fb.alpha, fb.alpha + n);
                state.insert(state.end(), fb.targets, fb.targets + n);
            }
            if (y_one.empty()) {
                y_one = y;
                v_one = v;
                state_one = state;
            } else {
                EXPECT_TRUE(same_vec(y, y_one) && same_vec(v, v_one) && same_vec(state, state_one));
            }
        }
    }
}

TEST(Rls, ComplexFilterOnRealDataIsTheRealFilter)
{
    const samples s = make_samples(4, 200, 3);
    const std::int32_t m = s.rows;
    vec w_re(m), p_re(m * m), work(rls_work_doubles(m));
    vec cw_re(m), cw_im(m), cp_re(m * m), cp_im(m * m), cwork(rls_work_doubles(m));
    vec zeros(static_cast<std::size_t>(m) * 200);
    for (std::int32_t i = 0; i < m; ++i) {
        p_re[i * m + i] = 1.0 / 1e-2;
        cp_re[i * m + i] = 1.0 / 1e-2;
    }
    rls_state real{m, w_re.data(), nullptr, p_re.data(), nullptr, work.data()};
    rls_state cx{m, cw_re.data(), cw_im.data(), cp_re.data(), cp_im.data(), cwork.data()};
    double worst = 0.0;
    for (std::int32_t k = 0; k < 200; ++k) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(k) * m;
        const double y = rls_step_real(&real, 0.98, s.x.data() + at, s.d[k]);
        double yr;
        double yi;
        rls_step_complex(&cx, 0.98, s.x.data() + at, zeros.data() + at, s.d[k], 0.0, &yr, &yi);
        worst = std::fmax(worst, std::fabs(yr - y) + std::fabs(yi));
    }
    EXPECT_EQ(worst, 0.0);
    for (std::int32_t i = 0; i < m * m; ++i) {
        EXPECT_EQ(cp_re[i], p_re[i]);
        EXPECT_EQ(cp_im[i], 0.0);
    }
}

} // namespace
