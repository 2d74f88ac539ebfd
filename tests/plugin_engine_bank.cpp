// The training engine's bank call through the stand-in host: many training
// calls in one give each call's bits alone at every thread count, with the
// workers forced on at every size (so that a call alone takes the pool
// while in the bank it runs on one thread); a malformed bank or call is
// refused, naming the call, before the host gives anything.

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_calls.h"
#include "engine_inputs.h"
#include "engine_settings.h"
#include "harness.h"

namespace {

constexpr const char* engine_bank_call = "train_bank";

// A cell row holding copies of the items (a cell owns its elements).
mx_ref cell_row(const std::vector<mx_ref>& items)
{
    mxArray* c = mxCreateCellMatrix(1, items.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
        mxSetCell(c, k, mxDuplicateArray(items[k].get()));
    }
    return adopt(c);
}

// One call of the bank: {name, arguments...}.
struct bank_member {
    const char* name;
    std::vector<mx_ref> args;
    int outputs;
};

mx_ref call_cell(const bank_member& m)
{
    std::vector<mx_ref> items{text(m.name)};
    items.insert(items.end(), m.args.begin(), m.args.end());
    return cell_row(items);
}

// A fresh state filter's call: kind 1 knlms, 2 krls, 3 swkrls, on n
// samples of `rows` rows (cx: twice the rows, the targets' imaginary parts).
std::vector<mx_ref> state_args(int kind, bool cx, std::size_t n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, 0.6);
    const std::size_t rows = cx ? 6 : 3;
    std::vector<double> x(rows * n), d(n), d_im(cx ? n : 0);
    for (double& v : x) {
        v = normal(rng);
    }
    for (double& v : d) {
        v = normal(rng);
    }
    for (double& v : d_im) {
        v = normal(rng);
    }
    std::vector<mx_ref> in;
    in.push_back(adopt(state_settings_struct({kind, cx, true, 1.5, 0.5, 0.6, 1e-2, 0.05, 20})));
    for (int k = 0; k < 7; ++k) {
        in.push_back(empty());
    }
    in.push_back(mat(rows, n, x));
    in.push_back(row(d));
    in.push_back(cx ? row(d_im) : empty());
    return in;
}

std::vector<bank_member> mixed_members()
{
    std::vector<bank_member> members;
    const std::vector<engine_case> cases = engine_cases(150);
    for (std::size_t k = 0; k < cases.size(); k += 3) {
        members.push_back({engine_klms_call, klms_call_inputs(make_engine_arrays(cases[k])), engine_outputs});
    }
    unsigned seed = 11;
    for (int kind = 1; kind <= 3; ++kind) {
        for (bool cx : {false, true}) {
            members.push_back({engine_state_call, state_args(kind, cx, kind == 2 ? 180 : 90, seed++), 10});
        }
    }
    return members;
}

std::vector<std::uint64_t> bits_of(const std::vector<std::vector<double>>& leaves)
{
    std::vector<std::uint64_t> out;
    for (const std::vector<double>& leaf : leaves) {
        out.push_back(0x5eedu + leaf.size());  // each leaf's length
        for (double v : leaf) {
            std::uint64_t u;
            std::memcpy(&u, &v, sizeof u);
            out.push_back(u);
        }
    }
    return out;
}

TEST(EngineBank, GivesEachCallsBitsAloneAtEveryThreadCount)
{
    const std::vector<bank_member> members = mixed_members();
    std::vector<mx_ref> calls;
    for (const bank_member& m : members) {
        calls.push_back(call_cell(m));
    }
    const mx_ref bank = cell_row(calls);
    for (const char* threads : {"1", "2", "7", static_cast<const char*>(nullptr)}) {
        forced_workers env(threads);
        const std::string label = std::string("KAFMEX_THREADS=") + (threads ? threads : "unset");
        std::vector<std::vector<double>> want;
        for (const bank_member& m : members) {
            const call_outcome alone = call_engine(m.name, m.args, m.outputs);
            ASSERT_FALSE(alone.failed) << alone.message;
            want.insert(want.end(), alone.leaves.begin(), alone.leaves.end());
        }
        const call_outcome got = call_engine(engine_bank_call, {bank}, 1);
        ASSERT_FALSE(got.failed) << got.message;
        EXPECT_EQ(got.left_behind, 0) << label;
        EXPECT_EQ(bits_of(got.leaves), bits_of(want)) << label;
    }
    // An empty bank gives an empty cell.
    const call_outcome none = call_engine(engine_bank_call, {cell_row({})}, 1);
    EXPECT_FALSE(none.failed) << none.message;
    EXPECT_TRUE(none.leaves.empty());
}

TEST(EngineBank, RefusesAMalformedBankBeforeTheHostGivesAnything)
{
    const bank_member good = mixed_members().front();
    std::vector<mx_ref> bad_targets = good.args;
    bad_targets[7] = row({1.0});  // d: not one target per column of X
    std::vector<mx_ref> short_args(good.args.begin(), good.args.end() - 1);
    const mx_ref column = [&] {
        mxArray* c = mxCreateCellMatrix(2, 1);
        mxSetCell(c, 0, mxCreateString(good.name));
        mxSetCell(c, 1, mxCreateDoubleScalar(1.0));
        return adopt(c);
    }();
    struct refusal {
        const char* what;
        mx_ref bank;
        const char* id;
        const char* names;  // text the message holds
    };
    const std::vector<refusal> cases = {
        {"calls not a cell", scalar(1.0), "kafmex:kafmex_engine:badCall", "cell array"},
        {"a call not a cell", cell_row({call_cell(good), scalar(1.0)}), "kafmex:kafmex_engine:badCall", "Call 2 "},
        {"a call a column", cell_row({call_cell(good), column}), "kafmex:kafmex_engine:badCall", "Call 2 "},
        {"a call naming none", cell_row({call_cell({"train_filter", good.args, 7})}),
         "kafmex:kafmex_engine:unknownCall", "Call 1 "},
        {"an argument short", cell_row({call_cell(good), call_cell(good),
                                        call_cell({good.name, short_args, 7})}),
         "kafmex:kafmex_engine:badCall", "Call 3 "},
        {"the last call's argument refused", cell_row({call_cell(good), call_cell({good.name, bad_targets, 7})}),
         "kafmex:kafmex_engine:sizeMismatch", ""},
    };
    for (const refusal& r : cases) {
        const call_outcome out = call_engine(engine_bank_call, {r.bank}, 1);
        EXPECT_TRUE(out.failed) << r.what;
        EXPECT_EQ(out.id, r.id) << r.what << ": " << out.message;
        EXPECT_NE(out.message.find(r.names), std::string::npos) << r.what << ": " << out.message;
        EXPECT_EQ(out.left_behind, 0) << r.what;
        EXPECT_EQ(out.stray_outputs, 0) << r.what;
    }
    EXPECT_EQ(call_engine(engine_bank_call, {cell_row({}), scalar(1.0)}, 1).id,
              "kafmex:kafmex_engine:nargin");
}

} // namespace
