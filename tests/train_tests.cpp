// The training recursions of the core (filters/knlms.h, filters/krls.h,
// filters/swkrls.h) without any host: the row passes against one-row loops
// in their documented order, in any split of the rows; the complexified
// filters against two real filters; a sequence split into calls, or run
// out of room and continued in larger memory, against one call; the first
// sample and the edge cases of each recursion; kernel RLS on a team of
// threads against one thread. Every comparison is of
// bits. Each array of a state is its own allocation of exactly the size
// the recursion is told, so the sanitizer builds catch a read or write
// past any of them. (Their values against the plain M references are the
// Octave tests' part.)

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "filters/knlms.h"
#include "filters/krls.h"
#include "filters/team/krls_member.h"
#include "filters/team/team_sizes.h"
#include "filters/swkrls.h"

namespace {

using vec = std::vector<double>;

// Index of the first element whose bits differ, or -1.
long first_difference(const double* a, const double* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        // Comparing bytes is stricter than ==: 0.0 and -0.0 count as different, while two NaNs
        // with the same bits count as equal.
        if (std::memcmp(a + i, b + i, sizeof(double)) != 0) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// On failure the message shows the index of the first differing element in place of -1. The test
// goes on after it, so one run can report several arrays.
#define EXPECT_SAME_BITS(a, b, n, what) \
    EXPECT_EQ(first_difference((a), (b), static_cast<std::size_t>(n)), -1) << (what)

// The draws advance the caller's generator, so a further draw anywhere in a test changes all the
// random data that comes after it.
vec normal_vector(std::mt19937& gen, std::size_t n, double scale)
{
    std::normal_distribution<double> normal(0.0, scale);
    vec v(n);
    for (double& x : v) {
        x = normal(gen);
    }
    return v;
}

// Inputs (rows by count) and complex targets of a smooth nonlinear system.
struct samples {
    std::int32_t rows;
    std::int32_t count;
    vec x;
    vec d_re;
    vec d_im;
};

// Sample j is the column of `rows` values at x + j * rows. The inputs are drawn before the noise,
// whose values alternate: element 2j goes to the real target and 2j + 1 to the imaginary one. The
// same seed gives the same samples again.
samples make_samples(std::int32_t rows, std::int32_t count, unsigned seed, double scale)
{
    std::mt19937 gen(seed);
    samples s{rows, count, normal_vector(gen, static_cast<std::size_t>(rows) * count, scale), {}, {}};
    const vec noise = normal_vector(gen, 2 * static_cast<std::size_t>(count), 0.05);
    for (std::int32_t j = 0; j < count; ++j) {
        const double* x = s.x.data() + static_cast<std::size_t>(j) * rows;
        const double last = x[rows - 1];
        s.d_re.push_back(std::sin(x[0]) * last + noise[2 * j]);
        s.d_im.push_back(x[0] * x[0] / 2 - std::cos(last) + noise[2 * j + 1]);
    }
    return s;
}

// ---------------------------------------------------------------------------
// Filters in memory of their own, one allocation per array
// ---------------------------------------------------------------------------

enum class kind { knlms, krls, swkrls };

struct params {
    kind which;
    double width;
    double a;  // knlms step, krls nu, swkrls window
    double b;  // knlms coherence, swkrls regularization
    double c;  // knlms regularization
};

// An empty vector means that this kind of filter has no such array: kinv is empty for knlms, p is
// filled for krls alone, the targets for swkrls alone, and the imaginary parts stay empty in a
// real filter. expect_same_filter relies on this to decide what to compare.
struct filter {
    params prm;
    std::int32_t rows;
    std::int32_t room;
    std::int32_t n;
    std::int32_t start;  // swkrls: the oldest input's slot
    bool cx;
    vec centres, coef_re, coef_im, kinv, p, targets_re, targets_im, work;
};

// Where the filter keeps its dictionary's element l.
std::int32_t slot_of(const filter& f, std::int32_t l)
{
    // Only swkrls keeps its elements in a ring, which has one slot more than the window: a window
    // of 13 inputs lives in 14 slots. For the other kinds the dictionary order is the memory
    // order.
    if (f.prm.which != kind::swkrls) {
        return l;
    }
    return swkrls_slot(f.start, l, static_cast<std::int32_t>(f.prm.a) + 1);
}

// Sizes the arrays to exactly what the recursion is told, after the room itself has been settled.
// The filter starts empty, with n and start at 0.
filter make_filter(const params& prm, std::int32_t rows, std::int32_t room, bool cx)
{
    // The window alone decides the room of swkrls, so the caller's `room` is ignored here; tests
    // may pass 0 or the sample count. For krls the request is rounded by train_room, and for knlms
    // it is taken as it stands.
    if (prm.which == kind::swkrls) {
        room = train_room(static_cast<std::int32_t>(prm.a) + 1);
    } else if (prm.which == kind::krls) {
        room = train_room(room);
    }
    const std::size_t r = static_cast<std::size_t>(room);
    filter f{prm, rows, room, 0, 0, cx, vec(r * rows), vec(r), vec(cx ? r : 0), {}, {}, {}, {}, {}};
    switch (prm.which) {
    case kind::knlms:
        f.work.resize(knlms_work_doubles(room));
        break;
    case kind::krls:
        f.kinv.resize(r * r);
        f.p.resize(r * r);
        f.work.resize(krls_work_doubles(room));
        break;
    case kind::swkrls:
        f.kinv.resize(r * r);
        f.targets_re.resize(r);
        f.targets_im.resize(cx ? r : 0);
        f.work.resize(swkrls_work_doubles(room));
        break;
    }
    return f;
}

double* data_or_null(vec& v)
{
    // data() of an empty vector need not be null, so the null that stands for an absent array is
    // made explicitly.
    return v.empty() ? nullptr : v.data();
}

// The view points into the filter's own vectors but holds a copy of n. It is good only while f is
// neither resized nor replaced, and a caller that trains through it must write n back to f.
krls_state krls_view(filter& f)
{
    return {f.rows, f.room, f.n, f.centres.data(), f.coef_re.data(), data_or_null(f.coef_im),
            f.kinv.data(), f.p.data(), f.work.data()};
}

knlms_state knlms_view(filter& f)
{
    return {f.rows, f.room, f.n, f.centres.data(), f.coef_re.data(), data_or_null(f.coef_im),
            f.work.data()};
}

// Builds the state view for the kind of filter, runs its recursion with the given splitter and
// copies the changed counters back. A real filter passes null for the imaginary targets and
// outputs, whatever the caller supplied.
template <typename Split>
std::int32_t train_with(filter& f, const double* x, const double* d_re, const double* d_im,
                        std::int32_t count, double* y_re, double* y_im, const Split& split)
{
    std::int32_t taken = 0;
    switch (f.prm.which) {
    case kind::knlms: {
        knlms_state s = knlms_view(f);
        taken = knlms_train(&s, {f.prm.width, f.prm.a, f.prm.b, f.prm.c}, x, d_re,
                            f.cx ? d_im : nullptr, count, y_re, f.cx ? y_im : nullptr, split);
        // The recursion counts its centres in the view. Without this copy the next call would
        // start again from the old dictionary size.
        f.n = s.n;
        break;
    }
    case kind::krls: {
        krls_state s = krls_view(f);
        taken = krls_train(&s, {f.prm.width, f.prm.a}, x, d_re, f.cx ? d_im : nullptr, count,
                           y_re, f.cx ? y_im : nullptr, split);
        f.n = s.n;
        break;
    }
    case kind::swkrls: {
        swkrls_state s = {f.rows,          f.room,          f.n,
                          f.start,         f.centres.data(), f.targets_re.data(),
                          data_or_null(f.targets_im), f.coef_re.data(), data_or_null(f.coef_im),
                          f.kinv.data(),   f.work.data()};
        // The window is kept as a double in params so that the three kinds can share one struct;
        // it becomes an integer again here.
        taken = swkrls_train(&s, {f.prm.width, static_cast<std::int32_t>(f.prm.a), f.prm.b}, x,
                             d_re, f.cx ? d_im : nullptr, count, y_re, f.cx ? y_im : nullptr,
                             split);
        f.n = s.n;
        // The ring's oldest slot moves as inputs leave the window, so start has to be carried
        // between calls along with n.
        f.start = s.start;
        break;
    }
    }
    return taken;
}

// A splitter that cuts every pass into up to five ranges at random
// points and runs them last first, as workers might.
struct scrambled_rows {
    // A pointer, so that copies of the splitter draw from one generator and the const call
    // operator can still advance it.
    std::mt19937* gen;

    template <typename Task>
    void operator()(std::int32_t rows, double /*work_ns*/, Task&& task) const
    {
        // Both ends plus four random points make six cuts and so five ranges. With 10 rows and
        // picks 3, 3, 7 and 0 the sorted cuts are 0, 0, 3, 3, 7, 10, and the tasks run as (7, 3),
        // (3, 4), (0, 3), given as first row and count.
        std::vector<std::int32_t> cuts = {0, rows};
        std::uniform_int_distribution<std::int32_t> pick(0, rows);
        for (int k = 0; k < 4; ++k) {
            cuts.push_back(pick(*gen));
        }
        std::sort(cuts.begin(), cuts.end());
        for (std::size_t k = cuts.size() - 1; k > 0; --k) {
            // Equal cuts would make an empty range, which is skipped; with 0 rows no task runs at
            // all.
            if (cuts[k] > cuts[k - 1]) {
                task(cuts[k - 1], cuts[k] - cuts[k - 1]);
            }
        }
    }
};

// Trains on `count` samples (their imaginary targets when the filter is
// complexified), writing their outputs; returns the samples taken. With
// a generator the passes run through scrambled_rows.
std::int32_t train(filter& f, const double* x, const double* d_re, const double* d_im,
                   std::int32_t count, double* y_re, double* y_im, std::mt19937* scramble = nullptr)
{
    if (scramble != nullptr) {
        return train_with(f, x, d_re, d_im, count, y_re, y_im, scrambled_rows{scramble});
    }
    return train_with(f, x, d_re, d_im, count, y_re, y_im, serial_rows());
}

// The filter in memory of a larger room, through the recursion's copy.
filter grown(filter& f, std::int32_t room)
{
    // For knlms and krls filters. The room of swkrls follows from its window and cannot grow, and
    // the caller that trains all three kinds asserts that it never gets here with one. The old
    // filter is left in place, so the result may be assigned over it.
    filter g = make_filter(f.prm, f.rows, room, f.cx);
    if (f.prm.which == kind::krls) {
        krls_state from = krls_view(f);
        krls_state to = krls_view(g);
        krls_copy_state(from, &to);
        g.n = to.n;
    } else {
        knlms_state from = knlms_view(f);
        knlms_state to = knlms_view(g);
        knlms_copy_state(from, &to);
        g.n = to.n;
    }
    return g;
}

// Everything a filter holds that a caller reads, element for element in
// dictionary order.
void expect_same_filter(const filter& a, const filter& b, const char* what)
{
    // The loops below index both filters up to n, so unequal sizes must end the comparison here.
    // ASSERT leaves this function only; the calling test carries on.
    ASSERT_EQ(a.n, b.n) << what;
    const std::int32_t n = a.n;
    for (std::int32_t l = 0; l < n; ++l) {
        // Each filter is indexed through its own slots, start and room. Two filters that hold the
        // same dictionary at different places in memory therefore still compare equal, as after
        // growing.
        const std::int32_t sa = slot_of(a, l);
        const std::int32_t sb = slot_of(b, l);
        EXPECT_SAME_BITS(a.centres.data() + static_cast<std::size_t>(sa) * a.rows,
                         b.centres.data() + static_cast<std::size_t>(sb) * b.rows, a.rows, what);
        EXPECT_SAME_BITS(&a.coef_re[sa], &b.coef_re[sb], 1, what);
        // Skipped when one side is real, which lets a complexified filter be checked against the
        // real filter trained on its real targets.
        if (a.cx && b.cx) {
            EXPECT_SAME_BITS(&a.coef_im[sa], &b.coef_im[sb], 1, what);
        }
        if (!a.targets_re.empty()) {
            EXPECT_SAME_BITS(&a.targets_re[sa], &b.targets_re[sb], 1, what);
        }
        // The loop condition also skips kinv, and p inside it, for knlms, which has neither.
        // Offsets are computed with the room of the matrix they index, since the same element lies
        // elsewhere in a larger one.
        for (std::int32_t k = 0; k < n && !a.kinv.empty(); ++k) {
            const std::ptrdiff_t at_a = panel_offset(sa, slot_of(a, k), a.room);
            const std::ptrdiff_t at_b = panel_offset(sb, slot_of(b, k), b.room);
            EXPECT_SAME_BITS(&a.kinv[at_a], &b.kinv[at_b], 1, what);
            if (!a.p.empty()) {
                EXPECT_SAME_BITS(&a.p[at_a], &b.p[at_b], 1, what);
            }
        }
    }
}

// Two runs of one complexified filter over the same samples: outputs,
// state and imaginary coefficients alike.
void expect_same_run(const filter& a, const vec& a_re, const vec& a_im, const filter& b,
                     const vec& b_re, const vec& b_im)
{
    // The length comes from b, so a's outputs must be at least as long.
    EXPECT_SAME_BITS(a_re.data(), b_re.data(), b_re.size(), "outputs, real parts");
    EXPECT_SAME_BITS(a_im.data(), b_im.data(), b_im.size(), "outputs, imaginary parts");
    expect_same_filter(a, b, "state");
}

// The recursions as the tests run them: moderate parameters that keep
// adding centres, and a smooth-enough input set.
const params kinds_table[] = {
    {kind::knlms, 1.3, 0.5, 0.6, 1e-3},
    {kind::krls, 1.3, 0.08, 0, 0},
    {kind::swkrls, 1.3, 13, 1e-2, 0},
};

const char* kind_name(kind k)
{
    return k == kind::knlms ? "knlms" : k == kind::krls ? "krls" : "swkrls";
}

} // namespace

// ---------------------------------------------------------------------------
// The row passes: their bits against one-row loops in the documented order,
// whatever the split of the rows
// ---------------------------------------------------------------------------

namespace {

// Rows [0, n) split at the given cut points (each in 1 .. n-1, increasing).
template <typename Range>
void in_parts(std::int32_t n, const std::vector<std::int32_t>& cuts, Range&& range)
{
    // An empty cut list gives the whole range at once. With n = 5 and cuts 2 and 3 the calls are
    // (0, 2), (2, 1), (3, 2).
    std::int32_t first = 0;
    for (const std::int32_t cut : cuts) {
        range(first, cut - first);
        first = cut;
    }
    range(first, n - first);
}

std::vector<std::vector<std::int32_t>> splits_of(std::int32_t n, std::mt19937& gen)
{
    // Starts with the uncut pass, then adds one range per row, and for n > 2 a random split into
    // two or three parts. For n = 1 the first two are the same uncut pass.
    std::vector<std::vector<std::int32_t>> splits = {{}};
    std::vector<std::int32_t> each;
    for (std::int32_t i = 1; i < n; ++i) {
        each.push_back(i);
    }
    splits.push_back(each);
    if (n > 2) {
        std::uniform_int_distribution<std::int32_t> pick(1, n - 1);
        std::int32_t a = pick(gen);
        std::int32_t b = pick(gen);
        if (a > b) {
            std::swap(a, b);
        }
        // Two equal cuts would ask in_parts for an empty range in the middle, so they are merged
        // into one.
        splits.push_back(a == b ? std::vector<std::int32_t>{a} : std::vector<std::int32_t>{a, b});
    }
    return splits;
}

} // namespace

// Computes the expected results one row at a time, then runs the row passes over the same data
// under several splits. A row's result may depend neither on which rows share its range nor on
// whether a second vector is summed alongside.
TEST(TrainRows, RowSumsAndDowndateMatchOneRowLoopsInAnySplit)
{
    std::mt19937 gen(11);
    for (const std::int32_t n : {1, 3, 4, 5, 8, 13, 37, 70}) {
        // The matrix is larger than n on purpose. The elements outside the n by n block hold
        // random values and are compared too, so a write into the padding shows up.
        const std::int32_t room = train_room(n + 3);
        const std::size_t size = static_cast<std::size_t>(room) * room;
        const vec a = normal_vector(gen, size, 1.0);
        const vec x1 = normal_vector(gen, n, 1.0);
        const vec x2 = normal_vector(gen, n, 1.0);
        const vec t = normal_vector(gen, n, 0.3);
        const double r = 0.37;

        // y1 = A x1, y2 = A x2; P - (t t') r and then its product with x1.
        vec y1(n), y2(n), pd = a, z(n);
        for (std::int32_t i = 0; i < n; ++i) {
            double s1 = 0.0;
            double s2 = 0.0;
            double s3 = 0.0;
            for (std::int32_t j = 0; j < n; ++j) {
                const double e = a[panel_offset(i, j, room)];
                s1 = s1 + e * x1[j];
                s2 = s2 + e * x2[j];
                // The grouping is part of what is checked: t[i] * t[j] is formed first and then
                // scaled by r. Another order could round differently and fail the bit comparison.
                const double d = e - (t[i] * t[j]) * r;
                pd[panel_offset(i, j, room)] = d;
                // This sum takes the element after the downdate, not the one in a, because the
                // pass updates a row and multiplies by it in one go. Like the sums above it starts
                // at 0.0 and adds the columns in ascending order.
                s3 = s3 + d * x1[j];
            }
            y1[i] = s1;
            y2[i] = s2;
            z[i] = s3;
        }
        for (const auto& cuts : splits_of(n, gen)) {
            // The downdates work in place, so p and q start from fresh copies of a for each split.
            vec u1(n), u2(n), v1(n), p = a, w(n), q = a;
            in_parts(n, cuts, [&](std::int32_t first, std::int32_t count) {
                rows_times(a.data(), room, n, x1.data(), x2.data(), first, count, u1.data(), u2.data());
                rows_times(a.data(), room, n, x2.data(), nullptr, first, count, v1.data(), nullptr);
                rows_downdate_times(p.data(), room, n, t.data(), r, x1.data(), first, count, w.data());
                rows_downdate_times(q.data(), room, n, t.data(), r, nullptr, first, count, nullptr);
            });
            EXPECT_SAME_BITS(u1.data(), y1.data(), n, "rows_times, first vector");
            EXPECT_SAME_BITS(u2.data(), y2.data(), n, "rows_times, second vector");
            EXPECT_SAME_BITS(v1.data(), y2.data(), n, "rows_times, one vector");
            EXPECT_SAME_BITS(p.data(), pd.data(), size, "downdate with product: P");
            EXPECT_SAME_BITS(w.data(), z.data(), n, "downdate with product: P x");
            EXPECT_SAME_BITS(q.data(), pd.data(), size, "downdate alone");
        }
    }
}

// Checks the step that adds centre n to an n by n dictionary: Kinv and P get a new row and column,
// and the old block of Kinv is updated at the same time.
TEST(TrainRows, KrlsGrowthMatchesItsFormulaInAnySplit)
{
    std::mt19937 gen(12);
    for (const std::int32_t n : {1, 2, 5, 9, 20}) {
        // Leaves space for the new row and column n and for some padding, which must come out
        // unchanged.
        const std::int32_t room = train_room(n + 2);
        const std::size_t size = static_cast<std::size_t>(room) * room;
        const vec k0 = normal_vector(gen, size, 1.0);
        const vec p0 = normal_vector(gen, size, 1.0);
        const vec a = normal_vector(gen, n, 1.0);
        const double delta = 0.0173;
        vec k_ref = k0, p_ref = p0;
        auto at = [room](std::int32_t i, std::int32_t j) { return panel_offset(i, j, room); };
        for (std::int32_t i = 0; i < n; ++i) {
            for (std::int32_t j = 0; j < n; ++j) {
                // Scaling up by delta, adding and dividing once at the end is not the same in
                // floating point as adding a[i] * a[j] / delta to the old element. The pass has to
                // follow this form for its bits to match.
                k_ref[at(i, j)] = (delta * k0[at(i, j)] + a[i] * a[j]) / delta;
            }
            k_ref[at(i, n)] = (-a[i]) / delta;
            k_ref[at(n, i)] = (-a[i]) / delta;
            // P grows by a border of zeros with a 1 in the corner; its old block stays as it was,
            // so p_ref keeps p0 there.
            p_ref[at(i, n)] = 0.0;
            p_ref[at(n, i)] = 0.0;
        }
        k_ref[at(n, n)] = 1.0 / delta;
        p_ref[at(n, n)] = 1.0;
        // The pass covers n + 1 rows, since the new row is one of those that may be handed out,
        // alone or together with old ones.
        for (const auto& cuts : splits_of(n + 1, gen)) {
            vec k = k0, p = p0;
            in_parts(n + 1, cuts, [&](std::int32_t first, std::int32_t count) {
                krls_grow_rows(k.data(), p.data(), room, n, a.data(), delta, first, count);
            });
            EXPECT_SAME_BITS(k.data(), k_ref.data(), k.size(), "grown Kinv");
            EXPECT_SAME_BITS(p.data(), p_ref.data(), p.size(), "grown P");
        }
    }
}

TEST(TrainRows, SlidingWindowPassMatchesItsFormulaInAnySplit)
{
    // Windows of n inputs in a ring of `slots`, from every start, the
    // newest in the last slot of the window, with and without the oldest
    // leaving, with one to three row sums.
    std::mt19937 gen(13);
    for (const std::int32_t slots : {2, 5, 12, 25, 40}) {
        for (const std::int32_t n : {1, slots / 2 + 1, slots - 1}) {
            // The step grows with the ring to keep the number of cases down: 12 slots are tried
            // from starts 0, 4 and 8, while 2 slots are tried from both.
            for (std::int32_t start = 0; start < slots; start += 1 + slots / 4) {
                for (const bool shrink : {false, true}) {
                    // Varies with start and n so that one, two and three sums all occur without a
                    // further loop.
                    const int sums = 1 + (start + n) % 3;
                    const std::int32_t room = train_room(slots);
                    const std::size_t size = static_cast<std::size_t>(room) * room;
                    const vec k = normal_vector(gen, size, 1.0);
                    const vec kb = normal_vector(gen, room, 1.0);
                    const vec f = normal_vector(gen, room, 1.0);
                    const vec xs[3] = {normal_vector(gen, room, 1.0), normal_vector(gen, room, 1.0),
                                       normal_vector(gen, room, 1.0)};
                    const double g = 0.81;
                    const double ie = 1.7;
                    const std::int32_t last = swkrls_slot(start, n - 1, slots);
                    vec k_ref = k;
                    // Zero-filled over the full room. Slots outside the window keep their zeros,
                    // and the comparison over `room` elements below then catches a sum written to
                    // a slot that is not in use.
                    vec ys_ref[3] = {vec(room), vec(room), vec(room)};
                    for (std::int32_t l = 0; l < n; ++l) {
                        const std::int32_t i = swkrls_slot(start, l, slots);
                        double acc[3] = {0.0, 0.0, 0.0};
                        // The sum runs in window order, oldest first, and not in slot order. Where
                        // the window wraps round the end of the ring the two differ, and so could
                        // the rounding.
                        for (std::int32_t lj = 0; lj < n; ++lj) {
                            const std::int32_t j = swkrls_slot(start, lj, slots);
                            double v;
                            // Old elements get the correction g * kb[i] * kb[j]. The newest
                            // input's row and column are built from kb and g alone, with g itself
                            // in the corner, so whatever its slot held before is never read.
                            if (i != last && j != last) {
                                v = k[panel_offset(i, j, room)] + g * (kb[i] * kb[j]);
                            } else if (i != last) {
                                v = -(g * kb[i]);
                            } else if (j != last) {
                                v = -(g * kb[j]);
                            } else {
                                v = g;
                            }
                            if (shrink) {
                                // The correction for the leaving input comes after the growth and
                                // applies to the newest row and column as well. The row sums then
                                // use the final value.
                                v = v - (f[i] * f[j]) * ie;
                            }
                            k_ref[panel_offset(i, j, room)] = v;
                            for (int s = 0; s < sums; ++s) {
                                acc[s] = acc[s] + v * xs[s][j];
                            }
                        }
                        for (int s = 0; s < sums; ++s) {
                            ys_ref[s][i] = acc[s];
                        }
                    }
                    // The cuts count positions in the window, not slots, so one range can cover
                    // slots on both sides of the ring's end.
                    for (const auto& cuts : splits_of(n, gen)) {
                        vec kk = k;
                        vec ys[3] = {vec(room), vec(room), vec(room)};
                        swkrls_pass p = {kk.data(), room, slots, start, n, last, shrink, kb.data(), g,
                                         f.data(), ie, sums,
                                         {xs[0].data(), xs[1].data(), xs[2].data()},
                                         {ys[0].data(), ys[1].data(), ys[2].data()}};
                        in_parts(n, cuts, [&](std::int32_t first, std::int32_t count) {
                            swkrls_pass_rows(p, first, count);
                        });
                        EXPECT_SAME_BITS(kk.data(), k_ref.data(), size, "Kinv in place");
                        for (int s = 0; s < sums; ++s) {
                            EXPECT_SAME_BITS(ys[s].data(), ys_ref[s].data(), room, "row sums");
                        }
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The recursions
// ---------------------------------------------------------------------------

TEST(TrainRecursions, ComplexifiedFilterIsTwoRealFilters)
{
    // The dictionary must depend on the inputs alone, never on the targets. Three filters trained
    // on the same inputs should therefore hold the same centres, and the complexified one should
    // equal the two real ones part by part.
    const samples s = make_samples(4, 90, 21, 0.8);
    for (const params& prm : kinds_table) {
        SCOPED_TRACE(kind_name(prm.which));
        // A sample adds at most one centre, so a room of s.count cannot run out, and the assertion
        // below can ask for all samples in one call.
        filter cx = make_filter(prm, s.rows, s.count, true);
        filter re = make_filter(prm, s.rows, s.count, false);
        filter im = make_filter(prm, s.rows, s.count, false);
        vec y_re(s.count), y_im(s.count), y_a(s.count), y_b(s.count);
        ASSERT_EQ(train(cx, s.x.data(), s.d_re.data(), s.d_im.data(), s.count, y_re.data(), y_im.data()), s.count);
        train(re, s.x.data(), s.d_re.data(), nullptr, s.count, y_a.data(), nullptr);
        train(im, s.x.data(), s.d_im.data(), nullptr, s.count, y_b.data(), nullptr);
        // Guards against a dictionary so small that the comparison would prove little.
        EXPECT_GT(cx.n, 2);
        EXPECT_SAME_BITS(y_re.data(), y_a.data(), s.count, "real parts of the outputs");
        EXPECT_SAME_BITS(y_im.data(), y_b.data(), s.count, "imaginary parts of the outputs");
        expect_same_filter(cx, re, "the real filter's state");
        EXPECT_SAME_BITS(cx.coef_im.data(), im.coef_re.data(), cx.n, "imaginary coefficients");
    }
}

TEST(TrainRecursions, CallsOfAnySizeAndGrownRoomGiveOneCallsBits)
{
    const samples s = make_samples(3, 120, 22, 0.9);
    std::mt19937 gen(23);
    for (const params& prm : kinds_table) {
        SCOPED_TRACE(kind_name(prm.which));
        // The reference: all samples in one call, with room enough for every one of them to become
        // a centre.
        filter whole = make_filter(prm, s.rows, s.count, true);
        vec y_re(s.count), y_im(s.count);
        ASSERT_EQ(train(whole, s.x.data(), s.d_re.data(), s.d_im.data(), s.count, y_re.data(), y_im.data()),
                  s.count);

        // The same samples in calls of 1 to 9 samples, in memory that starts
        // with room for two centres and is doubled whenever a call stops.
        filter part = make_filter(prm, s.rows, 2, true);
        vec z_re(s.count), z_im(s.count);
        std::uniform_int_distribution<std::int32_t> size(1, 9);
        std::int32_t done = 0;
        int stops = 0;
        while (done < s.count) {
            const std::int32_t want = std::min(size(gen), s.count - done);
            const std::size_t at = static_cast<std::size_t>(done);
            const std::int32_t taken = train(part, s.x.data() + at * s.rows, s.d_re.data() + at,
                                             s.d_im.data() + at, want, z_re.data() + at, z_im.data() + at);
            // Moves on by the samples taken, not by those asked for. The sample that found no room
            // comes first in the next call, after the filter has grown.
            done += taken;
            if (taken < want) {
                // A short call may mean nothing but a full dictionary. The ring of swkrls frees a
                // slot as its window slides, so that kind must take everything it is given.
                ASSERT_NE(prm.which, kind::swkrls);
                ASSERT_EQ(part.n, part.room);
                part = grown(part, 2 * part.room);
                ++stops;
            }
        }
        // Makes sure that growth was really exercised. For knlms, which starts at room 2, a third
        // stop means that rooms 2, 4 and 8 were all filled.
        if (prm.which != kind::swkrls) {
            EXPECT_GT(stops, 2);
        }
        expect_same_run(part, z_re, z_im, whole, y_re, y_im);
    }
}

TEST(TrainRecursions, AnySplitOfThePassesGivesTheSerialBits)
{
    const samples s = make_samples(4, 150, 26, 0.8);
    // The cuts change from pass to pass because the generator runs on through the whole training,
    // so many different splits are tried in one run.
    std::mt19937 gen(27);
    for (const params& prm : kinds_table) {
        SCOPED_TRACE(kind_name(prm.which));
        filter serial = make_filter(prm, s.rows, s.count, true);
        filter split = make_filter(prm, s.rows, s.count, true);
        vec y_re(s.count), y_im(s.count), z_re(s.count), z_im(s.count);
        train(serial, s.x.data(), s.d_re.data(), s.d_im.data(), s.count, y_re.data(), y_im.data());
        train(split, s.x.data(), s.d_re.data(), s.d_im.data(), s.count, z_re.data(), z_im.data(), &gen);
        // With more than ten centres the later passes have enough rows to be cut into several
        // ranges.
        EXPECT_GT(serial.n, 10);
        expect_same_run(split, z_re, z_im, serial, y_re, y_im);
    }
}

// A barrier of spinning threads for the team tests.
struct spin_barrier {
    // The two atomics are shared by the team, while `seen` belongs to a member's own copy and
    // counts the rounds it has entered. All members must start with `seen` equal to the shared
    // round, 0 here, and take part in the same number of rounds.
    std::atomic<int>* arrived;
    std::atomic<int>* round;
    int size;
    int seen;

    void operator()()
    {
        ++seen;
        if (arrived->fetch_add(1) == size - 1) {
            // The arrival count is reset before the round is published. The other way round, a
            // released member could reach the next barrier first, and its arrival would be wiped
            // out by the reset.
            arrived->store(0);
            round->store(seen);
            return;
        }
        // The round cannot run past a waiting member, since the next one completes only after that
        // member has arrived again. Testing for inequality is therefore enough.
        while (round->load() != seen) {
            // Lets a team larger than the number of processors make progress.
            std::this_thread::yield();
        }
    }
};

// Member 0's go_on: counts the samples it is asked about, false on every
// `every`-th (never for 0).
struct stop_every {
    int every;
    int* seen;
    bool operator()(std::int32_t) const
    {
        // Counts through a pointer, so the tally reaches the caller even if the functor is copied.
        // With every = 7 the first six answers are true and the seventh is false.
        ++*seen;
        return every == 0 || *seen % every != 0;
    }
};

// Kernel RLS through krls_team_member on `size` threads, from its second
// sample (the first through krls_train), stopping where the room ends
// (and, with `every`, after every every-th sample of a call), in memory
// that grows until every sample is taken.
void krls_on_team(filter& f, const samples& s, int size, int every, vec& y_re, vec& y_im)
{
    ASSERT_EQ(train(f, s.x.data(), s.d_re.data(), s.d_im.data(), 1, y_re.data(), y_im.data()), 1);
    std::int32_t done = 1;
    int stops = 0;
    int asked = 0;
    while (done < s.count) {
        krls_state st = krls_view(f);
        // Sized for the current room and team, so it is made anew for each call; the room may have
        // grown since the last one.
        vec scratch(krls_team_doubles(st.room, size));
        // On the stack, as the engine has them: a vector's memory need not
        // keep their 64-byte alignment.
        team_claim claims[8];
        // The claims array has a fixed length. The check stands before any thread is started,
        // because leaving the function with a joinable thread would end the program.
        ASSERT_LE(size, 8);
        const krls_team_scratch w = krls_team_bind(scratch.data(), st.room, claims);
        std::atomic<int> arrived{0};
        std::atomic<int> round{0};
        const std::size_t at = static_cast<std::size_t>(done);
        std::vector<std::int32_t> taken(static_cast<std::size_t>(size));
        int seen = 0;
        const stop_every go_on{every, &seen};
        const auto member = [&](int id) {
            // Each member writes its own element, so the results need no lock; they are read after
            // the joins.
            taken[static_cast<std::size_t>(id)] = krls_team_member(
                &st, {f.prm.width, f.prm.a}, s.x.data() + at * s.rows, s.d_re.data() + at,
                f.cx ? s.d_im.data() + at : nullptr, s.count - done, y_re.data() + at,
                f.cx ? y_im.data() + at : nullptr, w, id, size,
                spin_barrier{&arrived, &round, size, 0}, go_on);
        };
        std::vector<std::thread> others;
        for (int id = 1; id < size; ++id) {
            others.emplace_back(member, id);
        }
        // The calling thread serves as member 0, so a team of `size` needs size - 1 new threads,
        // and a team of one needs none. The members use this scope's variables by reference, so
        // all must be joined before it ends.
        member(0);
        for (std::thread& t : others) {
            t.join();
        }
        for (std::int32_t t : taken) {
            // The members have to agree on where the call ended; otherwise some would have worked
            // on a sample that the others never took.
            ASSERT_EQ(t, taken[0]);
        }
        f.n = st.n;
        done += taken[0];
        asked += seen;
        // Asked after every sample taken: a call stops at the every-th,
        // or where the room ends.
        ASSERT_EQ(taken[0], seen);
        const bool stopped = every > 0 && seen == every;
        // Tells a requested stop from a full room. If a requested stop happens to leave the room
        // full, the next call may take 0 samples; then seen is 0 as well and the filter grows
        // here.
        if (!stopped && done < s.count) {
            ASSERT_EQ(f.n, f.room);
            f = grown(f, f.room + panel_rows);
            ++stops;
        }
    }
    EXPECT_GT(stops, 1);
    // Across all calls there was one question for each sample but the first, which train() took
    // before the team started.
    EXPECT_EQ(asked, s.count - 1);
}

TEST(TrainRecursions, KrlsOnATeamGivesTheSerialBits)
{
    const samples s = make_samples(4, 160, 28, 0.8);
    const params prm = kinds_table[1];
    for (const bool cx : {false, true}) {
        filter serial = make_filter(prm, s.rows, s.count, cx);
        vec y_re(s.count), y_im(s.count);
        train(serial, s.x.data(), s.d_re.data(), s.d_im.data(), s.count, y_re.data(), y_im.data());
        // The team starts with room for 2 * panel_rows centres and grows by panel_rows at a time.
        // More than three panels of centres thus force at least two growths, which krls_on_team
        // expects.
        ASSERT_GT(serial.n, 3 * panel_rows);
        for (const int size : {1, 2, 3, 5}) {
            for (const int every : {0, 1, 7}) {
                SCOPED_TRACE(std::string(cx ? "cx, " : "real, ") + std::to_string(size) +
                             " threads, stopping every " + std::to_string(every));
                filter team = make_filter(prm, s.rows, 2 * panel_rows, cx);
                vec z_re(s.count), z_im(s.count);
                krls_on_team(team, s, size, every, z_re, z_im);
                // For real filters both imaginary outputs are never written and keep their zeros,
                // so that part of the comparison holds trivially.
                expect_same_run(team, z_re, z_im, serial, y_re, y_im);
            }
        }
    }
}

// The ladder of team sizes the team policy steps along: down from 15 by
// about a quarter each step to 2, up the same rungs, at most `most`, and
// no size below two members.
TEST(TrainRecursions, TeamSizesStepAlongOneLadder)
{
    const std::vector<int> ladder = {15, 11, 8, 6, 4, 3, 2};
    std::vector<int> down = {15};
    while (team_smaller_size(down.back()) != 0) {
        down.push_back(team_smaller_size(down.back()));
    }
    EXPECT_EQ(down, ladder);
    std::vector<int> up = {2};
    while (team_larger_size(up.back(), 15) != 0) {
        up.push_back(team_larger_size(up.back(), 15));
    }
    EXPECT_EQ(up, std::vector<int>(ladder.rbegin(), ladder.rend()));
    struct step {
        int size;
        int most;
        int smaller;
        int larger;
    };
    const step steps[] = {{0, 15, 0, 0},  {1, 15, 0, 0},  {2, 2, 0, 0},   {3, 3, 2, 0},
                          {5, 15, 3, 7},  {7, 15, 5, 10}, {11, 12, 8, 12}, {12, 15, 9, 15},
                          {15, 15, 11, 0}, {16, 15, 12, 0}, {64, 65, 48, 65}};
    for (const step& t : steps) {
        SCOPED_TRACE(std::to_string(t.size) + " members, at most " + std::to_string(t.most));
        EXPECT_EQ(team_smaller_size(t.size), t.smaller);
        EXPECT_EQ(team_larger_size(t.size, t.most), t.larger);
    }
}

namespace {

// Fills memory the way a stack frame left by earlier work may hold it;
// called through a pointer the compiler cannot see through, so the stores
// are not dropped as dead before the claims are constructed there.
void fill_words(unsigned char* at, std::size_t bytes, std::uint64_t word)
{
    for (std::size_t b = 0; b + sizeof word <= bytes; b += sizeof word) {
        std::memcpy(at + b, &word, sizeof word);
    }
}
void (*volatile poison_memory)(unsigned char*, std::size_t, std::uint64_t) = &fill_words;

} // namespace

TEST(TrainRecursions, TeamClaimsStartEmptyWhateverTheirMemoryHeld)
{
    // Claims constructed (as the engine's, on its stack) in memory that
    // holds words of pass 1: the first member to reach pass 1, its
    // partner not started yet, takes its own rows exactly once and none of
    // the rows its partner has not yet claimed as its own.
    const std::int32_t rows = 8 * panel_rows;  // 4 panels each of 2 members
    for (const std::uint64_t hi : {std::uint64_t{4}, std::uint64_t{0xffff}}) {
        SCOPED_TRACE("memory held pass 1, panels 0 to " + std::to_string(hi));
        alignas(64) unsigned char memory[2 * sizeof(team_claim)];
        poison_memory(memory, sizeof memory, std::uint64_t{1} << 32 | hi);
        team_claim* claims[2];
        for (int i = 0; i < 2; ++i) {
            claims[i] = ::new (static_cast<void*>(memory + i * sizeof(team_claim))) team_claim;
        }
        ASSERT_EQ(claims[1], claims[0] + 1);
        std::vector<int> ran(rows + 1, 0);
        int outside = 0;
        team_pass(claims[0], 1, rows, 0, 2, [&](std::int32_t first, std::int32_t count) {
            if (first < 0 || count < 1 || first + count > rows / 2) {
                ++outside;
                return;
            }
            for (std::int32_t r = first; r < first + count; ++r) {
                ++ran[static_cast<std::size_t>(r)];
            }
        });
        EXPECT_EQ(outside, 0) << "rows handed out that member 0 does not own";
        EXPECT_EQ(std::count(ran.begin(), ran.begin() + rows / 2, 1), rows / 2);
    }
}

TEST(TrainRecursions, FirstSample)
{
    const samples s = make_samples(3, 1, 24, 1.0);
    const double d = s.d_re[0];
    struct first_case {
        params prm;
        double alpha;  // the first coefficient
        double kinv;   // Kinv after the first sample (0: none)
    };
    // The expected values take the kernel of a sample with itself as 1. For knlms the coefficient
    // is 0.4 / 1.25 = 0.32 times d, for krls it is d itself, and for swkrls Kinv is 1 / (1 + 0.5),
    // about 0.667, and the coefficient is that times d.
    const first_case cases[] = {
        {{kind::knlms, 1.1, 0.4, 0.5, 0.25}, (0.4 / (0.25 + 1.0)) * d, 0.0},
        {{kind::krls, 1.1, 0.1, 0, 0}, d / 1.0, 1.0},
        {{kind::swkrls, 1.1, 4, 0.5, 0}, 0.0 + (1.0 / 1.5) * d, 1.0 / 1.5},
    };
    for (const first_case& c : cases) {
        SCOPED_TRACE(kind_name(c.prm.which));
        filter f = make_filter(c.prm, s.rows, 3, false);
        // Any value but 0 will do: it shows that the output was really written. The expected 0 is
        // the answer of a filter that is still empty, given before the sample is learned.
        double y = 99.0;
        ASSERT_EQ(train(f, s.x.data(), &d, nullptr, 1, &y, nullptr), 1);
        EXPECT_EQ(y, 0.0);
        ASSERT_EQ(f.n, 1);
        EXPECT_SAME_BITS(f.centres.data(), s.x.data(), s.rows, "the first centre");
        EXPECT_EQ(f.coef_re[0], c.alpha);
        if (c.kinv != 0.0) {
            EXPECT_EQ(f.kinv[0], c.kinv);
        }
        if (c.prm.which == kind::krls) {
            EXPECT_EQ(f.p[0], 1.0);
        }
    }
}

TEST(TrainRecursions, EdgeCases)
{
    const samples s = make_samples(3, 40, 25, 1.0);
    vec y(s.count);
    struct edge_case {
        const char* what;
        params prm;
        std::int32_t centres;  // after all samples; -1: not checked
    };
    // Each case pushes one parameter to a limit. The two thresholds are set so that either every
    // sample or just the first becomes a centre, the window shrinks to one input, and the
    // regularization vanishes in two of them.
    const edge_case cases[] = {
        {"knlms, mu0 = 1: every sample a centre", {kind::knlms, 1.0, 0.5, 1.0, 1e-3}, s.count},
        {"knlms, mu0 below every kernel value: one centre", {kind::knlms, 1.0, 0.5, 1e-300, 1e-3}, 1},
        {"knlms, regularization 0", {kind::knlms, 1.0, 0.5, 0.5, 0.0}, -1},
        {"krls, nu above every delta: one centre", {kind::krls, 1.0, 2.0, 0, 0}, 1},
        {"swkrls, window 1", {kind::swkrls, 1.0, 1, 1e-2, 0}, 1},
        {"swkrls, regularization 0", {kind::swkrls, 1.0, 6, 0.0, 0}, 6},
    };
    for (const edge_case& c : cases) {
        SCOPED_TRACE(c.what);
        filter f = make_filter(c.prm, s.rows, s.count, false);
        ASSERT_EQ(train(f, s.x.data(), s.d_re.data(), nullptr, s.count, y.data(), nullptr), s.count);
        if (c.centres >= 0) {
            EXPECT_EQ(f.n, c.centres);
        }
        for (double v : y) {
            // Matters most where the regularization is 0 and nothing is added to keep a divisor
            // away from zero. It stops at the first bad value instead of reporting the rest of the
            // outputs.
            ASSERT_TRUE(std::isfinite(v));
        }
        if (c.prm.which == kind::swkrls) {
            // The window holds the last inputs and targets, oldest first.
            for (std::int32_t l = 0; l < f.n; ++l) {
                // With 40 samples and a window of 6, l = 0 maps to sample 34 and l = 5 to sample
                // 39. The slot on the filter's side depends on how far the ring has turned, hence
                // slot_of.
                const std::size_t from = static_cast<std::size_t>(s.count - f.n + l);
                const std::size_t at = static_cast<std::size_t>(slot_of(f, l));
                EXPECT_SAME_BITS(f.centres.data() + at * s.rows, s.x.data() + from * s.rows,
                                 s.rows, "window");
                EXPECT_SAME_BITS(&f.targets_re[at], &s.d_re[from], 1, "window targets");
            }
        }
    }

    // A window of one: Kinv is 1 / (1 + c) but for rounding, alpha = Kinv d.
    filter one = make_filter({kind::swkrls, 1.0, 1, 0.25, 0}, s.rows, 0, false);
    train(one, s.x.data(), s.d_re.data(), nullptr, s.count, y.data(), nullptr);
    // A window of one has a ring of two slots, so after 40 samples the input need not be in slot
    // 0.
    const std::int32_t at = slot_of(one, 0);
    const double kinv = one.kinv[panel_offset(at, at, one.room)];
    // 1 / (1 + 0.25) is 0.8. The tolerance allows for the rounding of adding the new input and
    // removing the old one in each step.
    EXPECT_NEAR(kinv, 0.8, 1e-14);
    // Compared exactly, because it is computed from the Kinv element the filter really holds and
    // not from the ideal 0.8.
    EXPECT_EQ(one.coef_re[at], 0.0 + kinv * s.d_re[s.count - 1]);

    // Rooms of whole cache lines of a column.
    EXPECT_EQ(train_room(0), 0);
    EXPECT_EQ(train_room(8), 8);
    // 8 doubles of 8 bytes fill a 64-byte line, and 294 is rounded up to 37 * 8 = 296.
    EXPECT_EQ(train_room(294), 296);

    // No room: nothing is taken.
    for (const kind k : {kind::knlms, kind::krls}) {
        filter none = make_filter({k, 1.0, 0.5, 0.5, 0.0}, s.rows, 0, false);
        // The very first sample has to become a centre, so a filter without room must return
        // before taking it.
        EXPECT_EQ(train(none, s.x.data(), s.d_re.data(), nullptr, s.count, y.data(), nullptr), 0);
    }
    filter window = make_filter({kind::swkrls, 1.0, 3, 0.1, 0}, s.rows, 0, false);
    // Four inputs fit the ring of a window of 3 but exceed the window itself. Such a state is
    // refused: 0 samples are taken.
    window.n = 4;
    EXPECT_EQ(train(window, s.x.data(), s.d_re.data(), nullptr, s.count, y.data(), nullptr), 0);
}
