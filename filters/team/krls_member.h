// Kernel RLS on a team of threads: krls_team_member, the recursion of
// filters/krls.h run by every member of a team at once, with the bits of
// krls_train.

#ifndef KAFMEX_FILTERS_KRLS_MEMBER_H
#define KAFMEX_FILTERS_KRLS_MEMBER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filters/krls.h"
#include "filters/rows/panels.h"
#include "kernels/columns.h"
#include "kernels/integers.h"
#include "kernels/pair_kernels.h"

//
// krls_team_member runs on every member of a team at once (ids 0 .. size
// - 1), each first on its own rows of Kinv and P: whole panels, the same
// rows sample after sample while the dictionary keeps its panel count, so
// that a member's panels stay in its core's cache. A member done with its
// own rows takes, two panels at a time, those of members not yet done (a
// core that the system shares with other work falls behind). Two waits a
// sample, barrier() on every member:
//
//   B: the rows of Kinv k (and of Kinv q for the pending update), the
//      pending update of alpha on those rows; wait. Every member then
//      forms delta itself, the same sum in the same order as krls_train,
//      from the shared vectors.
//   C: the rows of P (downdate, t = P a) or of the grown Kinv and P, and
//      the kernel values of the next input against those centres; member
//      0 also forms y_n and e_n, and asks go_on whether to go on; wait.
//      Every member then forms r and q itself for the next sample.
//
// The coefficient update of a centre-adding sample waits for the next
// sample's pass B, as the product update does, so that no member writes
// alpha while another sums it; k, a and t alternate between two buffers
// for the same reason. Every element and every sum is formed as
// krls_train forms it, so the bits equal those of krls_train at any team
// size and whichever member takes which rows.

// The shared vectors of a team of `size`: the error, k, a, t twice,
// Kinv q, and one q per member; and each member's claims.
struct krls_team_scratch {
    double* e;  // e_n (real and imaginary parts) and member 0's stop word,
                // a cache line's worth
    double* k[2];
    double* a[2];
    double* t[2];
    double* u;
    double* q;  // member i's q at q + i * room
    struct team_claim* claims;  // one per member
};

// A member's rows in one pass: the number of the pass in the high half,
// then the first and the end of its panels not yet taken (16 bits each,
// from the first panel of its rows). The member sets it as the pass
// starts and takes two panels at a time from the front; a member done
// with its own takes one at a time from the back, and of this pass only.
// Relaxed throughout: the barriers order the data. It starts at pass 0,
// which no pass has (the first is 1): a member that looks at a claim its
// owner has not set yet in this pass finds nothing to take.
struct team_claim {
    alignas(64) std::atomic<std::uint64_t> next{0};
};

inline std::size_t krls_team_doubles(std::int32_t room, int size)
{
    return static_cast<std::size_t>(7 + (size > 0 ? size : 0)) *
               static_cast<std::size_t>(room > 0 ? room : 0) +
           panel_rows;
}

inline krls_team_scratch krls_team_bind(double* w, std::int32_t room, team_claim* claims)
{
    const std::ptrdiff_t r = room;
    double* v = w + panel_rows;
    return krls_team_scratch{w,         {v, v + r}, {v + 2 * r, v + 3 * r}, {v + 4 * r, v + 5 * r},
                             v + 6 * r, v + 7 * r,  claims};
}

// Member id's rows of 0 .. rows - 1 among `size`: whole panels, the
// panels shared out in order.
inline void team_rows(std::int32_t rows, int id, int size, std::int32_t* first,
                      std::int32_t* count)
{
    const std::int64_t panels = (static_cast<std::int64_t>(rows) + panel_rows - 1) / panel_rows;
    const std::int64_t from = panels * id / size * panel_rows;
    const std::int64_t to = panels * (id + 1) / size * panel_rows;
    *first = static_cast<std::int32_t>(from < rows ? from : rows);
    *count = static_cast<std::int32_t>((to < rows ? to : rows) - *first);
}

// Takes up to `most` panels of a claim word of pass `tag`, from the front
// or the back: the first panel taken (from the member's first) and how
// many, 0 when none is left.
inline std::int32_t team_take(std::atomic<std::uint64_t>& claim, std::uint64_t tag,
                              std::uint32_t most, bool front, std::int32_t* taken)
{
    std::uint64_t seen = claim.load(std::memory_order_relaxed);
    for (;;) {
        const std::uint32_t lo = static_cast<std::uint32_t>(seen >> 16) & 0xffffu;
        const std::uint32_t hi = static_cast<std::uint32_t>(seen) & 0xffffu;
        if ((seen & ~std::uint64_t{0xffffffffu}) != tag || lo >= hi) {
            *taken = 0;
            return 0;
        }
        const std::uint32_t c = hi - lo < most ? hi - lo : most;
        const std::uint64_t to = front ? tag | static_cast<std::uint64_t>(lo + c) << 16 | hi
                                       : tag | static_cast<std::uint64_t>(lo) << 16 | (hi - c);
        if (claim.compare_exchange_weak(seen, to, std::memory_order_relaxed)) {
            *taken = static_cast<std::int32_t>(c);
            return static_cast<std::int32_t>(front ? lo : hi - c);
        }
    }
}

// Pass number `pass` over rows 0 .. rows - 1 (fewer than 2^16 panels):
// task(first, count) once for each part of every member's rows, member
// id's own first, then own_done(), then the others' from their ends while
// they have some left.
template <typename Task, typename After>
inline void team_pass(team_claim* claims, std::uint32_t pass, std::int32_t rows, int id,
                      int size, Task&& task, After&& own_done)
{
    const std::uint64_t tag = static_cast<std::uint64_t>(pass) << 32;
    std::int32_t first = 0;
    std::int32_t count = 0;
    team_rows(rows, id, size, &first, &count);
    const std::uint32_t panels = static_cast<std::uint32_t>((count + panel_rows - 1) / panel_rows);
    claims[id].next.store(tag | panels, std::memory_order_relaxed);
    // Member `owner`'s panels, `most` at a time, until none is left.
    const auto take_all = [&](int owner, std::uint32_t most, bool front) {
        team_rows(rows, owner, size, &first, &count);
        for (;;) {
            std::int32_t got = 0;
            const std::int32_t at = team_take(claims[owner].next, tag, most, front, &got);
            if (got == 0) {
                return;
            }
            const std::int32_t from = at * panel_rows;
            const std::int32_t to = (at + got) * panel_rows;
            task(first + from, (to < count ? to : count) - from);
        }
    };
    take_all(id, 2, true);
    own_done();
    for (int o = 1; o < size; ++o) {
        take_all((id + o) % size, 1, false);
    }
}

template <typename Task>
inline void team_pass(team_claim* claims, std::uint32_t pass, std::int32_t rows, int id,
                      int size, Task&& task)
{
    team_pass(claims, pass, rows, id, size, task, [] {});
}

// Goes on to the next sample always.
struct team_always {
    bool operator()(std::int32_t) const { return true; }
};

// Member id's part of krls_train on `count` samples (s->n >= 1): every
// member is called with the same arguments but id, and all return the
// same count taken; member 0 writes the outputs and s->n. Member 0 calls
// go_on(n) once a sample is done but for the next sample's kernel values
// (n its centres): false ends the call after that sample, as though count
// ended there. The state is complete once every member has returned.
template <typename Barrier, typename GoOn = team_always>
inline std::int32_t krls_team_member(krls_state* s, const krls_params& prm, const double* x,
                                     const double* d_re, const double* d_im, std::int32_t count,
                                     double* y_re, double* y_im, const krls_team_scratch& w,
                                     int id, int size, Barrier&& barrier,
                                     const GoOn& go_on = GoOn())
{
    const bool cx = s->coef_im != nullptr;
    const std::int32_t m = s->rows;
    const std::int32_t room = s->room;
    const double wd = prm.width;
    double* alpha_re = s->coef_re;
    double* alpha_im = s->coef_im;
    double* q = w.q + static_cast<std::ptrdiff_t>(id) * room;
    std::int32_t n = s->n;
    std::uint32_t pass = 0;
    int kc = 0;  // k of this sample: w.k[kc]
    int ac = 0;  // a of this sample: w.a[ac]; the previous one w.a[1 - ac]
    int tc = 0;  // t of the last sample without a centre: w.t[tc]
    bool pending = false;       // the previous sample added no centre
    bool pending_grow = false;  // the previous sample added one
    double r = 0.0;
    double delta_prev = 0.0;
    double e_prev_re = 0.0;
    double e_prev_im = 0.0;

    // Rows f .. f + c - 1 of the pending update of alpha: u_i e (u the
    // rows of Kinv q), or that of the sample that added centre n - 1.
    const auto update_alpha = [&](std::int32_t f, std::int32_t c) {
        if (pending) {
            add_scaled(alpha_re + f, w.u + f, e_prev_re, c);
            if (cx) {
                add_scaled(alpha_im + f, w.u + f, e_prev_im, c);
            }
        } else if (pending_grow) {
            // n counts the new centre already.
            const double* a_old = w.a[1 - ac];
            krls_grow_coefficients(alpha_re, a_old, e_prev_re, delta_prev, n - 1, f, f + c);
            if (cx) {
                krls_grow_coefficients(alpha_im, a_old, e_prev_im, delta_prev, n - 1, f, f + c);
            }
        }
    };
    // r and q of the pending update, formed by every member.
    const auto form_q = [&]() {
        const double* t_old = w.t[tc];
        r = 1.0 / (1.0 + dot_in_order(w.a[1 - ac], t_old, n));
        for (std::int32_t i = 0; i < n; ++i) {
            q[i] = t_old[i] * r;
        }
    };
    // Rows f .. f + c - 1 of the pending downdate of P, with no product.
    const auto downdate = [&](std::int32_t f, std::int32_t c) {
        rows_downdate_times(s->p, room, n, w.t[tc], r, nullptr, f, c, nullptr);
    };

    if (count > 0) {
        team_pass(w.claims, ++pass, n, id, size, [&](std::int32_t f, std::int32_t c) {
            gauss_column_values(s->centres, x, m, f, c, wd, w.k[kc] + f);
        });
        barrier();
    }
    std::int32_t taken = 0;
    for (; taken < count; ++taken) {
        const double* xn = x + column_offset(taken, m);
        const double kxx = gauss_kernel(xn, xn, m, wd);
        const double* k = w.k[kc];
        double* a = w.a[ac];
        if (pending) {
            form_q();
        }
        team_pass(w.claims, ++pass, n, id, size, [&](std::int32_t f, std::int32_t c) {
            if (!pending) {
                update_alpha(f, c);
            }
            rows_times(s->kinv, room, n, k, pending ? q : nullptr, f, c, a, w.u);
            if (pending) {
                update_alpha(f, c);
            }
        });
        barrier();

        const double delta = kxx - dot_in_order(k, a, n);
        // The output and the error: member 0's, once its own rows of the
        // next pass are done (the others take its share meanwhile).
        const std::int32_t j = taken;
        const auto output = [&]() {
            if (id == 0) {
                const double yr = dot_in_order(k, alpha_re, n);
                y_re[j] = yr;
                w.e[0] = d_re[j] - yr;
                if (cx) {
                    const double yi = dot_in_order(k, alpha_im, n);
                    y_im[j] = yi;
                    w.e[1] = d_im[j] - yi;
                }
            }
        };
        const bool more = taken + 1 < count;
        const double* x_next = x + column_offset(taken + 1, m);
        double* k_next = w.k[1 - kc];
        if (delta > prm.nu) {
            if (n == room) {
                if (pending) {
                    team_pass(w.claims, ++pass, n, id, size, downdate);
                    pending = false;
                }
                pending_grow = false;
                break;
            }
            team_pass(w.claims, ++pass, n + 1, id, size, [&](std::int32_t f, std::int32_t c) {
                const std::int32_t old = (f + c < n ? f + c : n) - f;
                if (pending && old > 0) {
                    downdate(f, old);
                }
                krls_grow_rows(s->kinv, s->p, room, n, a, delta, f, c);
                if (f + c > n) {
                    std::memcpy(s->centres + column_offset(n, m), xn,
                                sizeof(double) * static_cast<std::size_t>(m));
                }
                if (more) {
                    gauss_column_values(s->centres, x_next, m, f, c, wd, k_next + f);
                }
            }, output);
            n = n + 1;
            pending = false;
            pending_grow = true;
            delta_prev = delta;
        } else {
            double* t_new = w.t[1 - tc];
            team_pass(w.claims, ++pass, n, id, size, [&](std::int32_t f, std::int32_t c) {
                rows_downdate_times(s->p, room, n, pending ? w.t[tc] : nullptr, r, a, f, c,
                                    t_new);
                if (more) {
                    gauss_column_values(s->centres, x_next, m, f, c, wd, k_next + f);
                }
            }, output);
            tc = 1 - tc;
            pending = true;
            pending_grow = false;
        }
        kc = 1 - kc;
        ac = 1 - ac;
        if (id == 0) {
            w.e[2] = go_on(n) ? 0.0 : 1.0;
        }
        barrier();
        e_prev_re = w.e[0];
        e_prev_im = cx ? w.e[1] : 0.0;
        if (w.e[2] != 0.0) {
            ++taken;
            break;
        }
    }

    // Every pending update: once every member has returned, the state is
    // that of krls_train.
    if (pending) {
        form_q();
    }
    if (pending || pending_grow) {
        team_pass(w.claims, ++pass, n, id, size, [&](std::int32_t f, std::int32_t c) {
            if (pending) {
                downdate(f, c);
                rows_times(s->kinv, room, n, q, nullptr, f, c, w.u, nullptr);
            }
            update_alpha(f, c);
        });
    }
    // Every member read s->n before the first barrier (none when there is
    // no sample, and n is then unchanged).
    if (id == 0 && count > 0) {
        s->n = n;
    }
    return taken;
}

#endif // KAFMEX_FILTERS_KRLS_MEMBER_H

