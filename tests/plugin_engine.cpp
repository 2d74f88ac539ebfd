// The training engine (toolbox/private/kafmex_engine) through the stand-in
// host: the same bits at every thread count, on several host threads at
// once and in two calls as in one; every refusal of an input it cannot
// have been meant to take, before any work. Its bits against the
// sample-by-sample loop over the plug-ins are the Octave tests' part.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine_inputs.h"
#include "harness.h"

namespace {

std::vector<mx_ref> to_inputs(const engine_arrays& e)
{
    std::vector<mx_ref> in;
    for (int k = 0; k < engine_inputs; ++k) {
        const std::vector<double>& v = e.part[k];
        if (v.empty()) {
            in.push_back(empty());
        } else if (e.rows[k] == 1) {
            in.push_back(row(v));
        } else {
            in.push_back(mat(e.rows[k], v.size() / e.rows[k], v));
        }
    }
    return in;
}

call_outcome run(const std::vector<mx_ref>& in)
{
    return call(engine_name, in, engine_outputs);
}

std::string label_of(const engine_case& c)
{
    return "kind " + std::to_string(c.kind) + " form " + std::to_string(c.form) +
           (c.novelty ? " novelty" : "") + (c.limit ? " limit" : "") +
           (c.track ? " tracked" : "") + ", " + std::to_string(c.m0) + " old centres";
}

TEST(Engine, SameBitsAtEveryThreadCount)
{
    for (const engine_case& c : engine_cases(300)) {
        const std::vector<mx_ref> in = to_inputs(make_engine_arrays(c));
        const call_outcome serial = [&] {
            forced_workers env("1");
            return run(in);
        }();
        ASSERT_FALSE(serial.failed) << serial.message;
        EXPECT_EQ(serial.left_behind, 0);
        const double count = serial.outputs[5];
        EXPECT_TRUE(count >= 1 && count <= 300) << label_of(c);
        if (!c.novelty) {
            EXPECT_EQ(count, 300) << label_of(c);
        }
        for (const char* threads : {"2", "7", static_cast<const char*>(nullptr)}) {
            forced_workers env(threads);
            expect_same_arrays(run(in), serial,
                               label_of(c) + ", KAFMEX_THREADS=" + (threads ? threads : "unset"));
        }
    }
}

// The samples in two calls, the second on the dictionary the first left
// (its old centres, coefficients and norm), against one call.
TEST(Engine, TwoCallsGiveTheBitsOfOne)
{
    forced_workers env("4");
    for (const engine_case& c : engine_cases(200)) {
        const engine_arrays e = make_engine_arrays(c);
        const call_outcome whole = run(to_inputs(e));
        ASSERT_FALSE(whole.failed) << whole.message;
        const std::size_t rows = e.rows[5];
        const std::size_t first = 70;
        const bool complex_kernel = c.kind >= 3;
        const bool has_im = c.kind >= 2;
        auto head = [&](int slot, std::size_t cols) {
            const std::size_t r = e.rows[slot];
            return std::vector<double>(e.part[slot].begin(), e.part[slot].begin() + r * cols);
        };
        auto tail = [&](int slot, std::size_t cols) {
            const std::size_t r = e.rows[slot];
            return std::vector<double>(e.part[slot].begin() + r * cols, e.part[slot].end());
        };
        engine_arrays a = e;
        for (int slot : {5, 6, 7, 8}) {
            a.part[slot] = head(slot, first);
        }
        const call_outcome one = run(to_inputs(a));
        ASSERT_FALSE(one.failed) << one.message;
        const std::size_t kept = static_cast<std::size_t>(one.outputs[5]);
        // The second call's dictionary: the old centres, then the samples
        // the first call kept.
        engine_arrays b = e;
        for (int slot : {5, 6, 7, 8}) {
            b.part[slot] = tail(slot, first);
        }
        for (std::size_t q = 0; q < kept; ++q) {
            const std::size_t sample = static_cast<std::size_t>(one.arrays[4][q]) - 1;
            for (std::size_t r = 0; r < rows; ++r) {
                b.part[1].push_back(e.part[5][sample * rows + r]);
                if (complex_kernel) {
                    b.part[2].push_back(e.part[6][sample * rows + r]);
                }
            }
            b.part[3].push_back(one.arrays[2][q]);
            if (has_im) {
                b.part[4].push_back(one.arrays[3][q]);
            }
        }
        b.part[0][15] = one.outputs[6];
        b.part[0][16] = static_cast<double>(c.m0) + static_cast<double>(kept);
        const call_outcome two = run(to_inputs(b));
        ASSERT_FALSE(two.failed) << two.message;
        EXPECT_EQ(bits(two.outputs[6]), bits(whole.outputs[6])) << label_of(c) << ": norm";
        EXPECT_EQ(one.outputs[5] + two.outputs[5], whole.outputs[5]) << label_of(c);
        for (std::size_t j = 0; j < static_cast<std::size_t>(c.n); ++j) {
            const double y = j < first ? one.arrays[0][j] : two.arrays[0][j - first];
            ASSERT_EQ(bits(y), bits(whole.arrays[0][j])) << label_of(c) << ": output " << j + 1;
        }
    }
}

TEST(Engine, SeveralHostThreadsAtOnce)
{
    // One call owns the workers, the others compute alone: every result
    // the same.
    const engine_case c = engine_cases(400)[5];
    const std::vector<mx_ref> in = to_inputs(make_engine_arrays(c));
    const call_outcome serial = [&] {
        forced_workers env("1");
        return run(in);
    }();
    forced_workers env("4");
    constexpr int threads = 4;
    std::vector<call_outcome> got(threads);
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([&, t] {
            for (int r = 0; r < 3; ++r) {
                got[static_cast<std::size_t>(t)] = run(in);
            }
        });
    }
    for (std::thread& th : callers) {
        th.join();
    }
    for (int t = 0; t < threads; ++t) {
        expect_same_arrays(got[static_cast<std::size_t>(t)], serial, "thread " + std::to_string(t));
    }
}

// A valid call, one input replaced, and the identifier of its refusal.
struct bad_input {
    const char* what;
    int kind;
    std::function<void(std::vector<mx_ref>&)> change;
    const char* mnemonic;
};

mx_ref settings_with(const engine_arrays& e, int k, double value)
{
    std::vector<double> s = e.part[0];
    s[static_cast<std::size_t>(k)] = value;
    return row(s);
}

TEST(Engine, RefusesWhatItCannotHaveBeenMeantToTake)
{
    const engine_case klms = {1, 0, false, false, true, false, false, 4, 6, 21};
    const engine_case cx = {2, 0, false, false, true, false, false, 4, 6, 22};
    const engine_case wl = {4, 1, false, false, true, false, false, 4, 6, 23};
    const engine_arrays ek = make_engine_arrays(klms);
    const engine_arrays ex = make_engine_arrays(cx);
    const engine_arrays ew = make_engine_arrays(wl);
    const std::vector<bad_input> table = {
        {"settings single", 1, [](std::vector<mx_ref>& in) { in[0] = single_row(17); }, "notDouble"},
        {"settings sparse", 1, [](std::vector<mx_ref>& in) { in[0] = sparse_row(17); }, "sparse"},
        {"settings complex", 1, [](std::vector<mx_ref>& in) { in[0] = complex_row(17); }, "complex"},
        {"16 settings", 1, [&](std::vector<mx_ref>& in) {
             in[0] = row(std::vector<double>(ek.part[0].begin(), ek.part[0].end() - 1)); }, "badSetting"},
        {"kind 5", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 0, 5); }, "badSetting"},
        {"kind 0", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 0, 0); }, "badSetting"},
        {"kind 1.5", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 0, 1.5); }, "badSetting"},
        {"kind NaN", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 0, NAN); }, "badSetting"},
        {"form 1 for klms", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 1, 1); }, "badSetting"},
        {"form 0 for wlklms", 4, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ew, 1, 0); }, "badSetting"},
        {"form 4 for wlklms", 4, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ew, 1, 4); }, "badSetting"},
        {"conj 2", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 2, 2); }, "badSetting"},
        {"novelty flag -1", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 8, -1); }, "badSetting"},
        {"m -1", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 16, -1); }, "badSetting"},
        {"m 2^31", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 16, 2147483648.0); }, "badSetting"},
        {"m Inf", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 16, INFINITY); }, "badSetting"},
        {"m beyond C", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 16, 5); }, "tooFewColumns"},
        {"C rows not X rows", 1, [&](std::vector<mx_ref>& in) {
             in[1] = mat(2, 6, std::vector<double>(12, 0.5)); }, "rowMismatch"},
        {"C sparse, no centres", 1, [&](std::vector<mx_ref>& in) {
             in[0] = settings_with(ek, 16, 0); in[1] = sparse_row(3); }, "sparse"},
        {"C_im short", 4, [&](std::vector<mx_ref>& in) {
             in[2] = mat(3, 3, std::vector<double>(9, 0.5)); }, "tooFewColumns"},
        {"a short", 1, [](std::vector<mx_ref>& in) { in[3] = row({1, 2, 3}); }, "tooShort"},
        {"b short", 2, [](std::vector<mx_ref>& in) { in[4] = row({1, 2, 3}); }, "tooShort"},
        {"b int32", 2, [](std::vector<mx_ref>& in) { in[4] = int32_row(4); }, "notDouble"},
        {"X complex", 1, [](std::vector<mx_ref>& in) { in[5] = complex_row(6); }, "complex"},
        {"X sparse", 1, [](std::vector<mx_ref>& in) { in[5] = sparse_row(6); }, "sparse"},
        {"X logical", 1, [](std::vector<mx_ref>& in) { in[5] = logical_row(6); }, "notDouble"},
        {"X no rows", 1, [](std::vector<mx_ref>& in) { in[5] = empty(); }, "badData"},
        {"X_im fewer columns", 4, [](std::vector<mx_ref>& in) {
             in[6] = mat(3, 5, std::vector<double>(15, 0.5)); }, "sizeMismatch"},
        {"X_im more rows", 4, [](std::vector<mx_ref>& in) {
             in[6] = mat(4, 6, std::vector<double>(24, 0.5)); }, "rowMismatch"},
        {"X_im text", 4, [](std::vector<mx_ref>& in) { in[6] = text("abc"); }, "notDouble"},
        {"d short", 1, [](std::vector<mx_ref>& in) { in[7] = row({1, 2, 3, 4, 5}); }, "sizeMismatch"},
        {"d long", 1, [](std::vector<mx_ref>& in) { in[7] = row({1, 2, 3, 4, 5, 6, 7}); }, "sizeMismatch"},
        {"d_im short", 2, [](std::vector<mx_ref>& in) { in[8] = row({1, 2}); }, "sizeMismatch"},
        {"d_im sparse", 4, [](std::vector<mx_ref>& in) { in[8] = sparse_row(6); }, "sparse"},
    };
    for (const bad_input& b : table) {
        const engine_arrays& e = b.kind == 1 ? ek : (b.kind == 2 ? ex : ew);
        std::vector<mx_ref> in = to_inputs(e);
        ASSERT_FALSE(run(in).failed) << b.what << ": the valid call";
        b.change(in);
        const call_outcome out = run(in);
        EXPECT_TRUE(out.failed) << b.what;
        EXPECT_EQ(out.id, std::string("kafmex:kafmex_engine:") + b.mnemonic)
            << b.what << ": " << out.message;
        EXPECT_EQ(out.stray_outputs, 0) << b.what;
        EXPECT_EQ(out.left_behind, 0) << b.what;
    }
    std::vector<mx_ref> in = to_inputs(ek);
    in.pop_back();
    EXPECT_EQ(run(in).id, "kafmex:kafmex_engine:nargin");
    EXPECT_EQ(call(engine_name, to_inputs(ek), 6).id, "kafmex:kafmex_engine:nargout");
}

} // namespace
