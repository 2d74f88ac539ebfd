// The training engine's state filters (its call of 11 inputs: kernel NLMS,
// kernel RLS, sliding-window kernel RLS) and its quantized kernel LMS
// through the stand-in host: the same bits at every thread count, two
// calls as one, and every refusal of an input it cannot have been meant to
// take, before any work. Their bits against the M references are the
// Octave tests' part.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine_inputs.h"
#include "engine_settings.h"
#include "harness.h"

namespace {

// The settings, seven state arrays, then X, d and d_im: 1 + 7 + 3 = 11. The refusal table indexes
// into this order.
constexpr int recursion_inputs = 11;
// Index 0 holds one output per sample, indices 2 to 8 the state that inputs_of feeds back, and
// index 9 a single number.
constexpr int recursion_outputs = 10;

// A state filter's call: kind 1 knlms, 2 krls, 3 swkrls; cx; the samples.
struct state_case {
    // Also the index into label_of's names, so it must stay within 1 to 3.
    int kind;
    // Doubles the rows of X and makes d_im present.
    bool cx;
    std::int32_t n;
    // Each case has its own seed, and the same seed gives the same samples, so make_data can be
    // called again for a case.
    unsigned seed;
};

// The values are positional and must follow the field order of the settings struct. The closing 20
// matches the bound on centres that the first test checks for kind 3.
mx_ref settings_of(const state_case& c)
{
    return adopt(state_settings_struct({c.kind, c.cx, true, 1.5, 0.5, 0.6, 1e-2, 0.05, 20}));
}

// Samples are the columns of x, stored one after another, `rows` values each. d_im is empty for a
// real case.
struct state_data {
    std::size_t rows;
    std::vector<double> x, d, d_im;
};

// One generator fills x, then d, then d_im, so changing the order of the loops or a size changes
// the values drawn after it. A complex case with n = 40 draws 240 values for x, then 40 for d and
// 40 for d_im.
state_data make_data(const state_case& c)
{
    std::mt19937_64 rng(c.seed);
    std::normal_distribution<double> normal(0.0, 0.6);
    state_data s;
    s.rows = c.cx ? 6 : 3;
    const std::size_t n = static_cast<std::size_t>(c.n);
    s.x.resize(s.rows * n);
    s.d.resize(n);
    s.d_im.resize(c.cx ? n : 0);
    for (double& v : s.x) {
        v = normal(rng);
    }
    for (double& v : s.d) {
        v = normal(rng);
    }
    for (double& v : s.d_im) {
        v = normal(rng);
    }
    return s;
}

// A state part that has no values goes back as the empty array, the same form a fresh call uses
// for it.
mx_ref row_or_empty(const std::vector<double>& v)
{
    return v.empty() ? empty() : row(v);
}

// v must hold n * n values, column by column. An n of 0 stands for a matrix the filter does not
// use or has not built yet.
mx_ref square_or_empty(const std::vector<double>& v, std::size_t n)
{
    return n == 0 ? empty() : mat(n, n, v);
}

// The inputs of a call on samples first .. first + count - 1 from the
// state that a previous call returned (null: the empty state).
std::vector<mx_ref> inputs_of(const state_case& c, const state_data& s, std::size_t first,
                              std::size_t count, const call_outcome* state)
{
    std::vector<mx_ref> in;
    in.reserve(recursion_inputs);
    in.push_back(settings_of(c));
    if (state == nullptr) {
        // A fresh start: all seven state slots are empty, so X, d and d_im keep their places at
        // indices 8 to 10.
        for (int k = 0; k < 7; ++k) {
            in.push_back(empty());
        }
    } else {
        // The outcome holds flat vectors without shapes, so the number of centres is taken from
        // the length of the real coefficients and used to rebuild the matrices. State output k
        // becomes input k - 1: arrays[2] goes to in[1], and so on up to arrays[8], which goes to
        // in[7].
        const std::size_t m = state->arrays[3].size();
        in.push_back(m == 0 ? empty() : mat(s.rows, m, state->arrays[2]));
        in.push_back(row_or_empty(state->arrays[3]));
        in.push_back(row_or_empty(state->arrays[4]));
        // A filter may return either square matrix empty although it has centres. Passing 0 then
        // gives an empty input instead of an m-by-m one with no values behind it.
        in.push_back(square_or_empty(state->arrays[5], state->arrays[5].empty() ? 0 : m));
        in.push_back(square_or_empty(state->arrays[6], state->arrays[6].empty() ? 0 : m));
        in.push_back(row_or_empty(state->arrays[7]));
        in.push_back(row_or_empty(state->arrays[8]));
    }
    // Cuts out the samples first to first + count - 1, where `per` is the number of values per
    // sample. With first = 47, count = 73 and per = 6 it copies the values 282 up to, but not
    // including, 720, the end of 120 samples.
    const auto part = [&](const std::vector<double>& v, std::size_t per) {
        return std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(first * per),
                                   v.begin() + static_cast<std::ptrdiff_t>((first + count) * per));
    };
    in.push_back(mat(s.rows, count, part(s.x, s.rows)));
    in.push_back(row(part(s.d, 1)));
    // d_im has no values in a real case, so cutting a part from it would run past its end.
    in.push_back(c.cx ? row(part(s.d_im, 1)) : empty());
    return in;
}

// Asks for every output, because a later call needs the whole state and the comparisons read the
// rest.
call_outcome run(const std::vector<mx_ref>& in)
{
    return call_engine(engine_state_call, in, recursion_outputs);
}

const std::vector<state_case> cases = {
    {1, false, 120, 41}, {1, true, 120, 42}, {2, false, 120, 43},
    {2, true, 120, 44},  {3, false, 120, 45}, {3, true, 120, 46},
};

// For example, kind 2 with cx set gives "cxkrls". The empty first name only fills index 0, as
// kinds start at 1.
std::string label_of(const state_case& c)
{
    static const char* const names[] = {"", "knlms", "krls", "swkrls"};
    return std::string(c.cx ? "cx" : "") + names[c.kind];
}

// The one-thread run is the reference for each case. The whole call is repeated at other thread
// counts, then split in two with the first part's state handed to the second, and each result must
// agree with that reference.
TEST(EngineState, SameBitsAtEveryThreadCountAndTwoCallsAsOne)
{
    for (const state_case& c : cases) {
        const state_data s = make_data(c);
        const std::size_t n = static_cast<std::size_t>(c.n);
        // The lambda ends env's scope with the one-thread run, before the loop below makes its own
        // setting.
        const call_outcome serial = [&] {
            forced_workers env("1");
            return run(inputs_of(c, s, 0, n, nullptr));
        }();
        ASSERT_FALSE(serial.failed) << label_of(c) << ": " << serial.message;
        EXPECT_EQ(serial.left_behind, 0);
        EXPECT_TRUE(std::isfinite(serial.outputs[9]) && serial.outputs[9] > 0) << label_of(c);
        const std::size_t m = serial.arrays[3].size();
        // The sliding window holds at most 20 centres; the other two filters cannot have more
        // centres than samples.
        EXPECT_TRUE(m >= 2 && m <= (c.kind == 3 ? 20u : n)) << label_of(c) << ": " << m;
        // The null pointer stands for the variable being unset. The cast is needed because a bare
        // nullptr has another type than the strings, and the list could not be deduced.
        for (const char* threads : {"2", "7", static_cast<const char*>(nullptr)}) {
            forced_workers env(threads);
            expect_same_arrays(run(inputs_of(c, s, 0, n, nullptr)), serial,
                        label_of(c) + ", KAFMEX_THREADS=" + (threads ? threads : "unset"));
        }
        forced_workers env("3");
        // The split gives 47 samples to the first call and the other 73 to the second, which
        // starts from the first one's state.
        const call_outcome first = run(inputs_of(c, s, 0, 47, nullptr));
        ASSERT_FALSE(first.failed) << first.message;
        const call_outcome second = run(inputs_of(c, s, 47, n - 47, &first));
        ASSERT_FALSE(second.failed) << second.message;
        for (std::size_t i = 0; i < n; ++i) {
            // The two calls' outputs are read as one series: sample index 46 is the last of the
            // first call, and index 47 is element 0 of the second.
            const double y = i < 47 ? first.arrays[0][i] : second.arrays[0][i - 47];
            ASSERT_EQ(bits(y), bits(serial.arrays[0][i])) << label_of(c) << ", sample " << i + 1;
        }
        // Outputs 3 to 10 of the second call are compared whole with the unbroken run's, so the
        // state after the last sample must not show where the run was split.
        for (int k = 2; k < recursion_outputs; ++k) {
            EXPECT_EQ(second.arrays[k], serial.arrays[k]) << label_of(c) << ", output " << k + 1;
        }
    }
}

// A valid call after `c`'s first 30 samples, one input replaced, and the
// identifier of its refusal.
struct bad_state_input {
    const char* what;
    // Picks which of the three base cases the row starts from.
    int kind;
    // Must agree with the base case; the test checks this before using the row.
    bool cx;
    // Edits the valid inputs in place, by their index in the call.
    std::function<void(std::vector<mx_ref>&)> change;
    // The last part of the identifier, after "kafmex:kafmex_engine:".
    const char* mnemonic;
};

// c's settings with the field `name` replaced by `value` (owned by the
// settings).
mx_ref settings_with(const state_case& c, const char* name, mxArray* value)
{
    mx_ref s = settings_of(c);
    mxSetField(s.get(), 0, name, value);
    return s;
}

// Callers must write 0.0 and not 0: a literal 0 converts equally well to a null mxArray pointer,
// and the call would be ambiguous.
mx_ref settings_with(const state_case& c, const char* name, double value)
{
    return settings_with(c, name, mxCreateDoubleScalar(value));
}

TEST(EngineState, RefusesWhatItCannotHaveBeenMeantToTake)
{
    // One base case per kind. Their 40 samples split into 30 that build a state and 10 for the
    // call under test.
    const state_case kn = {1, false, 40, 51};
    const state_case kr = {2, true, 40, 52};
    const state_case sw = {3, false, 40, 53};
    // Each row spoils one input and leaves the others valid. Some faults exist only relative to
    // the state: a window of 5 is a proper setting by itself, but is refused because the state
    // already holds more centres. The rows on missing imaginary parts need the complex base case.
    const std::vector<bad_state_input> table = {
        {"settings text", 2, true, [](std::vector<mx_ref>& in) { in[0] = text("recursion"); }, "badSetting"},
        {"settings short", 2, true, [](std::vector<mx_ref>& in) { in[0] = row({2, 1, 1, 1.5}); }, "badSetting"},
        {"settings single", 2, true, [](std::vector<mx_ref>& in) { in[0] = single_row(9); }, "badSetting"},
        {"window text", 3, false, [&](std::vector<mx_ref>& in) { in[0] = settings_with(sw, "window", mxCreateString("20")); }, "badSetting"},
        {"settings 1-by-2", 2, true, [&](std::vector<mx_ref>& in) {
             static const char* names[] = {"kind"};
             in[0] = adopt(mxCreateStructMatrix(1, 2, 1, names)); }, "badSetting"},
        {"kind 4", 2, true, [&](std::vector<mx_ref>& in) { in[0] = settings_with(kr, "kind", mxCreateString("rls")); }, "badSetting"},
        {"kind 0", 2, true, [&](std::vector<mx_ref>& in) { in[0] = settings_with(kr, "kind", 0.0); }, "badSetting"},
        {"cx 2", 2, true, [&](std::vector<mx_ref>& in) { in[0] = settings_with(kr, "cx", 2.0); }, "badSetting"},
        {"width 0", 2, true, [&](std::vector<mx_ref>& in) { in[0] = settings_with(kr, "width", 0.0); }, "badSetting"},
        {"width NaN", 1, false, [&](std::vector<mx_ref>& in) { in[0] = settings_with(kn, "width", NAN); }, "badSetting"},
        {"step 0", 1, false, [&](std::vector<mx_ref>& in) { in[0] = settings_with(kn, "step", 0.0); }, "badSetting"},
        {"coherence 1.5", 1, false, [&](std::vector<mx_ref>& in) { in[0] = settings_with(kn, "coherence", 1.5); }, "badSetting"},
        {"regularization -1", 3, false, [&](std::vector<mx_ref>& in) { in[0] = settings_with(sw, "regularization", -1.0); }, "badSetting"},
        {"nu 0", 2, true, [&](std::vector<mx_ref>& in) { in[0] = settings_with(kr, "ald", 0.0); }, "badSetting"},
        {"window 0", 3, false, [&](std::vector<mx_ref>& in) { in[0] = settings_with(sw, "window", 0.0); }, "badSetting"},
        {"window 2.5", 3, false, [&](std::vector<mx_ref>& in) { in[0] = settings_with(sw, "window", 2.5); }, "badSetting"},
        {"window below the centres", 3, false, [&](std::vector<mx_ref>& in) { in[0] = settings_with(sw, "window", 5.0); }, "sizeMismatch"},
        {"centres rows", 2, true, [](std::vector<mx_ref>& in) { in[1] = mat(5, 2, std::vector<double>(10, 0.1)); }, "rowMismatch"},
        {"centres complex", 2, true, [](std::vector<mx_ref>& in) { in[1] = complex_row(6); }, "complex"},
        {"coef_re short", 2, true, [](std::vector<mx_ref>& in) { in[2] = row({1}); }, "sizeMismatch"},
        {"coef_im missing", 2, true, [](std::vector<mx_ref>& in) { in[3] = empty(); }, "sizeMismatch"},
        {"kinv not square", 2, true, [](std::vector<mx_ref>& in) { in[4] = row({1, 2}); }, "sizeMismatch"},
        {"p missing", 2, true, [](std::vector<mx_ref>& in) { in[5] = empty(); }, "sizeMismatch"},
        {"kinv sparse", 3, false, [](std::vector<mx_ref>& in) { in[4] = sparse_row(3); }, "sparse"},
        {"targets short", 3, false, [](std::vector<mx_ref>& in) { in[6] = row({1}); }, "sizeMismatch"},
        {"X no rows", 1, false, [](std::vector<mx_ref>& in) { in[8] = empty(); }, "badData"},
        {"X logical", 1, false, [](std::vector<mx_ref>& in) { in[8] = logical_row(3); }, "notDouble"},
        {"d short", 1, false, [](std::vector<mx_ref>& in) { in[9] = row({1, 2}); }, "sizeMismatch"},
        {"d_im missing", 2, true, [](std::vector<mx_ref>& in) { in[10] = empty(); }, "sizeMismatch"},
    };
    for (const bad_state_input& b : table) {
        const state_case& c = b.kind == 1 ? kn : (b.kind == 2 ? kr : sw);
        // The row's cx is used nowhere else, so this catches a row written for the wrong base
        // case.
        ASSERT_EQ(c.cx, b.cx) << b.what;
        const state_data s = make_data(c);
        const call_outcome state = run(inputs_of(c, s, 0, 30, nullptr));
        ASSERT_FALSE(state.failed) << b.what << ": " << state.message;
        std::vector<mx_ref> in = inputs_of(c, s, 30, 10, &state);
        // The unchanged call must succeed first; otherwise the refusal below could come from
        // something other than the changed input.
        ASSERT_FALSE(run(in).failed) << b.what << ": the valid call";
        b.change(in);
        const call_outcome out = run(in);
        EXPECT_TRUE(out.failed) << b.what;
        EXPECT_EQ(out.id, std::string("kafmex:kafmex_engine:") + b.mnemonic)
            << b.what << ": " << out.message;
        // A refusal must come before any output is set, and must leave nothing allocated behind.
        EXPECT_EQ(out.stray_outputs, 0) << b.what;
        EXPECT_EQ(out.left_behind, 0) << b.what;
    }
    const state_data s = make_data(kn);
    std::vector<mx_ref> in = inputs_of(kn, s, 0, 10, nullptr);
    // Without d_im the call has 10 inputs, one short of what the engine takes.
    in.pop_back();
    EXPECT_EQ(run(in).id, "kafmex:kafmex_engine:nargin");
    // Nine outputs instead of ten, with inputs that are otherwise valid.
    EXPECT_EQ(call_engine(engine_state_call, inputs_of(kn, s, 0, 10, nullptr), 9).id, "kafmex:kafmex_engine:nargout");
}

// The quantized kernel LMS: an 18th setting q > 0, without the novelty
// test; every centre's coefficient returned; refusals of q.
TEST(EngineState, QuantizedKernelLms)
{
    for (int kind = 1; kind <= 4; ++kind) {
        // Kind 4 alone takes a 2 as its second value. The 5 and the 80 near the end return below,
        // in the expected number of coefficients.
        const engine_arrays e = make_engine_arrays({kind, kind == 4 ? 2 : 0, false, true, true,
                                                    false, false, 5, 80, 60u + kind});
        std::vector<mx_ref> in;
        for (int k = 0; k < engine_inputs; ++k) {
            const std::vector<double>& v = e.part[k];
            // The arrays are stored flat with their row count, so the columns are size / rows.
            // Empty parts are handled first and never reach that division.
            in.push_back(v.empty() ? empty()
                                   : (e.rows[k] == 1 ? row(v) : mat(e.rows[k], v.size() / e.rows[k], v)));
        }
        std::vector<double> settings = e.part[0];
        // q goes last, which lets the checks below replace it through settings.back().
        settings.push_back(1.2);
        // Replaces the plain row that the loop above put in slot 0 with a settings struct.
        in[0] = adopt(klms_settings_struct(settings));
        const call_outcome serial = [&] {
            forced_workers env("1");
            return call_engine(engine_klms_call, in, engine_outputs);
        }();
        ASSERT_FALSE(serial.failed) << kind << ": " << serial.message;
        const double count = serial.outputs[5];
        // At least one sample must become a centre and at least one must not, or quantization
        // would not have been exercised.
        EXPECT_TRUE(count >= 1 && count < 80) << kind << ": " << count << " new centres";
        // 85 is 5 + 80, and the length stays so although fewer than 80 samples became new centres.
        EXPECT_EQ(serial.arrays[2].size(), 85u) << kind << ": every centre's coefficient";
        {
            forced_workers env("7");
            expect_same_arrays(call_engine(engine_klms_call, in, engine_outputs), serial,
                        "quantized kind " + std::to_string(kind) + ", KAFMEX_THREADS=7");
        }
        // NAN and INFINITY are floats, so the casts give the list a single element type.
        for (double q : {0.0, -1.0, static_cast<double>(NAN), static_cast<double>(INFINITY)}) {
            settings.back() = q;
            in[0] = adopt(klms_settings_struct(settings));
            EXPECT_EQ(call_engine(engine_klms_call, in, engine_outputs).id, "kafmex:kafmex_engine:badSetting")
                << kind << ", q " << q;
        }
        // Puts back a valid q, so that the refusal can only come from combining it with the
        // novelty test.
        settings.back() = 1.2;
        settings[8] = 1.0;  // the novelty test
        in[0] = adopt(klms_settings_struct(settings));
        EXPECT_EQ(call_engine(engine_klms_call, in, engine_outputs).id, "kafmex:kafmex_engine:badSetting")
            << kind << ": quantized with the novelty test";
    }
}


TEST(EngineState, LargeKernelRlsCallFormsATeam)
{
    // A kernel RLS call that grows its dictionary to a few hundred centres
    // over thousands of samples, at the default threshold: each pass over
    // its matrices stays below what the pool takes for one pass, so a
    // worker starts only for a team (posted once a sample's work gives two
    // members theirs; no team has rested yet). A thread that counts this
    // process's threads all through the call sees them; the bits are the
    // serial ones.
    const state_case c{2, false, 4000, 48};
    const state_data s = make_data(c);
    std::vector<mx_ref> in = inputs_of(c, s, 0, 4000, nullptr);
    // Only the settings change; the samples and the empty state stay as inputs_of made them.
    in[0] = settings_with(c, "ald", 1e-5);
    const call_outcome serial = [&] {
        forced_workers env("1");
        return run(in);
    }();
    ASSERT_FALSE(serial.failed) << serial.message;
    const std::size_t centres = serial.arrays[3].size();
    // Both bounds matter. Below 250 centres a team may not form, and above 450 a single pass could
    // start workers, so extra threads would no longer show that a team did.
    ASSERT_GE(centres, 250u) << "too few centres for a team";
    ASSERT_LE(centres, 450u) << "so many centres that a pass alone takes the workers";
    forced_workers env("4");
    // Must come after forced_workers, which forces the workers on at every size; clearing the
    // variable brings the default threshold back while the thread count stays at 4.
    set_env("KAFMEX_PARALLEL_MIN", nullptr);
    if (capped_threads(4) < 2) {
        GTEST_SKIP() << "one processor: no team";
    }
    // Taken after the serial run and before the counting thread starts, so that thread is not part
    // of the base.
    const int base = quiet_thread_count();
    std::atomic<bool> done{false};
    // Only the counting thread writes this, so a separate load and store are enough to keep the
    // maximum.
    std::atomic<int> most{0};
    std::thread counter([&] {
        while (!done.load()) {
            const int now = thread_count();
            if (now > most.load()) {
                most.store(now);
            }
            sleep_ms(1);
        }
    });
    // Nothing between the counter's start and its join may return early, as an ASSERT would:
    // destroying a std::thread that is still joinable ends the process.
    const call_outcome teamed = run(in);
    done.store(true);
    // The join comes before `most` is read, so the last count is included.
    counter.join();
    expect_same_arrays(teamed, serial, "kernel RLS at KAFMEX_THREADS=4");
    // The counting thread is one more than before.
    EXPECT_GE(most.load(), base + 2) << "no worker started: no team was formed";
}

} // namespace
